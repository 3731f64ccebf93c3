// Included by one file of a benchmark: the emulated PC's threads run real-time there (unless
// the caller said otherwise), set before any static object of the libraries makes the machine.
#pragma once
#include <cstdlib>

namespace bench {
struct RealTimeThreads {
    RealTimeThreads() { setenv("TELETICK_PC_REALTIME", "1", 0); }
};
__attribute__((init_priority(101))) inline RealTimeThreads realTimeThreads;
}  // namespace bench
