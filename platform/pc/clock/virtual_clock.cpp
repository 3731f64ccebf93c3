#include "platform/pc/clock/virtual_clock.h"

#include <algorithm>

namespace pc {

Nanos VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

EventId VirtualClock::Schedule(Nanos when, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    const EventId id = nextId_++;
    events_.emplace(Key{when, id}, std::move(fn));
    whenOf_.emplace(id, when);
    return id;
}

void VirtualClock::Cancel(EventId id) {
    std::lock_guard lock(mutex_);
    auto it = whenOf_.find(id);
    if (it == whenOf_.end()) return;
    events_.erase(Key{it->second, id});
    whenOf_.erase(it);
}

void VirtualClock::Advance(Nanos ns) {
    std::unique_lock lock(mutex_);
    const Nanos target = now_ + std::max<Nanos>(ns, 0);
    while (!events_.empty() && events_.begin()->first.first <= target) {
        auto first = events_.begin();
        now_ = std::max(now_, first->first.first);
        std::function<void()> fn = std::move(first->second);
        whenOf_.erase(first->first.second);
        events_.erase(first);
        // Unlocked, so that the event can read the time and schedule or cancel others.
        lock.unlock();
        fn();
        lock.lock();
    }
    now_ = target;
}

std::size_t VirtualClock::PendingEvents() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

}  // namespace pc
