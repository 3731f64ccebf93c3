#include "platform/pc/clock/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include "base/mutex.h"
#include "platform/host/process/real_time.h"
#include "platform/host/settings/host_settings.h"

namespace pc {

namespace {

// A machine made without the program's entry (unit tests, benchmarks) stays ordinary unless
// asked: several emulated PCs at once could otherwise leave the host's ordinary threads little
// room on a small host.
// The switch is the start's: the machine's threads are made inside it, with no object between.
bool Wanted() {
    static const bool wanted = host::StartSettings()->pc.realTime;
    return wanted || host::ProgramIsRealTime();
}

// The machine's real-time threads (its device events and its handlers) share one host core: a
// request that the event thread raises then reaches its handler by a switch on that core.
// Waking a thread that waits on another core costs far more, on a virtual host tens of
// microseconds, as long as a FIFO's room at 115200 bit/s. The core is the one the first of them
// runs on. The main line stays free to run on any core: it may poll without end, and an
// ordinary thread on the same core would take the time of the threads that serve the line.
void JoinMachineCore() {
    static base::Mutex mutex;
    static int core = -1;
    base::MutexLock lock(mutex);
    if (core < 0) core = sched_getcpu();
    if (core < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

bool RaiseThreadPriority(MachineThread which, int level) {
    if (!Wanted()) return false;
    // Low real-time priorities: above every ordinary thread, below the host's own real-time
    // work. The main line polls as long as the program does, and a handler may spin as long as
    // the program's code does, so both are paced; the event thread blocks whenever nothing is
    // due.
    switch (which) {
        case MachineThread::kMainLine:
            return host::RaiseThreadToRealTime(kMainLinePriority, true);
        case MachineThread::kInterrupts:
            if (!host::RaiseThreadToRealTime(InterruptPriority(level), true)) return false;
            break;
        case MachineThread::kEvents:
            if (!host::RaiseThreadToRealTime(kEventPriority, false)) return false;
            break;
    }
    JoinMachineCore();
    return true;
}

}  // namespace pc
