#include "base/clocks.h"

#include <time.h>

namespace base {

namespace {

Nanos Read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<Nanos>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

}  // namespace

Nanos MonotonicNow() {
    return Read(CLOCK_MONOTONIC);
}

Nanos WallNow() {
    return Read(CLOCK_REALTIME);
}

// The two readings as close together as the host allows: the monotonic one taken on both sides
// of the wall's, and the middle kept.
CarriedClock CarriedClock::FromHost() {
    const Nanos before = MonotonicNow();
    const Nanos wall = WallNow();
    const Nanos after = MonotonicNow();
    return At(wall, before + (after - before) / 2);
}

const CarriedClock& ProcessClock() {
    static const CarriedClock clock = CarriedClock::FromHost();
    return clock;
}

namespace {
// Anchored as the process starts, before a program or a test can step anything.
[[maybe_unused]] const CarriedClock& anchoredAtStart = ProcessClock();
}  // namespace

}  // namespace base
