#include "platform/host/process/real_time.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace host {

namespace {

std::atomic<bool> programRealTime{false};

// The pace of this thread: a paced real-time thread notes where its window began.
thread_local bool tPaced = false;
thread_local long long tWindowAt = 0;
thread_local long long tWindowCpu = 0;

long long Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool RaiseThreadToRealTime(int priority, bool paced) {
    sched_param param{};
    param.sched_priority = std::clamp(priority, 1, kTopRealTimePriority);
    // Refused without the privilege and above RLIMIT_RTPRIO: the thread stays as it was.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return false;
    tPaced = paced;
    tWindowAt = Ns(CLOCK_MONOTONIC);
    tWindowCpu = Ns(CLOCK_THREAD_CPUTIME_ID);
    return true;
}

void LowerThreadToOrdinary() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    tPaced = false;
}

bool RaiseProgramToRealTime(bool allowed) {
    if (!allowed) return false;
    const bool raised = RaiseThreadToRealTime(kProgramPriority, true);
    programRealTime.store(raised);
    return raised;
}

bool ProgramIsRealTime() {
    return programRealTime.load();
}

void PaceRealTime() {
    if (!tPaced) return;
    const long long now = Ns(CLOCK_MONOTONIC);
    if (now - tWindowAt < kPaceRunNs) return;
    const long long cpu = Ns(CLOCK_THREAD_CPUTIME_ID);
    // Run most of the window: it spun. A thread that blocked meanwhile has rested already.
    if (cpu - tWindowCpu >= kPaceRunNs * 3 / 4) {
        // An interrupted sleep ends the rest early: a signal may bring the program work.
        const timespec rest{0, kPaceRestNs};
        nanosleep(&rest, nullptr);
    }
    tWindowAt = Ns(CLOCK_MONOTONIC);
    tWindowCpu = Ns(CLOCK_THREAD_CPUTIME_ID);
}

void PaceSpin() {
    if (!tPaced) return;
    const long long now = Ns(CLOCK_MONOTONIC);
    const long long window = now - tWindowAt;
    if (window < kPaceRunNs) return;
    const long long ran = Ns(CLOCK_THREAD_CPUTIME_ID) - tWindowCpu;
    if (ran >= window * 3 / 4) {
        const long long rest = std::min<long long>(ran / 4, kPaceSpinRestMostNs);
        const timespec sleep{0, static_cast<long>(rest)};
        nanosleep(&sleep, nullptr);
    }
    tWindowAt = Ns(CLOCK_MONOTONIC);
    tWindowCpu = Ns(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace host
