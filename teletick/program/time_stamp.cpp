#include "teletick/program/time_stamp.h"

#include <cerrno>
#include <climits>

#include "teletick/program/calendar.h"
#include "teletick/program/system.h"

namespace {

bool SameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// mktime of fields with a flag; -1 is also a valid second, so failure shows in errno.
bool MakeTime(const std::tm& fields, int dst, std::time_t* value, std::tm* made) {
    *made = fields;
    made->tm_isdst = dst;
    errno = 0;
    *value = std::mktime(made);
    return !(*value == -1 && errno != 0);
}

}  // namespace

TimeStamp::TimeStamp() {
    std::tm fields;
    const bool readable = ReadSystemClock(fields);
    *this = TimeStamp(readable, fields);
}

TimeStamp::TimeStamp(bool readable, const std::tm& fields) {
    if (!readable) return;
    local = WallFields(WallSeconds(fields));  // with its weekday, which the clock does not give
    std::tm made;
    known = MakeTime(fields, -1, &value, &made);
}

TimeStamp::TimeStamp(int year, int month, int day, long long hour, int minute, int second,
                     int dst) {
    // An hour beyond what the broken-down time can carry names no time at all.
    if (hour < INT_MIN || hour > INT_MAX) return;
    long long wall =
        DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60LL + second;
    std::tm fields = WallFields(wall);
    local = fields;
    // mktime moves fields that the zone's rules put in the other time by its saving, and the
    // clock must get the fields themselves: where the flag given moves them, the zone's own
    // reading of them gives the value. Fields the zone skips (the hour its clocks are put
    // forward) name no instant of its own; the value is mktime's reading, the fields stay.
    std::tm made;
    std::time_t flagged = -1;
    if (MakeTime(fields, dst, &flagged, &made) && SameFields(made, fields)) {
        value = flagged;
        known = true;
        return;
    }
    known = MakeTime(fields, -1, &value, &made);
}

TimeStamp::TimeStamp(std::time_t value) : value(value) {
    known = localtime_r(&value, &local) != nullptr;
}

const char* TimeStamp::Format(const char* pattern) {
    if (!known || std::strftime(text, sizeof text - 1, pattern, &local) == 0) text[0] = '\0';
    return text;
}

bool TimeStamp::SetSystemClock() const {
    return known && WriteSystemClock(local);
}
