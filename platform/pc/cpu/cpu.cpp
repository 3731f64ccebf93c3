#include "platform/pc/cpu/cpu.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>

#include "platform/pc/clock/thread_priority.h"

namespace pc {

namespace {
// The CPU whose interrupt thread this is, if any.
thread_local const Cpu* tInterruptThreadOf = nullptr;
}  // namespace

Cpu::Cpu(Pic& pic, Deliver deliver) : pic_(pic), deliver_(std::move(deliver)) {
    pic_.SetNotify([this] { Poke(); });
}

Cpu::~Cpu() {
    pic_.SetNotify(nullptr);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeInterrupt_.notify_all();
    handlerDone_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (finishedFd_ >= 0) close(finishedFd_);
}

void Cpu::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

bool Cpu::OnInterruptThread() const {
    return tInterruptThreadOf == this;
}

void Cpu::Disable() {
    SetFlag(false);
}

void Cpu::Enable() {
    SetFlag(true);
}

bool Cpu::InterruptsEnabled() const {
    std::lock_guard lock(mutex_);
    return flag_;
}

void Cpu::SetFlag(bool on) {
    std::unique_lock lock(mutex_);
    if (on) {
        flag_ = true;
        // Only a request already waiting needs the interrupt thread now; a later one pokes it.
        // Waking it for nothing would cost the main line a thread switch on every STI.
        const bool wake = pic_.Pending() >= 0;
        lock.unlock();
        if (wake) wakeInterrupt_.notify_one();
        return;
    }
    if (!OnInterruptThread()) {
        ++clearing_;
        handlerDone_.wait(lock, [this] { return !running_ || stop_; });
        --clearing_;
    }
    flag_ = false;
}

void Cpu::CallAsInterrupt(void (*handler)()) {
    const bool saved = InterruptsEnabled();
    SetFlag(false);
    handler();
    SetFlag(saved);
}

void Cpu::CallSaved(void (*handler)()) {
    const bool saved = InterruptsEnabled();
    handler();
    SetFlag(saved);
}

void Cpu::Halt(std::chrono::microseconds max) {
    if (OnInterruptThread()) return;
    std::unique_lock lock(mutex_);
    // As STI then HLT: a handler that finished since the last rest may have left work that the
    // program has not looked at yet, so it ends this rest at once; otherwise the byte it
    // queued would wait out the whole rest.
    handlerDone_.wait_for(lock, max, [&] { return finished_ != haltSeen_ || stop_; });
    haltSeen_ = finished_;
}

// A rest ends with the next interrupt, as HLT does. But a program may take one byte per look
// while one interrupt can leave it many (a FIFO's worth), so after each interrupt the rest is
// withheld for a number of looks, enough for the program to take them all.
void Cpu::HaltOrReadable(int fd, std::chrono::microseconds max) {
    if (OnInterruptThread()) return;
    const int finished = FinishedFd();
    if (finished < 0) {  // no eventfd: rest on the condition variable alone
        Halt(max);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (finished_ != haltSeen_) {
            haltSeen_ = finished_;
            looksBeforeRest_ = kLooksAfterInterrupt;
        }
        if (looksBeforeRest_ > 0) {
            --looksBeforeRest_;
            return;
        }
    }
    // Drained before the last look: a handler that finishes after it writes the eventfd again
    // and ends the rest at once, so no wake-up is lost.
    std::uint64_t count;
    while (read(finished, &count, sizeof count) > 0) {
    }
    {
        std::lock_guard lock(mutex_);
        if (finished_ != haltSeen_) return;
    }
    pollfd p[2] = {{finished, POLLIN, 0}, {fd, POLLIN, 0}};
    timespec limit{static_cast<time_t>(max.count() / 1000000),
                   static_cast<long>(max.count() % 1000000) * 1000};
    ppoll(p, fd >= 0 ? 2 : 1, &limit, nullptr);
}

int Cpu::FinishedFd() {
    std::lock_guard lock(mutex_);
    if (finishedFd_ < 0) {
        finishedFd_ = eventfd(finished_ != haltSeen_ ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return finishedFd_;
}

std::uint64_t Cpu::HandlersFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Cpu::Poke() {
    // Taking the lock orders this wake-up after the interrupt thread's last look at the
    // 8259, so none is lost.
    { std::lock_guard lock(mutex_); }
    wakeInterrupt_.notify_one();
}

void Cpu::Run() {
    tInterruptThreadOf = this;
    RaiseThreadPriority(MachineThread::kInterrupts);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        int irq = -1;
        if (flag_ && clearing_ == 0) irq = pic_.Acknowledge();
        if (irq < 0) {
            wakeInterrupt_.wait(lock);
            continue;
        }
        const bool saved = flag_;
        flag_ = false;
        running_ = true;
        lock.unlock();
        deliver_(irq);
        lock.lock();
        flag_ = saved;
        running_ = false;
        ++finished_;
        if (finishedFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(finishedFd_, &one, sizeof one);
        }
        handlerDone_.notify_all();
    }
}

}  // namespace pc
