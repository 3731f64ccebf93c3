#include "platform/pc/cpu.h"

#include "platform/pc/thread_priority.h"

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
    const std::uint64_t seen = finished_;
    handlerDone_.wait_for(lock, max, [&] { return finished_ != seen || stop_; });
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
        handlerDone_.notify_all();
    }
}

}  // namespace pc
