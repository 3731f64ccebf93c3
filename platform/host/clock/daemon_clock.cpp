#include "platform/host/clock/daemon_clock.h"

#include <cstdio>

#include "base/clocks.h"
#include "platform/host/clock/refclock_shm.h"
#include "platform/host/clock/refclock_sock.h"

namespace host {

int SamplesPerCall(const ClockSetting& clock, int samples) {
    if (clock.kind != ClockSetting::kSock && clock.kind != ClockSetting::kShm) return 0;
    return samples >= 1 && samples <= kMostSamples ? samples : kDefaultSamples;
}

std::unique_ptr<DaemonClock> DaemonClock::Open(const ClockSetting& setting, std::string* why) {
    std::unique_ptr<Refclock> refclock;
    if (setting.kind == ClockSetting::kSock) {
        refclock = SockRefclock::Open(setting.path, why);
    } else if (setting.kind == ClockSetting::kShm) {
        refclock = ShmRefclock::Open(setting.unit, why);
    } else {
        *why = "not a time daemon's setting";
    }
    if (!refclock) return nullptr;
    return std::make_unique<DaemonClock>(std::move(refclock));
}

DaemonClock::DaemonClock(std::unique_ptr<Refclock> refclock, std::chrono::milliseconds settle)
    : refclock_(std::move(refclock)), settle_(settle) {
    sender_ = std::thread([this] { Run(); });
}

DaemonClock::~DaemonClock() {
    std::string why;
    if (!Close(&why)) std::fprintf(stderr, "TELETICK_CLOCK: %s\n", why.c_str());
}

Nanos DaemonClock::Now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return base::WallNow() + (pending_ ? pending_->offset : 0);
}

bool DaemonClock::Set(Nanos when, std::string* why, int leap) {
    std::unique_lock<std::mutex> lock(mutex_);
    Nanos local = base::WallNow();
    pending_ = RefclockSample{local, when - local, leap};
    if (closed_) return SendLocked(lock, why);
    due_ = std::chrono::steady_clock::now() + settle_;
    changed_.notify_all();
    return true;
}

bool DaemonClock::Close(std::string* why) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!closed_) {
        closed_ = true;
        changed_.notify_all();
        lock.unlock();
        if (sender_.joinable()) sender_.join();
        lock.lock();
    }
    return SendLocked(lock, why);
}

// The sample goes out under the lock: the sends are a datagram or a few stores, and a Set
// meanwhile must not be handed over before the sample it replaces.
bool DaemonClock::SendLocked(std::unique_lock<std::mutex>&, std::string* why) {
    if (!pending_) return true;
    RefclockSample sample = *pending_;
    pending_.reset();
    return refclock_->Send(sample, why);
}

void DaemonClock::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_) {
        if (!pending_) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, due_) == std::cv_status::timeout && pending_ &&
                   std::chrono::steady_clock::now() >= due_) {
            std::string why;
            if (!SendLocked(lock, &why)) {
                std::fprintf(stderr, "TELETICK_CLOCK: %s\n", why.c_str());
            }
        }
    }
}

}  // namespace host
