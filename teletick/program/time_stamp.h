// A point in time, held as this host's full calendar time value, with the local fields it
// stands for and room for its text.
#pragma once
#include <ctime>

class TimeStamp {
  public:
    // The computer's clock, now: the fields it shows.
    TimeStamp();
    // A reading of the computer's clock taken already (ReadSystemClock's fields); unknown when
    // that reading failed (readable false).
    TimeStamp(bool readable, const std::tm& fields);
    // Local time from its fields; fields out of range (an hour of -4 or 25) are carried into
    // the neighbouring day, month or year. The fields so carried are what the clock is set to
    // and what the report shows, whatever the program's zone makes of them. dst is the
    // daylight-saving flag mktime is handed for the value; where the zone's rules disagree with
    // it, the flag that keeps the fields is taken instead.
    TimeStamp(int year, int month, int day, long long hour, int minute, int second, int dst);
    // An instant; its fields are what the program's zone makes of it.
    explicit TimeStamp(std::time_t value);

    std::time_t Value() const { return value; }
    // False when the clock could not be read or the fields name no representable time.
    bool Known() const { return known; }
    // The local broken-down fields.
    const std::tm& Fields() const { return local; }
    // The fields formatted by pattern; overwritten by the next call.
    const char* Format(const char* pattern);
    // Sets the computer's clock to the fields; false when it is refused.
    bool SetSystemClock() const;

  private:
    std::time_t value = -1;
    std::tm local{};
    char text[60] = {};
    bool known = false;
};
