// The civil calendar (proleptic Gregorian), the one copy that the host and the far end share:
// days since 1970-01-01 from a date and back, the day of the week, leap years and month lengths.
#pragma once
#include <cstdint>

namespace base {

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
};

// Days since 1970-01-01 of a date; a day beyond its month runs on into the next (day 0 is the
// last of the month before), so a date's day may be carried without normalising it first.
std::int64_t DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(std::int64_t days);
int DayOfWeek(std::int64_t days);  // 0 Sunday

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // month 1 to 12

// Floor division and its remainder, so that instants before 1970 split into a day and a
// positive second of it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);
std::int64_t FloorMod(std::int64_t a, std::int64_t b);

}  // namespace base
