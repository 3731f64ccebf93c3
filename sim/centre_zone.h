// The local time of a European timing centre, from the rule its country keeps with the
// European Union: summer time from 01:00 UTC on the last Sunday of March to 01:00 UTC on the
// last Sunday of October. Computed from the rule, so that the far end never touches the
// process's zone: it runs beside the programs, which set their own TZ.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

struct CentreZone {
    const char* name;          // as the zone database names it, "Europe/Berlin"
    int standardHours;         // standard time less universal time
    const char* standardName;  // the names the centre's line gives its local time
    const char* summerName;
};

// The zones of the centres that send the code; null for a name not among them.
const CentreZone* FindCentreZone(const std::string& name);
const CentreZone& DefaultCentreZone();  // Europe/Berlin
// The names FindCentreZone knows, with ", " between them, for messages.
std::string CentreZoneNames();

// When summer time starts and ends in a year, in seconds since 1970.
std::int64_t SummerStarts(int year);
std::int64_t SummerEnds(int year);
bool InSummerTime(std::int64_t utcSecond);

}  // namespace sim
