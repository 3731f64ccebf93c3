#include "platform/pc/trace/pc_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/clocks.h"

namespace pc {

namespace {

// The writer looks this often; a record waits at most that long, and a handler never waits.
constexpr timespec kWriterPeriod{0, 2'000'000};

}  // namespace

std::unique_ptr<PcTrace> PcTrace::Open(const std::string& path, std::string* error) {
    // O_NONBLOCK: a pipe that nobody reads fails the open (ENXIO) instead of holding it; once
    // open, writes block as on any file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    int status = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    std::FILE* file =
        status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "w");
    if (!file) {
        int cause = errno;
        if (fd >= 0) close(fd);
        if (error) {
            *error = "TELETICK_PC_TRACE=" + path + ": " +
                     (cause == ENXIO ? "a pipe that nobody reads" : std::strerror(cause));
        }
        return nullptr;
    }
    return std::unique_ptr<PcTrace>(new PcTrace(file));
}

PcTrace::PcTrace(std::FILE* file) : file_(file), slots_(new Slot[kSlots]) {
    for (std::size_t i = 0; i < kSlots; ++i) slots_[i].sequence.store(i);
    writer_ = std::thread([this] { Run(); });
}

PcTrace::~PcTrace() {
    stop_.store(true);
    writer_.join();
    while (DrainOnce()) {
    }
    std::fclose(file_);
}

// A bounded ring of many producers and one consumer: a producer claims the tail slot by
// advancing the tail, fills it and publishes it through the slot's sequence.
template <typename F>
void PcTrace::Put(F fill, bool event) {
    std::uint64_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[pos & (kSlots - 1)];
        const std::uint64_t seq = slot.sequence.load(std::memory_order_acquire);
        if (seq == pos) {
            // Sequentially consistent, so that a slot claimed after the one that Seal's text
            // claimed sees the seal.
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_seq_cst,
                                            std::memory_order_relaxed)) {
                slot.record.ns = base::ProcessClock().Now();
                if (event && sealed_.load())
                    slot.record.kind = Kind::kSkip;
                else
                    fill(slot.record);
                slot.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
        } else if (seq < pos) {
            dropped_.fetch_add(1, std::memory_order_relaxed);  // full
            return;
        } else {
            pos = tail_.load(std::memory_order_relaxed);
        }
    }
}

void PcTrace::Uart(int com, bool write, const char* reg, std::uint8_t value) {
    Put([&](Record& r) {
        r.kind = write ? Kind::kUartOut : Kind::kUartIn;
        r.number = std::uint8_t(com);
        r.value = value;
        r.name = reg;
    });
}

void PcTrace::Irq(int irq, const char* what) {
    Put([&](Record& r) {
        r.kind = Kind::kIrq;
        r.number = std::uint8_t(irq);
        r.name = what;
    });
}

void PcTrace::Interrupt(int vector, const char* what) {
    Put([&](Record& r) {
        r.kind = Kind::kInterrupt;
        r.number = std::uint8_t(vector);
        r.name = what;
    });
}

void PcTrace::Text(const std::string& text) {
    Put(
        [&](Record& r) {
            r.kind = Kind::kText;
            std::size_t n = std::min(text.size(), kTextSize - 1);
            std::memcpy(r.text, text.data(), n);
            r.text[n] = '\0';
        },
        false);
}

void PcTrace::Flush() {
    const std::uint64_t upTo = tail_.load();
    while (written_.load() < upTo) {
        timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
    }
}

void PcTrace::Run() {
    while (!stop_.load()) {
        if (!DrainOnce()) nanosleep(&kWriterPeriod, nullptr);
    }
}

// Writes what is ready, in the order recorded; false when nothing was.
bool PcTrace::DrainOnce() {
    bool any = false;
    for (;;) {
        Slot& slot = slots_[head_ & (kSlots - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) break;
        Write(slot.record);
        slot.sequence.store(head_ + kSlots, std::memory_order_release);
        ++head_;
        any = true;
    }
    if (any) {
        std::fflush(file_);
        written_.store(head_);
    }
    return any;
}

void PcTrace::Write(const Record& r) {
    const long long s = r.ns / 1'000'000'000;
    const long us = long(r.ns % 1'000'000'000) / 1000;
    switch (r.kind) {
        case Kind::kUartIn:
        case Kind::kUartOut:
            std::fprintf(file_, "%lld.%06ld com%d %s %s %02X\n", s, us, r.number,
                         r.kind == Kind::kUartIn ? "in" : "out", r.name, r.value);
            break;
        case Kind::kIrq:
            std::fprintf(file_, "%lld.%06ld irq%d %s\n", s, us, r.number, r.name);
            break;
        case Kind::kInterrupt:
            std::fprintf(file_, "%lld.%06ld int %02X %s\n", s, us, r.number, r.name);
            break;
        case Kind::kText:
            std::fprintf(file_, "%lld.%06ld %s\n", s, us, r.text);
            break;
        case Kind::kSkip:
            break;
    }
}

}  // namespace pc
