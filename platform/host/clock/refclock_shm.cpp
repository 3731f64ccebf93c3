#include "platform/host/clock/refclock_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr Nanos kSecond = base::kNanosPerSecond;

struct Split {
    time_t seconds;
    unsigned nanos;
};

Split SplitNanos(Nanos t) {
    Nanos seconds = t / kSecond;
    Nanos rest = t % kSecond;
    if (rest < 0) {
        rest += kSecond;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<unsigned>(rest)};
}

}  // namespace

// count and valid are the reader's flags and go through atomic operations: the first raise of
// count is a full barrier, so no field is written before it, and the second keeps every field
// written before it.
void WriteShmSample(ShmTime* segment, const RefclockSample& sample) {
    Split clock = SplitNanos(sample.local + sample.offset);
    Split receive = SplitNanos(sample.local);
    std::atomic_ref<int> count(segment->count);
    std::atomic_ref<int> valid(segment->valid);
    valid.store(0);
    segment->mode = 1;
    count.fetch_add(1);
    segment->clockTimeStampSec = clock.seconds;
    segment->clockTimeStampUSec = static_cast<int>(clock.nanos / 1000);
    segment->clockTimeStampNSec = clock.nanos;
    segment->receiveTimeStampSec = receive.seconds;
    segment->receiveTimeStampUSec = static_cast<int>(receive.nanos / 1000);
    segment->receiveTimeStampNSec = receive.nanos;
    segment->leap = sample.leap;
    segment->precision = kShmPrecision;
    segment->nsamples = 0;
    count.fetch_add(1);
    valid.store(1);
}

// Never created here: a segment made by us would sit unread, and one made with the wrong size
// or owner would stop the daemon from making its own.
std::unique_ptr<ShmRefclock> ShmRefclock::Open(int unit, std::string* why) {
    if (unit < 0 || unit >= kShmUnits) {
        *why = "the unit must be 0 to " + std::to_string(kShmUnits - 1);
        return nullptr;
    }
    key_t key = static_cast<key_t>(kShmKeyBase + unit);
    int id = shmget(key, sizeof(ShmTime), 0);
    if (id < 0) {
        *why = errno == ENOENT ? "no time daemon has made the shared-memory segment of unit " +
                                     std::to_string(unit)
                               : "cannot reach the shared-memory segment of unit " +
                                     std::to_string(unit) + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        *why = "cannot attach the shared-memory segment of unit " + std::to_string(unit) + " (" +
               std::strerror(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<ShmRefclock>(new ShmRefclock(static_cast<ShmTime*>(at)));
}

ShmRefclock::~ShmRefclock() {
    shmdt(segment_);
}

bool ShmRefclock::SendBy(const RefclockSample& sample, Deadline, std::string*) {
    WriteShmSample(segment_, sample);
    return true;
}

}  // namespace host
