#include "platform/pc/cpu/spin_timer.h"

#include <signal.h>
#include <unistd.h>

namespace pc {

SpinTimer::SpinTimer(int signal, long intervalNs) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this C library does not name
    // CLOCK_THREAD_CPUTIME_ID counts the processor time of the thread that makes the timer.
    if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer_) != 0) return;
    const itimerspec every{{0, intervalNs}, {0, intervalNs}};
    armed_ = timer_settime(timer_, 0, &every, nullptr) == 0;
    if (!armed_) timer_delete(timer_);
}

SpinTimer::~SpinTimer() {
    if (armed_) timer_delete(timer_);
}

}  // namespace pc
