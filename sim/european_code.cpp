#include "sim/european_code.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/civil_calendar.h"
#include "sim/time_code.h"

namespace sim {

namespace {

struct Moment {
    CivilDate date;
    int hour, minute, second;
};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

Moment MomentOf(std::int64_t seconds) {
    std::int64_t days = FloorDiv(seconds, 86400);
    std::int64_t inDay = seconds - days * 86400;
    return {CivilFromDays(days), static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
            static_cast<int>(inDay % 60)};
}

int IsoWeekday(std::int64_t days) {
    int w = DayOfWeek(days);
    return w == 0 ? 7 : w;
}

// ISO 8601: week 1 holds the year's first Thursday.
int IsoWeek(const CivilDate& date) {
    std::int64_t days = DaysFromCivil(date);
    int dayOfYear = static_cast<int>(days - DaysFromCivil({date.year, 1, 1})) + 1;
    int week = (dayOfYear - IsoWeekday(days) + 10) / 7;
    auto weeksIn = [](int year) {
        int jan1 = IsoWeekday(DaysFromCivil({year, 1, 1}));
        return jan1 == 4 || (base::IsLeapYear(year) && jan1 == 3) ? 53 : 52;
    };
    if (week < 1) return weeksIn(date.year - 1);
    if (week > weeksIn(date.year)) return 1;
    return week;
}

// A text the service sends fourteen characters at a time, a segment a second, each numbered.
constexpr const char* kTextSegments[] = {"SIMULATED LINE", "TELETICK SIM  "};

}  // namespace

EuropeanCode::EuropeanCode(const Options& options)
    : options_(options),
      zone_(FindCentreZone(options.zone) ? *FindCentreZone(options.zone) : DefaultCentreZone()) {}

std::string EuropeanCode::Line(std::int64_t second, double msAdvance, char marker) const {
    const bool summer = InSummerTime(second);
    const std::int64_t offset = (zone_.standardHours + (summer ? 1 : 0)) * 3600;
    const Moment utc = MomentOf(second);
    const Moment local = MomentOf(second + offset);
    const std::int64_t localDays = DaysFromCivil(local.date);

    // The hour counted twice as summer time ends: A its first pass, B its second.
    const std::int64_t ends = SummerEnds(utc.date.year);
    char pass = ':';
    if (second >= ends - 3600 && second < ends) pass = 'A';
    if (second >= ends && second < ends + 3600) pass = 'B';

    // The next change, in the local time before it.
    std::int64_t change = SummerStarts(utc.date.year);
    if (second >= change) change = ends;
    if (second >= change) change = SummerStarts(utc.date.year + 1);
    const Moment before = MomentOf(change + (zone_.standardHours + (summer ? 1 : 0)) * 3600);

    const int dut1 = std::abs(options_.dut1Tenths) % 10;
    char leap[4] = "+00";
    if (options_.leap == 1 || options_.leap == 2)
        std::snprintf(leap, sizeof leap, "%c%02d", options_.leap == 1 ? '+' : '-', utc.date.month);
    const long delay = std::min(999L, std::lround(std::max(0.0, msAdvance)));
    const std::size_t segment = static_cast<std::size_t>(second - FloorDiv(second, 2) * 2);

    char line[96];
    std::snprintf(line, sizeof line,
                  "%04d-%02d-%02d %02d%c%02d:%02d %-5s%d%02d%03d%02d%02d%02d"
                  "%04d%02d%02d%02d%02d%05lld%c%d%s%03ld%zu%s%c",
                  local.date.year, local.date.month, local.date.day, local.hour, pass, local.minute,
                  local.second, summer ? zone_.summerName : zone_.standardName,
                  IsoWeekday(localDays), IsoWeek(local.date),
                  static_cast<int>(localDays - DaysFromCivil({local.date.year, 1, 1})) + 1,
                  before.date.month, before.date.day, before.hour, utc.date.year, utc.date.month,
                  utc.date.day, utc.hour, utc.minute,
                  static_cast<long long>(ModifiedJulianDay(FloorDiv(second, 86400)) % 100000),
                  options_.dut1Tenths < 0 ? '-' : '+', dut1, leap, delay, segment + 1,
                  kTextSegments[segment], marker);
    return line;
}

}  // namespace sim
