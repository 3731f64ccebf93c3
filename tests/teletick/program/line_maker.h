// Time-code lines as the service sends them, and capture buffers holding them.
#pragma once
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "teletick/program/time_code.h"

namespace teletick_test {

// The service's day number of a civil date, from the host's own calendar arithmetic.
inline long DayNumberOf(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return static_cast<long>(timegm(&t) / 86400 + 40587);
}

// "MJD YY-MM-DD HH:MM:SS TT L DUT1 msADV UTC(NIST) #"
inline std::string TimeCodeLine(int year, int month, int day, int hour, int minute, int second,
                                int indicator = 50, char marker = '#') {
    char line[80];
    std::snprintf(line, sizeof line,
                  "%05ld %02d-%02d-%02d %02d:%02d:%02d %02d 0 +.3 045.0 UTC(NIST) %c",
                  DayNumberOf(year, month, day), year % 100, month, day, hour, minute, second,
                  indicator, marker);
    return line;
}

// A European line whose local fields follow from its UTC ones: "YYYY-MM-DD HH:MM:SS NAME ..."
// (78 characters, the marker last).
struct EuropeanFields {
    int year = 2027, month = 7, day = 7, hour = 12, minute = 30, second = 15;  // UTC
    int localLessUtcMinutes = 120;
    const char* name = "MESZ";
    char pass = ':';  // A or B in the hour counted twice
    const char* leap = "+00";
    int delayMs = 20;
    char marker = '#';
};

inline std::string EuropeanLine(const EuropeanFields& f) {
    std::tm utc{};
    utc.tm_year = f.year - 1900;
    utc.tm_mon = f.month - 1;
    utc.tm_mday = f.day;
    utc.tm_hour = f.hour;
    utc.tm_min = f.minute;
    // A leap second's local fields show 60 too: the minute is the one before.
    std::time_t localTime = timegm(&utc) + f.localLessUtcMinutes * 60;
    std::tm local{};
    gmtime_r(&localTime, &local);
    char week[16];
    std::strftime(week, sizeof week, "%u%V%j", &local);
    char line[160];
    std::snprintf(line, sizeof line,
                  "%04d-%02d-%02d %02d%c%02d:%02d %-5s%s032802%04d%02d%02d%02d%02d%05ld+3%s%03d"
                  "1SIMULATED LINE%c",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, f.pass,
                  local.tm_min, f.second, f.name, week, f.year, f.month, f.day, f.hour, f.minute,
                  DayNumberOf(f.year, f.month, f.day), f.leap, f.delayMs, f.marker);
    return line;
}

// A line with one character put in place of another, at a column counted from 1.
inline std::string WithColumn(std::string line, int column, char c) {
    line.replace(static_cast<std::size_t>(column - 1), 1, 1, c);
    return line;
}

// What the capture hands over: the line end before the line, then the line.
struct Capture {
    explicit Capture(const std::string& text) {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, text.data(), text.size() < 100 ? text.size() : 100);
    }
    CaptureBuffer buffer;
};

}  // namespace teletick_test
