#include "platform/os2/os2.h"
#include "support/timer.h"

namespace {

ULong Now() {
    ULONG ms = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    return ms;
}

}  // namespace

Timer::Timer(TimerMs ms) {
    Set(ms);
}

void Timer::Set(TimerMs ms) {
    start = Now();
    deadline = start + static_cast<ULong>(ms);
}

bool Timer::NotExpired() const {
    return deadline > Now();
}

bool Timer::Expired() const {
    return !NotExpired();
}

ULong Timer::Remaining() const {
    auto left = static_cast<Long>(deadline - Now());
    return left > 0 ? static_cast<ULong>(left) : 0;
}

ULong Timer::Elapsed() const {
    return Now() - start;
}
