// The time vocabulary of the host and the far end: nanoseconds, the monotonic clock that every
// interval, pace and deadline runs on, the host's clock for what it is, and a time of day carried
// on by the monotonic clock, which a step of the host's clock does not move.
#pragma once
#include <cstdint>

namespace base {

// Nanoseconds, counted from the origin of the clock that gave them: the monotonic clock's
// arbitrary start, a machine's own start, or 1970 UTC for a time of day.
using Nanos = std::int64_t;
constexpr Nanos kNanosPerUs = 1000;
constexpr Nanos kNanosPerMs = 1000 * kNanosPerUs;
constexpr Nanos kNanosPerSecond = 1000 * kNanosPerMs;

// CLOCK_MONOTONIC: what every schedule, wait and deadline is measured on. (std::chrono's
// steady_clock reads the same clock.)
Nanos MonotonicNow();

// CLOCK_REALTIME, since 1970 UTC: the host's clock, which this program and a time daemon step.
// Only what reads the computer's clock for what it is reads it: the file clock's base, a
// setting's moment, the zone's date.
Nanos WallNow();

// A time of day carried on: the host's clock read once, then moved on by the monotonic clock,
// as a real time service's clock does not jump when its caller's does.
class CarriedClock {
  public:
    // The host's clock as it reads now.
    static CarriedClock FromHost();
    // A time of day that reads `wall` at the monotonic instant `monotonic` (tests, and a far end
    // on a virtual clock).
    static CarriedClock At(Nanos wall, Nanos monotonic) { return CarriedClock(wall - monotonic); }

    Nanos Now() const { return MonotonicNow() + offset_; }
    // The time of day at a monotonic instant.
    Nanos Of(Nanos monotonic) const { return monotonic + offset_; }

  private:
    explicit CarriedClock(Nanos offset) : offset_(offset) {}
    Nanos offset_;  // time of day less monotonic
};

// The process's own carried clock, anchored as the process starts: what the traces stamp their
// events with, so that a step of the host's clock during a run moves none of them.
const CarriedClock& ProcessClock();

}  // namespace base
