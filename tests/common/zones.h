// Host zones the tests give the programs and the stand-ins, and instants in them.
#pragma once
#include <cstdint>
#include <ctime>

namespace teletick_test {

// The zone in which the programs' default settings (-T7 -Dy: Mountain time, and an hour more
// while the service's indicator says daylight saving) make the host's own local time on every
// date. The simulated service changes its indicator at midnight universal time after the
// United States' second Sunday of March and first Sunday of November: 17:00 standard time and
// 18:00 daylight time there.
inline constexpr char kDefaultSettingsZone[] = "MST7MDT,M3.2.0/17,M11.1.0/18";

// Seconds since 1970 of a date and time in universal time.
inline std::int64_t UtcOf(int year, int month, int day, int hour, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return timegm(&tm);
}

}  // namespace teletick_test
