#include "platform/pc/real_clock.h"

#include "platform/pc/thread_priority.h"

namespace pc {

namespace {
// A condition-variable wait of an ordinary thread wakes up to some tens of microseconds late;
// the event thread sleeps until this much before an event and spins the rest, so that
// character times and ticks keep their moment without keeping a host CPU busy while idle.
constexpr Nanos kSpinWindow = 150'000;
// A real-time thread wakes on time (no timer slack, first in line for the core) and must not
// spin much, so it spins only the last few microseconds.
constexpr Nanos kRealTimeSpinWindow = 20'000;
}  // namespace

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}

RealClock::~RealClock() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

Nanos RealClock::Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

EventId RealClock::Schedule(Nanos when, std::function<void()> fn) {
    bool earliest;
    EventId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto it = events_.emplace(Key{when, id}, std::move(fn)).first;
        whenOf_.emplace(id, when);
        earliest = it == events_.begin();
    }
    if (earliest) wake_.notify_all();
    return id;
}

void RealClock::Cancel(EventId id) {
    std::lock_guard lock(mutex_);
    auto it = whenOf_.find(id);
    if (it == whenOf_.end()) return;
    events_.erase(Key{it->second, id});
    whenOf_.erase(it);
}

void RealClock::Run() {
    const Nanos spinWindow =
        RaiseThreadPriority(MachineThread::kEvents) ? kRealTimeSpinWindow : kSpinWindow;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (events_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = events_.begin();
        const Nanos when = first->first.first;
        const Nanos now = Now();
        if (when - now > spinWindow) {
            wake_.wait_until(lock, start_ + std::chrono::nanoseconds(when - spinWindow));
            continue;
        }
        if (when > now) {
            // Spin unlocked, then look again: the event may have been cancelled or an
            // earlier one scheduled meanwhile.
            lock.unlock();
            while (Now() < when) std::this_thread::yield();
            lock.lock();
            continue;
        }
        std::function<void()> fn = std::move(first->second);
        whenOf_.erase(first->first.second);
        events_.erase(first);
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace pc
