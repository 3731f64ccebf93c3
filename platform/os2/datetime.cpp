// DosGetDateTime / DosSetDateTime over the computer's clock. OS/2 keeps wall-clock fields;
// they map to the host's clock through the host's zone, not through the program's TZ.
#include <time.h>

#include <cstdint>
#include <string>

#include "base/civil_calendar.h"
#include "base/clocks.h"
#include "interfaces/os2.h"
#include "platform/host/clock/clock.h"
#include "platform/host/process/host_zone.h"
#include "platform/os2/clock_service.h"
#include "platform/os2/threads.h"

namespace {

using base::kNanosPerSecond;
// No zone lies 25 hours or more from universal time.
constexpr int kZoneMinutesBeyond = 25 * 60;

bool ValidDateTime(const DATETIME& dt) {
    if (dt.hours > 23 || dt.minutes > 59 || dt.seconds > 59 || dt.hundredths > 99) {
        return false;
    }
    if (dt.year < 1980 || dt.year > 2079 || dt.month < 1 || dt.month > 12) {
        return false;
    }
    if (dt.day < 1 || dt.day > base::DaysInMonth(dt.year, dt.month)) {
        return false;
    }
    // Any zone's offset that DosGetDateTime can give: the Earth's run from 12 hours west to 14
    // east (Kiritimati gives -840), and a POSIX TZ may name up to 24:59:59 either way.
    return dt.timezone == -1 ||
           (dt.timezone > -kZoneMinutesBeyond && dt.timezone < kZoneMinutesBeyond);
}

}  // namespace

APIRET DosGetDateTime(PDATETIME pdt) {
    os2::CheckKill();
    if (pdt == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    base::Nanos now = 0;
    if (!host::SystemClock::Get().Read(&now)) {
        return ERROR_TS_DATETIME;  // the clock cannot be read: no time at all
    }
    std::int64_t seconds = base::FloorDiv(now, kNanosPerSecond);
    std::int64_t fraction = now - seconds * kNanosPerSecond;
    const host::HostZone& zone = host::HostZone::Get();
    tm local = zone.Local(seconds);
    pdt->hours = static_cast<UCHAR>(local.tm_hour);
    pdt->minutes = static_cast<UCHAR>(local.tm_min);
    pdt->seconds = static_cast<UCHAR>(local.tm_sec > 59 ? 59 : local.tm_sec);
    pdt->hundredths = static_cast<UCHAR>(fraction / (kNanosPerSecond / 100));
    pdt->day = static_cast<UCHAR>(local.tm_mday);
    pdt->month = static_cast<UCHAR>(local.tm_mon + 1);
    pdt->year = static_cast<USHORT>(local.tm_year + 1900);
    // The zone's standard offset, minutes west of UTC; OS/2 keeps no daylight saving here.
    pdt->timezone = static_cast<SHORT>(-zone.StandardOffset(seconds) / 60);
    pdt->weekday = static_cast<UCHAR>(local.tm_wday);
    return NO_ERROR;
}

APIRET DosSetDateTime(PDATETIME pdt) {
    os2::CheckKill();
    if (pdt == nullptr || !ValidDateTime(*pdt)) {
        return ERROR_TS_DATETIME;
    }
    // The weekday is worked out from the date, and the zone is the host's: both fields are
    // checked, not kept. Fields that name two instants take the one nearer the clock.
    tm local{};
    local.tm_hour = pdt->hours;
    local.tm_min = pdt->minutes;
    local.tm_sec = pdt->seconds;
    local.tm_mday = pdt->day;
    local.tm_mon = pdt->month - 1;
    local.tm_year = pdt->year - 1900;
    host::Nanos now = 0;
    if (!host::SystemClock::Get().Read(&now)) now = base::WallNow();
    std::int64_t t = host::HostZone::Get().Instant(local, base::FloorDiv(now, kNanosPerSecond));
    host::Nanos when = static_cast<host::Nanos>(t) * kNanosPerSecond +
                       static_cast<host::Nanos>(pdt->hundredths) * (kNanosPerSecond / 100);
    std::string why;
    os2::PassLeapWarning();
    if (!host::SystemClock::Get().Set(when, &why)) {
        host::ReportClockRefusal(why);
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}
