// The machine's time for its devices: real time in the running program, a virtual clock that
// a unit test steps. Device events (character times, the timer tick) are scheduled on it.
#pragma once
#include <cstdint>
#include <functional>

#include "base/clocks.h"

namespace pc {

using base::Nanos;  // machine time: nanoseconds from the machine's own start
using EventId = std::uint64_t;

class EventClock {
  public:
    virtual ~EventClock() = default;
    virtual Nanos Now() const = 0;
    // Runs fn on the clock's event thread (or, on a virtual clock, inside Advance) at the
    // first moment not before when. Events run one at a time, in time order.
    virtual EventId Schedule(Nanos when, std::function<void()> fn) = 0;
    // Cancels an event that has not started; cancelling a finished or unknown id does nothing.
    virtual void Cancel(EventId id) = 0;
};

}  // namespace pc
