// The European line decoded from its columns: the published examples, the hour counted twice,
// each leap field, lines a character short or long, garbled fields, and dates on which local
// time and UTC differ; then the same lines through the decoding and report, beside NIST's.
#include "teletick/program/european_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "teletick/program/call_summary.h"
#include "teletick/program/correction.h"
#include "tests/teletick/program/line_maker.h"
#include "tests/teletick/program/test_support.h"

using teletick_test::Capture;
using teletick_test::EuropeanFields;
using teletick_test::EuropeanLine;
using teletick_test::ResetClock;
using teletick_test::ScopedTz;
using teletick_test::WithColumn;

namespace {

// The Italian centre's published sequence of its code (local time in Italy, CET).
const char* const kPublished[] = {
    "1996-01-08 12:43:00 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
    "1996-01-08 12:43:01 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
    "1996-01-08 12:43:02 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
    "1996-01-08 12:43:03 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
    "1996-01-08 12:43:04 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
    "1996-01-08 12:43:05 CET  10200803310219960108114350090+5+00070 CTD IEN TORINO*",
};

struct Decoded {
    bool usable = false;
    ServiceTime time;
    long dayNumber = 0;
};

// The line as the capture hands it over, decoded as the program decodes any line.
Decoded Decode(const std::string& line) {
    const std::string text = "\r\n" + line;
    Capture capture(text);
    TimeCode code(capture.buffer);
    Decoded d;
    d.usable = code.Decode(d.time);
    d.dayNumber = code.DayNumber();
    return d;
}

TEST(EuropeanCode, ThePublishedExamples) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kPublished[i]);
        ASSERT_EQ(std::string(kPublished[i]).size(), kEuropeanLineLength);
        Decoded d = Decode(kPublished[i]);
        ASSERT_TRUE(d.usable);
        // From the UTC fields: an hour behind the local time the line begins with.
        EXPECT_EQ(d.time.year, 1996);
        EXPECT_EQ(d.time.month, 1);
        EXPECT_EQ(d.time.day, 8);
        EXPECT_EQ(d.time.hour, 11);
        EXPECT_EQ(d.time.minute, 43);
        EXPECT_EQ(d.time.second, i);
        EXPECT_FALSE(d.time.dst);
        EXPECT_EQ(d.time.leap, 0);
        EXPECT_EQ(d.dayNumber, 50090);
        long ms = 0;
        ASSERT_TRUE(EuropeanDelayMs(kPublished[i], kEuropeanLineLength, ms));
        EXPECT_EQ(ms, 70);
    }
}

// A NIST line never has the European shape, and goes on being read by its numbers.
TEST(EuropeanCode, TheLinesShapeTellsTheServices) {
    const std::string nist = "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #";
    EXPECT_FALSE(HasEuropeanShape(nist.c_str(), nist.size()));
    EXPECT_TRUE(HasEuropeanShape(kPublished[0], kEuropeanLineLength));
    const std::string nistText = "\r\n" + nist;
    const std::string europeanText = std::string("\r\n") + kPublished[0];
    Capture nistCapture(nistText), europeanCapture(europeanText);
    EXPECT_FALSE(SecondBeginsAfterTheMarker(nistCapture.buffer));
    EXPECT_TRUE(SecondBeginsAfterTheMarker(europeanCapture.buffer));
    Decoded d = Decode(nist);
    ASSERT_TRUE(d.usable);
    EXPECT_EQ(d.time.hour, 17);
    EXPECT_TRUE(d.time.dst);
}

struct Case {
    const char* name;
    std::string line;
    bool usable;
    // Expected when usable: the UTC date and time, daylight saving, the leap warning.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool dst = false;
    int leap = 0;
};

void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        Decoded d = Decode(c.line);
        ASSERT_EQ(d.usable, c.usable);
        if (!c.usable) continue;
        EXPECT_EQ(d.time.year, c.year);
        EXPECT_EQ(d.time.month, c.month);
        EXPECT_EQ(d.time.day, c.day);
        EXPECT_EQ(d.time.hour, c.hour);
        EXPECT_EQ(d.time.minute, c.minute);
        EXPECT_EQ(d.time.second, c.second);
        EXPECT_EQ(d.time.dst, c.dst);
        EXPECT_EQ(d.time.leap, c.leap);
    }
}

EuropeanFields Utc(int year, int month, int day, int hour, int minute, int second) {
    EuropeanFields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    return f;
}

EuropeanFields Standard(EuropeanFields f) {
    f.localLessUtcMinutes = 60;
    f.name = "MEZ";
    return f;
}

EuropeanFields Pass(EuropeanFields f, char pass) {
    f.pass = pass;
    return f;
}

TEST(EuropeanCode, TheHourCountedTwiceAndTheLocalTimesName) {
    // 2027-10-31: 03:00 MESZ becomes 02:00 MEZ at 01:00 UTC; 02:30 comes twice.
    const EuropeanFields first = Pass(Utc(2027, 10, 31, 0, 30, 0), 'A');
    const EuropeanFields second = Pass(Standard(Utc(2027, 10, 31, 1, 30, 0)), 'B');
    EuropeanFields cest = Utc(2027, 7, 7, 12, 30, 15);
    cest.name = "CEST";
    EuropeanFields gmt = Utc(2027, 1, 7, 12, 30, 15);
    gmt.localLessUtcMinutes = 0;
    gmt.name = "GMT";
    EuropeanFields unknown = Utc(2027, 7, 7, 12, 30, 15);
    unknown.name = "MEQZ";
    EuropeanFields padded = Standard(Utc(2027, 1, 7, 12, 30, 15));
    ExpectCases({
        {"first pass", EuropeanLine(first), true, 2027, 10, 31, 0, 30, 0, true, 0},
        {"second pass", EuropeanLine(second), true, 2027, 10, 31, 1, 30, 0, false, 0},
        {"no pass letter", EuropeanLine(Pass(first, ':')), true, 2027, 10, 31, 0, 30, 0, true, 0},
        {"a pass letter garbled", EuropeanLine(Pass(first, 'C')), false},
        {"CEST", EuropeanLine(cest), true, 2027, 7, 7, 12, 30, 15, true, 0},
        {"GMT", EuropeanLine(gmt), true, 2027, 1, 7, 12, 30, 15, false, 0},
        {"a name no centre gives", EuropeanLine(unknown), false},
        {"a name that does not end in blanks", WithColumn(EuropeanLine(padded), 25, 'Z'), false},
        {"a letter after a blank", WithColumn(EuropeanLine(padded), 24, 'Z'), false},
    });
}

EuropeanFields Leap(EuropeanFields f, const char* leap) {
    f.leap = leap;
    return f;
}

// Counted only in the month it names; second 60 only where a second is inserted.
TEST(EuropeanCode, EachLeapField) {
    const EuropeanFields june30 = Utc(2027, 6, 30, 23, 59, 59);
    const EuropeanFields may31 = Utc(2027, 5, 31, 23, 59, 59);
    const EuropeanFields leapSecond = Utc(2027, 6, 30, 23, 59, 60);
    ExpectCases({
        {"none", EuropeanLine(Leap(june30, "+00")), true, 2027, 6, 30, 23, 59, 59, true, 0},
        {"none, no sign", EuropeanLine(Leap(june30, "000")), true, 2027, 6, 30, 23, 59, 59, true,
         0},
        {"none, a blank", EuropeanLine(Leap(june30, " 00")), true, 2027, 6, 30, 23, 59, 59, true,
         0},
        {"inserted this month", EuropeanLine(Leap(june30, "+06")), true, 2027, 6, 30, 23, 59, 59,
         true, 1},
        {"deleted this month", EuropeanLine(Leap(june30, "-06")), true, 2027, 6, 30, 23, 59, 59,
         true, 2},
        {"inserted next month", EuropeanLine(Leap(may31, "+06")), true, 2027, 5, 31, 23, 59, 59,
         true, 0},
        {"deleted next month", EuropeanLine(Leap(may31, "-06")), true, 2027, 5, 31, 23, 59, 59,
         true, 0},
        {"the inserted second", EuropeanLine(Leap(leapSecond, "+06")), true, 2027, 6, 30, 23, 59,
         60, true, 1},
        {"second 60 without an insertion", EuropeanLine(Leap(leapSecond, "+00")), false},
        {"second 60 with a deletion", EuropeanLine(Leap(leapSecond, "-06")), false},
        {"second 60 before the month's end",
         EuropeanLine(Leap(Utc(2027, 6, 29, 23, 59, 60), "+06")), false},
        {"a month that is none", EuropeanLine(Leap(june30, "+13")), false},
        {"a month without a sign", EuropeanLine(Leap(june30, "006")), false},
        {"a sign garbled", EuropeanLine(Leap(june30, "*06")), false},
        {"a digit garbled", EuropeanLine(Leap(june30, "+0J")), false},
    });
}

TEST(EuropeanCode, ALineACharacterShortOrLong) {
    const std::string whole = EuropeanLine(Utc(2027, 7, 7, 12, 30, 15));
    ASSERT_EQ(whole.size(), kEuropeanLineLength);
    ExpectCases({
        {"whole", whole, true, 2027, 7, 7, 12, 30, 15, true, 0},
        {"a text character lost", whole.substr(0, 70) + whole.substr(71), false},
        {"a text character more", whole.substr(0, 70) + "X" + whole.substr(70), false},
        {"the marker lost", whole.substr(0, 77), false},
        {"no marker at the end", WithColumn(whole, 78, 'E'), false},
    });
    // A marker at column 78 of a text that is longer or shorter is no line either.
    ServiceTime time;
    Long dayNumber = 0;
    const std::string doubled = whole + "#";
    EXPECT_FALSE(DecodeEuropeanLine(doubled.c_str(), doubled.size(), time, dayNumber));
    EXPECT_FALSE(DecodeEuropeanLine(whole.c_str(), whole.size() - 1, time, dayNumber));
    EXPECT_TRUE(DecodeEuropeanLine(whole.c_str(), whole.size(), time, dayNumber));
}

// Digits where digits belong; a garbled digit that is still a digit shows in the MJD or the
// local time, which must agree with the UTC fields.
TEST(EuropeanCode, AGarbledUtcField) {
    const std::string whole = EuropeanLine(Utc(2027, 7, 7, 12, 30, 15));
    ExpectCases({
        {"UTC year not a digit", WithColumn(whole, 40, 'Z'), false},
        {"UTC month not a digit", WithColumn(whole, 43, 'w'), false},
        {"UTC day not a digit", WithColumn(whole, 45, ' '), false},
        {"UTC hour not a digit", WithColumn(whole, 46, '!'), false},
        {"UTC minute not a digit", WithColumn(whole, 49, '0' + 0x40), false},
        // Minus thirty minutes, as a minus sign reads: the local time would still agree.
        {"UTC minute garbled into a sign", WithColumn(whole, 48, '-'), false},
        {"UTC year another digit", WithColumn(whole, 41, '8'), false},
        {"UTC day another digit", WithColumn(whole, 45, '8'), false},
        {"UTC month out of range", WithColumn(WithColumn(whole, 42, '1'), 43, '3'), false},
        {"UTC minute another digit", WithColumn(whole, 49, '1'), false},
        {"MJD another digit", WithColumn(whole, 54, whole[53] == '9' ? '8' : '9'), false},
        {"the second not a digit", WithColumn(whole, 19, 'S'), false},
        {"a local digit garbled", WithColumn(whole, 16, 'O'), false},
        // Read as a digit, '/' would make the local hour 09: three whole hours from UTC.
        {"a local hour garbled", WithColumn(whole, 13, '/'), false},
        {"a fixed character garbled", WithColumn(whole, 17, ';'), false},
        {"DUT1 sign garbled", WithColumn(whole, 55, 'k'), false},
        {"a control character in the text", WithColumn(whole, 70, '\x07'), false},
    });
}

// The UTC fields name the instant, however far the local date has run ahead of them.
TEST(EuropeanCode, AMonthChangeInLocalTimeButNotInUtc) {
    ExpectCases({
        {"April in Berlin, March in UTC", EuropeanLine(Utc(2027, 3, 31, 23, 30, 0)), true, 2027, 3,
         31, 23, 30, 0, true, 0},
        {"a new year in Berlin, the old one in UTC",
         EuropeanLine(Standard(Utc(2026, 12, 31, 23, 30, 0))), true, 2026, 12, 31, 23, 30, 0, false,
         0},
        {"the last day of February", EuropeanLine(Standard(Utc(2028, 2, 29, 23, 59, 59))), true,
         2028, 2, 29, 23, 59, 59, false, 0},
    });
    const std::string april = EuropeanLine(Utc(2027, 3, 31, 23, 30, 0));
    EXPECT_EQ(april.substr(0, 19), "2027-04-01 01:30:00");
}

// Local time and UTC a whole number of quarter hours apart, the local date beside the UTC one.
TEST(EuropeanCode, TheLocalTimeMustBeTheSameInstant) {
    EuropeanFields quarter = Utc(2027, 7, 7, 12, 30, 15);
    quarter.localLessUtcMinutes = 345;  // Kathmandu's 05:45
    EuropeanFields sevenMinutes = quarter;
    sevenMinutes.localLessUtcMinutes = 67;
    EuropeanFields twoDays = quarter;
    twoDays.localLessUtcMinutes = 2 * 1440;
    ExpectCases({
        {"a quarter-hour zone", EuropeanLine(quarter), true, 2027, 7, 7, 12, 30, 15, true, 0},
        {"seven minutes off", EuropeanLine(sevenMinutes), false},
        {"two days off", EuropeanLine(twoDays), false},
    });
}

// ---- through the decoding and report ----------------------------------------------------

struct Outcome {
    int code;
    std::string out, err;
};

Outcome Report(const std::string& text, const Settings& settings, const std::string* before) {
    Capture capture(text);
    Capture lineBefore(before ? *before : "");
    Log log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code =
        DecodeAndReport(capture.buffer, settings, log, before ? &lineBefore.buffer : nullptr);
    std::fflush(stdout);
    return {code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

std::string NewSetting(const std::string& out) {
    auto at = out.find("\nSystem clock ");
    return at == std::string::npos ? "" : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

class EuropeanReport : public testing::Test {
  protected:
    void SetUp() override { ResetClock(); }
    void TearDown() override { ResetClock(); }
};

// The local time's name plays the part of NIST's daylight-saving indicator: -T, -D and -Z
// mean the same for both services.
TEST_F(EuropeanReport, SettingsMeanTheSameForBothServices) {
    struct Each {
        const char* tz;
        std::vector<const char*> args;
        EuropeanFields line;
        const char* shown;
    } cases[] = {
        {"CET-1CEST", {"-T-1", "-DY"}, Utc(2027, 7, 7, 12, 30, 15), "Wed 07-07-2027  02:30:15 PM"},
        {"CET-1CEST", {"-T-1", "-DN"}, Utc(2027, 7, 7, 12, 30, 15), "Wed 07-07-2027  01:30:15 PM"},
        {"CET-1CEST",
         {"-T-1", "-DY"},
         Standard(Utc(2027, 1, 7, 12, 30, 15)),
         "Thu 01-07-2027  01:30:15 PM"},
        {"Europe/Berlin", {"-Z"}, Utc(2027, 3, 31, 23, 30, 0), "Thu 04-01-2027  01:30:00 AM"},
        {"America/Denver", {"-Z"}, Utc(2027, 3, 31, 23, 30, 0), "Wed 03-31-2027  05:30:00 PM"},
        {"UTC0", {"-Z"}, Utc(2027, 7, 7, 12, 30, 15), "Wed 07-07-2027  12:30:15 PM"},
        {"MST7MDT", {"-T7", "-DY"}, Utc(2027, 7, 7, 12, 30, 15), "Wed 07-07-2027  06:30:15 AM"},
    };
    for (const Each& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + EuropeanLine(c.line));
        ScopedTz tz(c.tz);
        Settings s;
        s.setClock = false;
        std::vector<char*> argv = {const_cast<char*>("teletick")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), s),
                  CommandLine::kRun);
        Outcome run = Report("\r\n" + EuropeanLine(c.line), s, nullptr);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(NewSetting(run.out),
                  std::string("System clock would have been set to          ") + c.shown);
    }
}

TEST_F(EuropeanReport, ShortLinesTheLineBeforeAndGarbledLinesSetNothing) {
    ScopedTz tz("UTC0");
    Settings s;
    s.zoneHours = 0;
    const std::string line = EuropeanLine(Utc(2027, 7, 7, 12, 30, 15));
    const std::string before = EuropeanLine(Utc(2027, 7, 7, 12, 30, 14));
    // An hour garbled into another digit moves the local time by the same hour: only the line
    // before tells.
    const std::string hourGarbled = WithColumn(WithColumn(line, 47, '3'), 13, '5');
    const std::string noTimeCode = "TimeCode::Decode : no usable time code in the captured line \n";
    const std::string disagrees =
        "TimeCode::Decode : the captured line disagrees with the line before it \n";
    struct Each {
        const char* name;
        std::string text;
        const std::string* before;
        int code;
        std::string err;
    } cases[] = {
        {"whole", line, &before, 0, ""},
        {"the line before a second later", line, &line, 1, disagrees},
        {"an hour garbled", hourGarbled, &before, 1, disagrees},
        {"an hour garbled, no line before", hourGarbled, nullptr, 0, ""},
        {"a character short", line.substr(0, 70) + line.substr(71), &before, 1, noTimeCode},
        {"a character long", line.substr(0, 70) + "X" + line.substr(70), &before, 1, noTimeCode},
        {"ended on its length, no marker", line.substr(0, 77) + "\r\n" + line.substr(0, 20),
         &before, 1, noTimeCode},
    };
    for (const Each& c : cases) {
        SCOPED_TRACE(c.name);
        ResetClock();
        Outcome run = Report("\r\n" + c.text, s, c.before);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(std::filesystem::exists(teletick_test::ClockFile()), c.code == 0);
    }
}

// The journal's line delay is the delay the centre allows for, in whole ms.
TEST(EuropeanCode, TheJournalsLineDelay) {
    EuropeanFields f = Utc(2027, 7, 7, 12, 30, 15);
    f.delayMs = 37;
    const std::string text = "\r\n" + EuropeanLine(f);
    Capture capture(text);
    long tenths = 0;
    ASSERT_TRUE(LineDelayTenths(capture.buffer, tenths));
    EXPECT_EQ(tenths, 370);
}

}  // namespace
