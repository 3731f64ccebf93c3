#include "platform/pc/firmware/dos_clock.h"

#include <ctime>
#include <string>

#include "base/civil_calendar.h"
#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "platform/host/process/host_zone.h"

namespace pc {

namespace {

constexpr base::Nanos kSecond = base::kNanosPerSecond;

// The clock's reading split into wall-clock time in the host's zone and the nanoseconds into
// the second. A PC's clock holds wall-clock fields with no zone; the program's TZ is its own.
struct LocalNow {
    std::tm tm;
    base::Nanos fraction;
    base::Nanos seconds;
};

LocalNow ReadLocal(bool* ok) {
    base::Nanos now = 0;
    bool read = host::SystemClock::Get().Read(&now);
    if (ok != nullptr) *ok = read;
    host::Nanos seconds = base::FloorDiv(now, kSecond);  // clocks before 1970 too
    LocalNow local{};
    local.tm = host::HostZone::Get().Local(seconds);
    local.fraction = now - seconds * kSecond;
    local.seconds = seconds;
    return local;
}

// Sets the clock to wall-clock time tm plus fraction in the host's zone; fields that name two
// instants take the one nearer the reading (now).
bool SetLocal(const std::tm& tm, base::Nanos fraction, const LocalNow& now) {
    std::int64_t t = host::HostZone::Get().Instant(tm, now.seconds);
    std::string why;
    if (host::SystemClock::Get().Set(static_cast<base::Nanos>(t) * kSecond + fraction, &why))
        return true;
    host::ReportClockRefusal(why);
    return false;
}

}  // namespace

DosDate DosClock::Date(bool* ok) {
    std::tm tm = ReadLocal(ok).tm;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

DosTime DosClock::Time(bool* ok) {
    LocalNow now = ReadLocal(ok);
    return {now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec,
            static_cast<int>(now.fraction / (kSecond / 100))};
}

bool DosClock::ValidDate(int year, int month, int day) {
    return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 &&
           day <= base::DaysInMonth(year, month);
}

bool DosClock::ValidTime(int hour, int minute, int second, int hundredths) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
           hundredths >= 0 && hundredths <= 99;
}

bool DosClock::SetDate(int year, int month, int day) {
    if (!ValidDate(year, month, day)) return false;
    bool ok = false;
    LocalNow now = ReadLocal(&ok);
    if (!ok) return false;  // the time of day it keeps is not known
    // The date it holds already: set again, the clock would only lose the time since it was
    // read (a file clock's write, before the time that follows it is set).
    if (now.tm.tm_year == year - 1900 && now.tm.tm_mon == month - 1 && now.tm.tm_mday == day)
        return true;
    std::tm tm = now.tm;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return SetLocal(tm, now.fraction, now);
}

bool DosClock::SetTime(int hour, int minute, int second, int hundredths) {
    if (!ValidTime(hour, minute, second, hundredths)) return false;
    bool ok = false;
    LocalNow now = ReadLocal(&ok);
    if (!ok) return false;  // the date it keeps is not known
    std::tm tm = now.tm;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return SetLocal(tm, static_cast<base::Nanos>(hundredths) * (kSecond / 100), now);
}

}  // namespace pc
