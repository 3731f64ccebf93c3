// The machine's time in the running program: the host's monotonic clock, with one event
// thread that runs device events at their moment.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/pc/clock/event_clock.h"

namespace pc {

class RealClock : public EventClock {
  public:
    RealClock();
    ~RealClock() override;
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;

    Nanos Now() const override;
    EventId Schedule(Nanos when, std::function<void()> fn) override;
    void Cancel(EventId id) override;

  private:
    using Key = std::pair<Nanos, EventId>;  // time order, then order of scheduling

    void Run();

    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> events_;
    std::unordered_map<EventId, Nanos> whenOf_;
    EventId nextId_ = 1;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace pc
