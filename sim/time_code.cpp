#include "sim/time_code.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

int NthSunday(int year, int month, int n) {
    int first = DayOfWeek(DaysFromCivil({year, month, 1}));
    return 1 + (7 - first) % 7 + 7 * (n - 1);
}

}  // namespace

int DstStartDay(int year) {
    return NthSunday(year, 3, 2);
}
int DstEndDay(int year) {
    return NthSunday(year, 11, 1);
}

int DstCode(const CivilDate& date) {
    if (date.month == 3) {
        int start = DstStartDay(date.year);
        return date.day <= start ? 51 + (start - date.day) : 50;
    }
    if (date.month == 11) {
        int end = DstEndDay(date.year);
        return date.day <= end ? 1 + (end - date.day) : 0;
    }
    return (date.month > 3 && date.month < 11) ? 50 : 0;
}

std::int64_t ModifiedJulianDay(std::int64_t days) {
    return days + 40587;
}

std::string TimeCodeLine(std::int64_t unixSeconds, const TimeCodeFields& fields) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secondOfDay = unixSeconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    CivilDate date = CivilFromDays(days);
    int dst = fields.dst >= 0 ? fields.dst : DstCode(date);
    int dut1 = std::abs(fields.dut1Tenths) % 10;
    char line[96];
    std::snprintf(
        line, sizeof line, "%05lld %02d-%02d-%02d %02d:%02d:%02d %02d %d %c.%d %05.1f UTC(NIST) %c",
        static_cast<long long>(ModifiedJulianDay(days) % 100000), date.year % 100, date.month,
        date.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
        static_cast<int>(secondOfDay % 60), dst % 100, fields.leap % 10,
        fields.dut1Tenths < 0 ? '-' : '+', dut1, fields.msAdvance, fields.marker);
    return line;
}

}  // namespace sim
