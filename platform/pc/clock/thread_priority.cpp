#include "platform/pc/clock/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pc {

bool RaiseThreadPriority(MachineThread which) {
    // Only when asked: several emulated PCs at once (a test run) could otherwise leave the
    // host's ordinary threads, their own main lines among them, little room on a small host.
    static const bool wanted = [] {
        const char* value = std::getenv("TELETICK_PC_REALTIME");
        return value && std::strcmp(value, "1") == 0;
    }();
    if (!wanted) return false;
    // Low real-time priorities: above every ordinary thread, below the host's own real-time
    // work. The kernel's real-time throttling still leaves ordinary threads some time if a
    // program's handler never returns.
    if (which == MachineThread::kMainLine) {
        return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0;
    }
    const int floor = sched_get_priority_min(SCHED_FIFO);
    if (floor < 0) return false;
    sched_param param{};
    param.sched_priority = floor + (which == MachineThread::kInterrupts ? 2 : 1);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace pc
