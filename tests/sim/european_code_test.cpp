// The far end's European line: its columns, true UTC and local fields from the centre's zone
// rules (held against the host's zone database), the next change, the week, the day of the
// year and the MJD computed.
#include "sim/european_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "sim/centre_zone.h"
#include "sim/time_code.h"

namespace sim {
namespace {

std::int64_t At(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil({year, month, day}) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string LineAt(std::int64_t second, const std::string& zone = "", double advance = 20.0,
                   char marker = '#') {
    Options o;
    o.service = Service::kEuropean;
    o.zone = zone;
    return EuropeanCode(o).Line(second, advance, marker);
}

// Columns counted from 1, as the centres count them.
std::string Columns(const std::string& line, int first, int last) {
    return line.substr(static_cast<std::size_t>(first - 1),
                       static_cast<std::size_t>(last - first + 1));
}

TEST(EuropeanLine, ColumnsOfALine) {
    const std::string line = LineAt(At(2027, 7, 7, 12, 30, 15), "", 20.4);
    ASSERT_EQ(line.size(), 78u) << line;
    EXPECT_EQ(Columns(line, 1, 19), "2027-07-07 14:30:15");
    EXPECT_EQ(Columns(line, 20, 25), " MESZ ");
    EXPECT_EQ(Columns(line, 26, 26), "3") << "a Wednesday";
    EXPECT_EQ(Columns(line, 27, 28), "27");
    EXPECT_EQ(Columns(line, 29, 31), "188");
    EXPECT_EQ(Columns(line, 32, 37), "103103") << "summer time ends 2027-10-31 at 03:00 MESZ";
    EXPECT_EQ(Columns(line, 38, 49), "202707071230");
    EXPECT_EQ(Columns(line, 50, 54), "61593");
    EXPECT_EQ(Columns(line, 55, 56), "+0");
    EXPECT_EQ(Columns(line, 57, 59), "+00");
    EXPECT_EQ(Columns(line, 60, 62), "020");
    EXPECT_EQ(line.back(), '#');
}

TEST(EuropeanLine, AroundTheChangesAndTheYearsEnd) {
    struct Case {
        std::int64_t second;
        const char* zone;
        const char* local;   // columns 1 to 25
        const char* fields;  // columns 26 to 37: weekday, week, day of the year, next change
    } cases[] = {
        {At(2027, 3, 28, 0, 59, 59), "", "2027-03-28 01:59:59 MEZ  ", "712087032802"},
        {At(2027, 3, 28, 1, 0, 0), "", "2027-03-28 03:00:00 MESZ ", "712087103103"},
        {At(2027, 10, 31, 0, 30, 0), "", "2027-10-31 02A30:00 MESZ ", "743304103103"},
        {At(2027, 10, 31, 1, 30, 0), "", "2027-10-31 02B30:00 MEZ  ", "743304032602"},
        {At(2027, 10, 31, 2, 30, 0), "", "2027-10-31 03:30:00 MEZ  ", "743304032602"},
        {At(2026, 12, 31, 23, 30, 0), "", "2027-01-01 00:30:00 MEZ  ", "553001032802"},
        {At(2027, 3, 28, 1, 0, 0), "Europe/London", "2027-03-28 02:00:00 BST  ", "712087103102"},
        {At(2027, 1, 7, 12, 0, 0), "Europe/Rome", "2027-01-07 13:00:00 CET  ", "401007032802"},
        {At(2027, 1, 7, 12, 0, 0), "Europe/Bucharest", "2027-01-07 14:00:00 EET  ", "401007032803"},
    };
    for (const Case& c : cases) {
        const std::string line = LineAt(c.second, c.zone);
        SCOPED_TRACE(line);
        EXPECT_EQ(Columns(line, 1, 25), c.local);
        EXPECT_EQ(Columns(line, 26, 37), c.fields);
    }
}

class ScopedTz {
  public:
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

// Every six hours and a minute for three years, and each second around every change: the local
// fields, the name, the week and the day of the year as the zone database has them, the UTC
// fields and the MJD as the calendar has them.
TEST(EuropeanLine, FieldsAgreeWithTheZoneDatabase) {
    for (const char* zone : {"Europe/Berlin", "Europe/London", "Europe/Bucharest"}) {
        ScopedTz tz(zone);
        const CentreZone* centre = FindCentreZone(zone);
        ASSERT_NE(centre, nullptr);
        std::vector<std::int64_t> seconds;
        for (std::int64_t s = At(2026, 1, 1, 0, 0, 0); s < At(2029, 1, 1, 0, 0, 0);
             s += 6 * 3600 + 61)
            seconds.push_back(s);
        for (int year = 2026; year <= 2028; ++year)
            for (std::int64_t change : {SummerStarts(year), SummerEnds(year)})
                for (std::int64_t s = change - 2; s <= change + 1; ++s) seconds.push_back(s);
        for (std::int64_t s : seconds) {
            const std::string line = LineAt(s, zone);
            SCOPED_TRACE(std::string(zone) + " " + line);
            ASSERT_EQ(line.size(), 78u);
            std::time_t t = static_cast<std::time_t>(s);
            std::tm local{}, utc{};
            localtime_r(&t, &local);
            gmtime_r(&t, &utc);
            char expect[64];
            std::strftime(expect, sizeof expect, "%Y-%m-%d %H:%M:%S", &local);
            std::string wanted = expect;
            if (line[13] != ':') wanted[13] = line[13];  // the pass letter, tested above
            EXPECT_EQ(Columns(line, 1, 19), wanted);
            const std::string name = local.tm_isdst ? centre->summerName : centre->standardName;
            EXPECT_EQ(Columns(line, 21, 25), (name + "     ").substr(0, 5));
            std::strftime(expect, sizeof expect, "%u%V%j", &local);
            EXPECT_EQ(Columns(line, 26, 31), expect);
            std::strftime(expect, sizeof expect, "%Y%m%d%H%M", &utc);
            EXPECT_EQ(Columns(line, 38, 49), expect);
            EXPECT_EQ(std::atoll(Columns(line, 50, 54).c_str()), s / 86400 + 40587);
        }
    }
}

TEST(EuropeanLine, DutOneLeapDelayTextAndMarker) {
    struct Case {
        int dut1Tenths, leap;
        double advance;
        char marker;
        const char* fields;  // columns 55 to 62
    } cases[] = {
        {3, -1, 70.0, '*', "+3+00070"},
        {-5, 0, 20.4, '#', "-5+00020"},
        {0, 1, 20.5, '#', "+0+07021"},
        {9, 2, 999.7, '#', "+9-07999"},
    };
    for (const Case& c : cases) {
        Options o;
        o.service = Service::kEuropean;
        o.dut1Tenths = c.dut1Tenths;
        o.leap = c.leap;
        const std::string line =
            EuropeanCode(o).Line(At(2027, 7, 7, 12, 30, 15), c.advance, c.marker);
        EXPECT_EQ(Columns(line, 55, 62), c.fields) << line;
        EXPECT_EQ(line.back(), c.marker);
    }
    // The text comes fourteen characters a second, each segment numbered.
    const std::string even = LineAt(At(2027, 7, 7, 12, 30, 14)),
                      odd = LineAt(At(2027, 7, 7, 12, 30, 15));
    EXPECT_EQ(Columns(even, 63, 77), "1SIMULATED LINE");
    EXPECT_EQ(Columns(odd, 63, 63), "2");
}

}  // namespace
}  // namespace sim
