// DOS's date and time: the computer's clock read and set as wall-clock time in the host's
// zone (platform/host/process/host_zone.h).
#pragma once

namespace pc {

struct DosDate {
    int year;     // 1980 ... 2099 while the clock is in DOS's range
    int month;    // 1 ... 12
    int day;      // 1 ... 31
    int weekday;  // 0 = Sunday
};

struct DosTime {
    int hour;
    int minute;
    int second;
    int hundredths;
};

class DosClock {
  public:
    // *ok (when given) false when the computer's clock cannot be read.
    static DosDate Date(bool* ok = nullptr);
    static DosTime Time(bool* ok = nullptr);
    // Both return false for a value DOS rejects, and when the host refuses the setting.
    // SetDate keeps the time of day; SetTime keeps the date and starts the given hundredth.
    static bool SetDate(int year, int month, int day);
    static bool SetTime(int hour, int minute, int second, int hundredths);

    static bool ValidDate(int year, int month, int day);
    static bool ValidTime(int hour, int minute, int second, int hundredths);
};

}  // namespace pc
