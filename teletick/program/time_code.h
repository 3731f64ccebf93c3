// The time service's time-code line: the numbers of the last line of a captured text, and
// the service's date and time taken out of them. A line in the European code's shape is read
// by its columns instead (european_code.h).
#pragma once
#include <cstddef>

#include "teletick/support/types.h"

// What the capture hands over: at most 100 characters, always followed by zero bytes.
inline constexpr std::size_t kCaptureSize = 400;
using CaptureBuffer = char[kCaptureSize];

// Universal time as the service sends it, with the full year.
struct ServiceTime {
    long long year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool dst = false;  // the service says daylight-saving time is in effect
    int leap = 0;      // field L: 1 a second is inserted, 2 one deleted at the month's end
};

// Seconds in a day of the time code's and the program's calendar (a leap second is the time
// code's own second 60, not a longer day).
inline constexpr long long kSecondsPerDay = 86400;

// The civil date of a Modified Julian Day.
struct CivilDate {
    long long year;
    int month;
    int day;
};
CivilDate CivilDateOfDayNumber(long long dayNumber);

class TimeCode {
  public:
    static constexpr int kMaxNumbers = 40;

    // Takes the numbers out of the text after the last line feed (or all of it).
    explicit TimeCode(const CaptureBuffer& capture);

    int Count() const { return count; }
    Int Number(int position) const { return numbers[position]; }
    // Number 0 at its full width, which a 16-bit number cannot hold.
    Long DayNumber() const { return dayNumber; }

    // The service's date and time; false when the line carries no usable time code: fewer
    // than eight numbers, one of them not all digits (a garbled byte), a field out of range
    // (second 60 only in a month's last minute whose field L announces an inserted second),
    // or a day number that disagrees with the date (it also gives the century, which the
    // two-digit year leaves open). A European line is decoded as DecodeEuropeanLine says.
    bool Decode(ServiceTime& time) const;

    // The line has the European code's shape: read by its columns, with no numbers.
    bool European() const { return european; }

    // Seconds since the start of day number 0 of a decoded time, for comparing two lines.
    long long Seconds(const ServiceTime& time) const;

  private:
    static constexpr int kFields = 8;
    static constexpr int kLeapField = 8;

    Int numbers[kMaxNumbers] = {};
    int count = 0;
    Long dayNumber = 0;
    bool european = false;  // the line has the European code's shape: no numbers are taken
    bool europeanUsable = false;
    ServiceTime europeanTime;
    bool garbled = false;    // a token of the first eight holds more than digits
    bool leapDigit = false;  // field L is one digit
};
