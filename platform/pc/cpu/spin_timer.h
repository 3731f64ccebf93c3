// A timer on the calling thread's own processor time: it sends the thread a signal for each
// interval of processor time the thread runs, and none while it blocks. So a thread that spins
// without making any call is found, and only such a thread is signalled often.
#pragma once
#include <time.h>

namespace pc {

class SpinTimer {
  public:
    // On the thread to watch. Armed() is false when the host made no timer.
    SpinTimer(int signal, long intervalNs);
    ~SpinTimer();
    SpinTimer(const SpinTimer&) = delete;
    SpinTimer& operator=(const SpinTimer&) = delete;

    bool Armed() const { return armed_; }

  private:
    timer_t timer_{};
    bool armed_ = false;
};

}  // namespace pc
