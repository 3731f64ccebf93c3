// Scheduling for the machine's own threads: the threads of interrupt handlers, the device event
// thread and the main line. On a busy host an ordinary thread can wait milliseconds for a
// core, longer than a 16550A's FIFO lasts at 115200 bit/s; a real-time policy keeps the
// machine's threads on time.
#pragma once
#include "platform/host/process/real_time.h"

namespace pc {

// Which of the machine's threads: the main line, which may poll without end and is paced
// (host::PaceRealTime); the threads of the nesting levels of handlers; the device event thread.
enum class MachineThread { kEvents, kInterrupts, kMainLine };

// The machine's real-time priorities, within host::kTopRealTimePriority. They rise with what may
// stop what, since the level threads and the event thread share one core, where a thread runs
// only while none above it is ready: each level's handler above the main line and above the
// level below (a request taken on top of a running handler comes from the level thread above
// it, which must get the core at once to stop it), and the event thread above them all (a
// handler that waits for a tick or a character, with the flag set, must not hold off the event
// that brings it). The event thread sleeps to each event and runs for microseconds. The ninth
// level, a spurious IRQ 7 on top of eight, shares the eighth's.
inline constexpr int kMainLinePriority = 1;
inline constexpr int kEventPriority = host::kTopRealTimePriority;
constexpr int InterruptPriority(int level) {
    return kMainLinePriority + level < kEventPriority ? kMainLinePriority + level
                                                      : kEventPriority - 1;
}

// When the program's entry made the process real-time (host::RaiseProgramToRealTime), or
// TELETICK_PC_REALTIME=1 asks for it (a machine run without that entry: the benchmarks), puts
// the calling thread under the real-time FIFO policy at its rank (level: a level thread's
// nesting level, 1 to 9); otherwise it changes nothing and returns false. Where the host
// refuses, the thread stays as it is: timing is then only as good as the host's ordinary
// scheduling, and nothing else changes. Returns whether it took. A thread that became
// real-time, other than the main line, is also pinned to the host core of the first that did.
// The main line and the level threads, which run the program's code, are paced.
bool RaiseThreadPriority(MachineThread which, int level = 0);

}  // namespace pc
