// Scheduling for the machine's own threads: the threads of interrupt handlers, the device event
// thread and the main line. On a busy host an ordinary thread can wait milliseconds for a
// core, longer than a 16550A's FIFO lasts at 115200 bit/s; a real-time policy keeps the
// machine's threads on time.
#pragma once

namespace pc {

// Which of the machine's threads: the interrupt threads rank above the event thread, so a
// handler that is due is not held up by the event thread's spin before its next event. The
// main line stays under the ordinary policy (it may spin for as long as a program polls) at
// the strongest ordinary weight: an interrupt must wait for it to answer its stop, and a
// busy host would otherwise let it wait for a core for milliseconds.
enum class MachineThread { kEvents, kInterrupts, kMainLine };

// With TELETICK_PC_REALTIME=1, puts the calling thread under the real-time FIFO policy at its
// rank; otherwise it changes nothing and returns false. Where the host refuses
// (no privilege, no real-time budget), the thread stays as it is: timing is then only as good
// as the host's ordinary scheduling, and nothing else changes. Returns whether it took.
// A real-time thread must not spin for long: the kernel throttles a core's real-time threads
// once they use most of a second, which would stall the machine far longer than any spin saves.
// A thread that became real-time is also pinned to the host core of the first that did.
bool RaiseThreadPriority(MachineThread which);

}  // namespace pc
