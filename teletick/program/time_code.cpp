#include "teletick/program/time_code.h"

#include <cstring>
#include <limits>

#include "teletick/program/decimal.h"
#include "teletick/program/european_code.h"

namespace {

constexpr const char kDelimiters[] = " \r\n\t\b\f\v\a+-:;,./\\[]{}()'\"";

bool IsDelimiter(char c) {
    return c != '\0' && std::strchr(kDelimiters, c) != nullptr;
}

// The service's indicator lies between 1 and 50 while daylight-saving time is in effect.
bool DaylightSaving(Int indicator) {
    return indicator >= 1 && indicator <= 50;
}

constexpr long long kDayNumberOf1970 = 40587;

}  // namespace

CivilDate CivilDateOfDayNumber(long long dayNumber) {
    // Days since 0000-03-01 in the proleptic Gregorian calendar, counted in 400-year eras.
    long long z = dayNumber - kDayNumberOf1970 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long dayOfEra = z - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

TimeCode::TimeCode(const CaptureBuffer& capture) {
    std::size_t length = strnlen(capture, kCaptureSize);
    const char* line = capture;
    for (std::size_t i = length; i > 0; --i) {
        if (capture[i - 1] == '\n') {
            line = capture + i;
            break;
        }
    }
    const char* end = capture + length;
    if (HasEuropeanShape(line, static_cast<std::size_t>(end - line))) {
        european = true;
        europeanUsable =
            DecodeEuropeanLine(line, static_cast<std::size_t>(end - line), europeanTime, dayNumber);
        return;
    }
    const char* p = line;
    while (count < kMaxNumbers) {
        while (p < end && IsDelimiter(*p)) ++p;
        if (p >= end) break;
        const char* token = p;
        while (p < end && !IsDelimiter(*p)) ++p;
        // Tokens hold no sign and no white space; a token without leading digits gives 0.
        // A copy bounds the conversion to the token; 40 digits saturate any width here.
        char digits[41];
        std::size_t length = static_cast<std::size_t>(p - token);
        if (length > sizeof digits - 1) length = sizeof digits - 1;
        std::memcpy(digits, token, length);
        digits[length] = '\0';
        if (count < kFields) {
            for (const char* d = token; d < p; ++d)
                if (*d < '0' || *d > '9') garbled = true;
        }
        if (count == kLeapField) leapDigit = p - token == 1 && *token >= '0' && *token <= '9';
        long long value = ToClampedDecimal(digits, 0, std::numeric_limits<Long>::max());
        if (count == 0) dayNumber = static_cast<Long>(value);
        Long widest = std::numeric_limits<Int>::max();
        numbers[count++] = static_cast<Int>(value < widest ? value : widest);
    }
}

bool TimeCode::Decode(ServiceTime& time) const {
    if (european) {
        if (europeanUsable) time = europeanTime;
        return europeanUsable;
    }
    if (count < kFields || garbled) return false;
    Int yy = numbers[1], month = numbers[2], day = numbers[3];
    Int hour = numbers[4], minute = numbers[5], second = numbers[6];
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    // 60 is the leap second the service announces (below).
    if (hour > 23 || minute > 59 || second > 60) return false;
    if (yy > 99) return false;
    CivilDate date = CivilDateOfDayNumber(dayNumber);
    if (date.year % 100 != yy || date.month != month || date.day != day) return false;
    time.year = date.year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.dst = DaylightSaving(numbers[7]);
    // Anything but 1 or 2 as a lone digit is no warning: a false one would make a daemon
    // insert or delete a second.
    Int leap = count > kLeapField && leapDigit ? numbers[kLeapField] : 0;
    time.leap = leap == 1 || leap == 2 ? leap : 0;
    // Second 60 is the inserted second itself: only the last minute of a month whose line
    // announces one has it. Elsewhere it is a garbled digit, a minute late on the clock.
    if (second == 60 && (time.leap != 1 || hour != 23 || minute != 59 ||
                         CivilDateOfDayNumber(dayNumber + 1).day != 1))
        return false;
    return true;
}

long long TimeCode::Seconds(const ServiceTime& time) const {
    return static_cast<long long>(dayNumber) * kSecondsPerDay + time.hour * 3600LL +
           time.minute * 60LL + time.second;
}
