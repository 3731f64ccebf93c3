// Scheduling for the machine's own threads: the threads of interrupt handlers, the device event
// thread and the main line. On a busy host an ordinary thread can wait milliseconds for a
// core, longer than a 16550A's FIFO lasts at 115200 bit/s; a real-time policy keeps the
// machine's threads on time.
#pragma once

namespace pc {

// Which of the machine's threads: the interrupt threads rank above the event thread, so a
// handler that is due is not held up by the event thread's spin before its next event, and
// both above the main line, which may poll without end and is paced (host::PaceRealTime).
enum class MachineThread { kEvents, kInterrupts, kMainLine };

// The machine's real-time priorities, within host::kTopRealTimePriority.
inline constexpr int kMainLinePriority = 1;
inline constexpr int kEventPriority = 2;
inline constexpr int kInterruptPriority = 3;

// When the program's entry made the process real-time (host::RaiseProgramToRealTime), or
// TELETICK_PC_REALTIME=1 asks for it (a machine run without that entry: the benchmarks), puts
// the calling thread under the real-time FIFO policy at its rank; otherwise it changes
// nothing and returns false. Where the host refuses, the thread stays as it is: timing is
// then only as good as the host's ordinary scheduling, and nothing else changes. Returns
// whether it took. A thread that became real-time, other than the main line, is also pinned to
// the host core of the first that did.
bool RaiseThreadPriority(MachineThread which);

}  // namespace pc
