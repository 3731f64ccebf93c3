// The time service's calendar: dates, Modified Julian Days, the daylight-saving code and the
// time-code line.
#pragma once
#include <cstdint>
#include <string>

#include "base/civil_calendar.h"

namespace sim {

// The civil calendar is the one below the host and the far end.
using base::CivilDate;
using base::CivilFromDays;
using base::DayOfWeek;
using base::DaysFromCivil;

// Day of the month on which United States daylight-saving time starts (second Sunday of
// March) and ends (first Sunday of November).
int DstStartDay(int year);
int DstEndDay(int year);

// The TT field: 00 in standard time, 50 in daylight time; in March it counts down the days to
// the change and is 51 on the day of it, in November it counts down to 01 on the day of it.
int DstCode(const CivilDate& date);

std::int64_t ModifiedJulianDay(std::int64_t days);

struct TimeCodeFields {
    int dst = -1;        // -1: from the date
    int leap = 0;        // L
    int dut1Tenths = 0;  // DUT1
    double msAdvance = 45.0;
    char marker = '*';
};

// "MJD YY-MM-DD HH:MM:SS TT L DUT1 msADV UTC(NIST) OTM" for a second since 1970, 50 characters.
std::string TimeCodeLine(std::int64_t unixSeconds, const TimeCodeFields& fields);

}  // namespace sim
