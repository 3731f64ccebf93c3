// Real-time scheduling for a call. On a busy host an ordinary thread waits milliseconds for a
// core, and a clock setter's millisecond is the moment it sees the marker: the programs run
// under the real-time FIFO policy when the process may (CAP_SYS_NICE, or an RLIMIT_RTPRIO as
// high as the priority asked) and quietly as they are when it may not.
#pragma once

namespace host {

// Every priority used lies in 1..kTopRealTimePriority, so that a service may grant exactly that
// (LimitRTPRIO=10) and rank above them whatever must stay ahead of a clock setter.
inline constexpr int kTopRealTimePriority = 10;
// The program's own thread, and the threads it makes, which inherit the policy: the line's
// reader, the simulated far end, the daemon's sender.
inline constexpr int kProgramPriority = 1;

// At a program's entry, before any other thread: the calling thread goes real-time at
// kProgramPriority, paced (it may spin), when allowed (TELETICK_REALTIME is not 0). Threads
// made afterwards inherit the policy. True when it took; silent either way.
bool RaiseProgramToRealTime(bool allowed);

// Whether the entry made the process real-time.
bool ProgramIsRealTime();

// The calling thread under SCHED_FIFO at priority (clamped to 1..kTopRealTimePriority), or
// false with nothing changed when the host refuses. A paced thread rests as PaceRealTime says.
bool RaiseThreadToRealTime(int priority, bool paced);

// The calling thread back under the ordinary policy (a thread that may spin without pacing).
void LowerThreadToOrdinary();

// The duty bound of a real-time thread that may spin (a program that polls): called on each
// of its polls, outside anything an interrupt waits for. Once the thread has run most of
// kPaceRun without blocking, it sleeps kPaceRest, which leaves a fifth of its core to the host's
// ordinary threads; an arrival meanwhile is seen at most kPaceRest late. A no-op on threads
// that are not paced real-time threads.
void PaceRealTime();
inline constexpr long kPaceRunNs = 1'000'000;
inline constexpr long kPaceRestNs = 250'000;

// The same bound for a paced thread that spins without any call (a loop on memory), from the
// handler of a signal that a timer on the thread's own processor time sends; the caller decides
// where the thread may rest. The timer comes at the host's scheduler tick, milliseconds apart,
// so the rest is a quarter of what the thread ran since its window began (at most
// kPaceSpinRestMostNs): the thread still uses at most four fifths of its core. A signal ends
// the rest early. Async-signal-safe; a no-op on threads that are not paced.
void PaceSpin();
inline constexpr long kPaceSpinRestMostNs = 2'000'000;

}  // namespace host
