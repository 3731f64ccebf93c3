#include "teletick/program/european_code.h"

#include <cstring>

namespace {

// The local time's names in columns 21 to 25 and whether each is summer time. A name not here
// is a garbled one: taken for standard time, a garbled "MESZ" would set the clock an hour off.
struct ZoneName {
    const char* name;
    bool summer;
};
constexpr ZoneName kZoneNames[] = {
    {"MEZ", false}, {"MESZ", true}, {"CET", false}, {"CEST", true}, {"WET", false},
    {"WEST", true}, {"GMT", false}, {"BST", true},  {"EET", false}, {"EEST", true},
    {"OEZ", false}, {"OESZ", true}, {"WEZ", false}, {"WESZ", true},
};

// Columns are counted from 1, as the centres count them.
class Columns {
  public:
    explicit Columns(const char* line) : line(line) {}
    char At(int column) const { return line[column - 1]; }
    bool Digits(int first, int last) const {
        for (int c = first; c <= last; ++c)
            if (At(c) < '0' || At(c) > '9') return false;
        return true;
    }
    long Number(int first, int last) const {
        long value = 0;
        for (int c = first; c <= last; ++c) value = value * 10 + (At(c) - '0');
        return value;
    }

  private:
    const char* line;
};

bool Printable(char c) {
    return c >= ' ' && c < 0x7F;
}

// The name in columns 21 to 25: letters, then blanks to the end.
const ZoneName* NameOf(const Columns& line) {
    char name[6] = {};
    int n = 0;
    for (int c = 21; c <= 25 && line.At(c) != ' '; ++c) {
        if (line.At(c) < 'A' || line.At(c) > 'Z') return nullptr;
        name[n++] = line.At(c);
    }
    for (int c = 21 + n; c <= 25; ++c)
        if (line.At(c) != ' ') return nullptr;
    for (const ZoneName& z : kZoneNames)
        if (std::strcmp(z.name, name) == 0) return &z;
    return nullptr;
}

bool SameDate(const CivilDate& a, long long year, long month, long day) {
    return a.year == year && a.month == month && a.day == day;
}

// Local time less universal time, in minutes, from the two dates and times; false when the
// local date is not the UTC date or a day either side of it.
bool LocalLessUtc(const Columns& line, long dayNumber, long& minutes) {
    long localMinute = line.Number(12, 13) * 60 + line.Number(15, 16);
    long utcMinute = line.Number(46, 47) * 60 + line.Number(48, 49);
    for (int days = -1; days <= 1; ++days) {
        if (SameDate(CivilDateOfDayNumber(dayNumber + days), line.Number(1, 4), line.Number(6, 7),
                     line.Number(9, 10))) {
            minutes = days * 1440 + localMinute - utcMinute;
            return true;
        }
    }
    return false;
}

}  // namespace

bool HasEuropeanShape(const char* line, std::size_t length) {
    if (length < 11) return false;
    Columns c(line);
    return c.Digits(1, 4) && c.At(5) == '-' && c.Digits(6, 7) && c.At(8) == '-' &&
           c.Digits(9, 10) && c.At(11) == ' ';
}

bool DecodeEuropeanLine(const char* text, std::size_t length, ServiceTime& time, Long& dayNumber) {
    if (length != kEuropeanLineLength || !HasEuropeanShape(text, length)) return false;
    Columns line(text);
    const char marker = line.At(78);
    if (marker != '*' && marker != '#') return false;
    // The fixed characters, and digits where digits belong.
    const char pass = line.At(14);  // A and B tell the two passes of the hour counted twice
    if (pass != ':' && pass != 'A' && pass != 'B') return false;
    if (!line.Digits(12, 13) || !line.Digits(15, 16) || line.At(17) != ':' ||
        !line.Digits(18, 19) || line.At(20) != ' ' || !line.Digits(26, 54) ||
        (line.At(55) != '+' && line.At(55) != '-') || !line.Digits(56, 56) || !line.Digits(58, 62))
        return false;
    for (int c = 63; c <= 77; ++c)
        if (!Printable(line.At(c))) return false;
    const ZoneName* name = NameOf(line);
    if (name == nullptr) return false;

    const long year = line.Number(38, 41), month = line.Number(42, 43), day = line.Number(44, 45);
    const long hour = line.Number(46, 47), minute = line.Number(48, 49);
    const long second = line.Number(18, 19);
    const long mjd = line.Number(50, 54);
    const long weekday = line.Number(26, 26);
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return false;
    if (line.Number(12, 13) > 23 || line.Number(15, 16) > 59 || weekday < 1 || weekday > 7)
        return false;
    // The MJD names the UTC date, which it also proves a real one.
    if (!SameDate(CivilDateOfDayNumber(mjd), year, month, day)) return false;
    // A local time of the same instant lies a whole number of quarter hours away.
    long localLessUtc = 0;
    if (!LocalLessUtc(line, mjd, localLessUtc) || localLessUtc % 15 != 0 ||
        localLessUtc < -14 * 60 || localLessUtc > 14 * 60)
        return false;

    // The coming leap second: its sign and the month at whose end it comes; month 00 when none.
    const char leapSign = line.At(57);
    const long leapMonth = line.Number(58, 59);
    if (leapMonth > 12) return false;
    if (leapMonth == 0 ? leapSign != '+' && leapSign != '-' && leapSign != '0' && leapSign != ' '
                       : leapSign != '+' && leapSign != '-')
        return false;
    // Counted only in the month it names: the field may name a month to come.
    const int leap = leapMonth == month ? (leapSign == '+' ? 1 : 2) : 0;
    // Second 60 is the inserted one: the month's last minute, with an insertion announced.
    const bool lastMinute = hour == 23 && minute == 59 && CivilDateOfDayNumber(mjd + 1).day == 1;
    if (second == 60 && !(lastMinute && leap == 1)) return false;

    time.year = year;
    time.month = static_cast<int>(month);
    time.day = static_cast<int>(day);
    time.hour = static_cast<int>(hour);
    time.minute = static_cast<int>(minute);
    time.second = static_cast<int>(second);
    time.dst = name->summer;
    time.leap = leap;
    dayNumber = static_cast<Long>(mjd);
    return true;
}

bool EuropeanDelayMs(const char* line, std::size_t length, long& ms) {
    if (length < 62 || !HasEuropeanShape(line, length)) return false;
    Columns c(line);
    if (!c.Digits(60, 62)) return false;
    ms = c.Number(60, 62);
    return true;
}

bool SecondBeginsAfterTheMarker(const CaptureBuffer& capture) {
    std::size_t length = strnlen(capture, kCaptureSize);
    std::size_t start = length;
    while (start > 0 && capture[start - 1] != '\n') --start;
    return HasEuropeanShape(capture + start, length - start);
}
