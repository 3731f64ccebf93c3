#include "sim/time_code.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

std::int64_t Unix(int y, int m, int d, int hh, int mm, int ss) {
    return DaysFromCivil({y, m, d}) * 86400 + hh * 3600 + mm * 60 + ss;
}

TEST(TimeCode, LineIsFiftyCharactersInTheServiceFormat) {
    TimeCodeFields f;
    f.dut1Tenths = 1;
    std::string line = TimeCodeLine(Unix(2026, 12, 22, 1, 39, 15), f);
    EXPECT_EQ(line, "61396 26-12-22 01:39:15 00 0 +.1 045.0 UTC(NIST) *");
    EXPECT_EQ(line.size(), 50u);
}

TEST(TimeCode, FieldsOverrideTheDate) {
    TimeCodeFields f;
    f.dst = 7;
    f.leap = 2;
    f.dut1Tenths = -8;
    f.msAdvance = 20.3;
    f.marker = '#';
    EXPECT_EQ(TimeCodeLine(Unix(1999, 12, 31, 23, 59, 59), f),
              "51543 99-12-31 23:59:59 07 2 -.8 020.3 UTC(NIST) #");
}

TEST(TimeCode, ModifiedJulianDays) {
    struct Case {
        CivilDate date;
        std::int64_t mjd;
    } cases[] = {
        {{1858, 11, 17}, 0},    {{1970, 1, 1}, 40587},   {{2000, 1, 1}, 51544},
        {{2000, 2, 29}, 51603}, {{2026, 12, 22}, 61396},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModifiedJulianDay(DaysFromCivil(c.date)), c.mjd) << c.date.year;
        CivilDate back = CivilFromDays(DaysFromCivil(c.date));
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
    }
}

// 2025 changes on March 9 and November 2, 2026 on March 8 and November 1.
TEST(TimeCode, DaylightSavingCodeAroundBothChanges) {
    struct Case {
        int y, m, d, tt;
    } cases[] = {
        {2025, 1, 15, 0},   {2025, 2, 28, 0},  {2025, 3, 1, 59},  {2025, 3, 8, 52},
        {2025, 3, 9, 51},   {2025, 3, 10, 50}, {2025, 3, 31, 50}, {2025, 7, 4, 50},
        {2025, 10, 31, 50}, {2025, 11, 1, 2},  {2025, 11, 2, 1},  {2025, 11, 3, 0},
        {2025, 12, 31, 0},  {2026, 3, 1, 58},  {2026, 3, 8, 51},  {2026, 3, 9, 50},
        {2026, 11, 1, 1},   {2026, 11, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DstCode({c.y, c.m, c.d}), c.tt) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(DstStartDay(2024), 10);
    EXPECT_EQ(DstEndDay(2024), 3);
}

}  // namespace
}  // namespace sim
