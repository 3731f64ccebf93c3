#include "teletick/program/calendar.h"

namespace {

constexpr long long kDayNumberOf1970 = 40587;

long long FloorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Arithmetic on 400-year eras counted from 0000-03-01, exact for any date.
long long DaysFromCivil(long long year, long long month, long long day) {
    year += FloorDiv(month - 1, 12);
    month -= FloorDiv(month - 1, 12) * 12;
    long long y = year - (month <= 2 ? 1 : 0);
    long long era = FloorDiv(y, 400);
    long long yearOfEra = y - era * 400;
    long long monthIndex = (month + 9) % 12;
    long long dayOfYear = (153 * monthIndex + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

long long WallSeconds(const std::tm& fields) {
    return DaysFromCivil(fields.tm_year + 1900LL, fields.tm_mon + 1LL, fields.tm_mday) *
               kSecondsPerDay +
           fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
}

std::tm WallFields(long long seconds) {
    long long days = FloorDiv(seconds, kSecondsPerDay);
    long long second = seconds - days * kSecondsPerDay;
    CivilDate date = CivilDateOfDayNumber(days + kDayNumberOf1970);
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year - 1900);
    fields.tm_mon = date.month - 1;
    fields.tm_mday = date.day;
    fields.tm_hour = static_cast<int>(second / 3600);
    fields.tm_min = static_cast<int>(second / 60 % 60);
    fields.tm_sec = static_cast<int>(second % 60);
    fields.tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);  // a Thursday
    fields.tm_yday = static_cast<int>(days - DaysFromCivil(date.year, 1, 1));
    fields.tm_isdst = -1;
    return fields;
}
