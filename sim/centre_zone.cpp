#include "sim/centre_zone.h"

#include "sim/time_code.h"

namespace sim {

namespace {

// Centres that send the European code, by the zones of their countries.
constexpr CentreZone kZones[] = {
    {"Europe/Berlin", 1, "MEZ", "MESZ"},    {"Europe/Vienna", 1, "MEZ", "MESZ"},
    {"Europe/Zurich", 1, "MEZ", "MESZ"},    {"Europe/Rome", 1, "CET", "CEST"},
    {"Europe/Amsterdam", 1, "CET", "CEST"}, {"Europe/Brussels", 1, "CET", "CEST"},
    {"Europe/Madrid", 1, "CET", "CEST"},    {"Europe/Stockholm", 1, "CET", "CEST"},
    {"Europe/Warsaw", 1, "CET", "CEST"},    {"Europe/London", 0, "GMT", "BST"},
    {"Europe/Lisbon", 0, "WET", "WEST"},    {"Europe/Bucharest", 2, "EET", "EEST"},
};

// 01:00 UTC on the last Sunday of a month.
std::int64_t LastSundayAtOne(int year, int month) {
    int lastDay = month == 3 || month == 10 ? 31 : 30;
    std::int64_t days = DaysFromCivil({year, month, lastDay});
    days -= DayOfWeek(days);
    return days * 86400 + 3600;
}

}  // namespace

const CentreZone* FindCentreZone(const std::string& name) {
    for (const CentreZone& zone : kZones)
        if (name == zone.name) return &zone;
    return nullptr;
}

const CentreZone& DefaultCentreZone() {
    return kZones[0];
}

std::string CentreZoneNames() {
    std::string names;
    for (const CentreZone& zone : kZones)
        names += std::string(names.empty() ? "" : ", ") + zone.name;
    return names;
}

std::int64_t SummerStarts(int year) {
    return LastSundayAtOne(year, 3);
}

std::int64_t SummerEnds(int year) {
    return LastSundayAtOne(year, 10);
}

bool InSummerTime(std::int64_t utcSecond) {
    std::int64_t days = utcSecond / 86400 - (utcSecond % 86400 < 0 ? 1 : 0);
    int year = CivilFromDays(days).year;
    return utcSecond >= SummerStarts(year) && utcSecond < SummerEnds(year);
}

}  // namespace sim
