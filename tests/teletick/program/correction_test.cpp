/*
 * Feeds captured time-code lines to DecodeAndReport and pairs of clock stamps to ReportCorrection,
 * then compares the exit code, the screen text, the log and the clock with what is expected. A
 * test picks a zone with ScopedTz, fills a Settings, and passes text through DecodeCapture or,
 * when the preceding line matters, DecodeAfter; both return an Outcome. The test clock is shared
 * state: setting it leaves the file that ClockFile() names, so that file's presence tells whether
 * a run set anything. CorrectionTest therefore resets the clock around a test, and loops that
 * check the file in every pass reset it in every pass too. The ReportTest cases hand over both
 * stamps themselves and need no such reset.
 */
#include "teletick/program/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/teletick/program/line_maker.h"
#include "tests/teletick/program/test_support.h"

using teletick_test::Capture;
using teletick_test::ClockOffset;
using teletick_test::ReadFile;
using teletick_test::ResetClock;
using teletick_test::ScopedTz;
using teletick_test::TempDir;
using teletick_test::TimeCodeLine;

namespace {

// A complete line that decodes without trouble, so a test using it can put a failure down to its
// zone or its clock.
constexpr const char kExample[] = "\r\n48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #";

// Filled by position in DecodeCapture and DecodeAfter, so the order code, out, err must stay as it
// is.
struct Outcome {
    int code;
    std::string out, err;
};

// Both streams are redirected before the call and read back after it, so a test can compare an
// exact message and also prove that a stream stayed empty.
Outcome DecodeCapture(const std::string& text, const Settings& settings, Log& log) {
    Capture capture(text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = DecodeAndReport(capture.buffer, settings, log);
    // Pushes text still held by stdio into the capture before it is read back.
    std::fflush(stdout);
    Outcome run{code, testing::internal::GetCapturedStdout(),
                testing::internal::GetCapturedStderr()};
    return run;
}

// The second report line, as the screen shows it.
std::string NewSetting(const std::string& out) {
    // The leading newline and capital S keep "Previous system clock" and "Computer system clock"
    // from matching. With that newline at 50 and the next at 120, the result is the 69 characters
    // from 51. If no newline follows, the length is huge and substr stops at the end of the text;
    // without a match the result is empty, which fails the comparison.
    auto at = out.find("\nSystem clock ");
    return at == std::string::npos ? "" : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// Clearing the clock on both sides of a test keeps a setting left by one from passing as the work
// of the next.
class CorrectionTest : public testing::Test {
  protected:
    void SetUp() override { ResetClock(); }
    void TearDown() override { ResetClock(); }
};

// The hours come from the settings, not from TZ: 17:32:10 less 7 is 10:32:10, and indicator 50
// with useDst adds one hour, giving 11:32:10 even under EST5EDT. Indicators 0 and 51 add nothing
// here. A zone of -1 adds an hour, so 17 + 1 + 1 gives 07:32:10 PM.
TEST_F(CorrectionTest, TheExampleLineUnderZonesAndDaylightSaving) {
    struct Case {
        const char* tz;
        int indicator;
        // Hours west of Greenwich; zones to the east are negative.
        Int zone;
        bool useDst;
        const char* shown;
    } cases[] = {
        {"EST5EDT", 50, 7, true, "Thu 07-04-1991  11:32:10 AM"},
        {"EST5EDT", 50, 7, false, "Thu 07-04-1991  10:32:10 AM"},
        {"EST5EDT", 50, 5, true, "Thu 07-04-1991  01:32:10 PM"},
        // Standard time by the indicator, against the zone's own rule: the fields stand.
        {"EST5EDT", 0, 7, true, "Thu 07-04-1991  10:32:10 AM"},
        {"EST5EDT", 51, 7, true, "Thu 07-04-1991  10:32:10 AM"},
        {"MST7MDT", 50, 7, true, "Thu 07-04-1991  11:32:10 AM"},
        {"UTC0", 0, 0, true, "Thu 07-04-1991  05:32:10 PM"},
        // One hour east of Greenwich.
        {"CET-1CEST", 50, -1, true, "Thu 07-04-1991  07:32:10 PM"},
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.tz);
        Settings s;
        s.zoneHours = c.zone;
        s.useDst = c.useDst;
        // A dry run: the report must say "would have been set" and the clock must stay untouched.
        s.setClock = false;
        Log log;
        std::string line = TimeCodeLine(1991, 7, 4, 17, 32, 10, c.indicator);
        Outcome run = DecodeCapture("\r\n" + line, s, log);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(NewSetting(run.out),
                  std::string("System clock would have been set to          ") + c.shown)
            << c.tz << " " << c.indicator << " " << c.zone;
        EXPECT_EQ(run.err, "");
    }
    // One check after the loop covers all the cases, since nothing in between resets the clock.
    EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile()));
}

// -Z: local time is what TZ's rules make of the service's universal time, on every date,
// whatever the indicator says: the United States' rules are not the zone's. The old way
// (zone hours from TZ, the indicator's hour and the flag handed to mktime) is shown beside.
TEST_F(CorrectionTest, UnderZTheZonesOwnRulesMakeLocalTime) {
    // Berlin shows why the indicator is ignored. On 15 March it says 50, yet Berlin is still on
    // standard time: 17 + 1 is 06:00 PM. On 29 March its summer time has begun: 17 + 2 is 07:00
    // PM. By 30 October it has ended again, with the indicator still at 50. Denver on 8 March is
    // already six hours behind, so 17 - 6 gives 11:00 AM although the indicator is 51.
    struct Case {
        const char* tz;
        int year, month, day, hour, indicator;
        const char* shown;
    } cases[] = {
        // UTC in summer: the indicator says daylight time, the zone has none.
        {"UTC0", 2026, 7, 1, 17, 50, "Wed 07-01-2026  05:00:00 PM"},
        {"Europe/Berlin", 2026, 3, 15, 17, 50, "Sun 03-15-2026  06:00:00 PM"},
        {"Europe/Berlin", 2026, 3, 29, 17, 50, "Sun 03-29-2026  07:00:00 PM"},
        {"Europe/Berlin", 2026, 10, 30, 17, 50, "Fri 10-30-2026  06:00:00 PM"},
        // Denver changes at 09:00 UTC; the indicator changes at the end of the day.
        {"America/Denver", 2026, 3, 8, 17, 51, "Sun 03-08-2026  11:00:00 AM"},
        {"America/Denver", 2026, 11, 1, 17, 1, "Sun 11-01-2026  10:00:00 AM"},
        {"America/Denver", 2026, 12, 26, 2, 0, "Fri 12-25-2026  07:00:00 PM"},
        {"Asia/Kolkata", 2026, 7, 1, 17, 50, "Wed 07-01-2026  10:30:00 PM"},
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.tz);
        Settings s;
        s.setClock = false;
        // The option goes through the real parser, so the test covers what -Z does to the settings
        // as well as the conversion. The array has no closing null; the count of 2 is its bound.
        char* argv[] = {const_cast<char*>("teletick"), const_cast<char*>("-Z")};
        ASSERT_EQ(ParseCommandLine(2, argv, s), CommandLine::kRun);
        Log log;
        std::string line = TimeCodeLine(c.year, c.month, c.day, c.hour, 0, 0, c.indicator);
        Outcome run = DecodeCapture("\r\n" + line, s, log);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(NewSetting(run.out),
                  std::string("System clock would have been set to          ") + c.shown)
            << c.tz << " " << line;
    }
}

// For the first case 2 - 7 + 1 is -4, which must become 08:00 PM on the day before. The last case
// wraps forward: 23 + 3 is 02:00 AM on New Year's Day. The daylight hour in the July cases comes
// from the default of useDst, which is left alone here.
TEST_F(CorrectionTest, HoursWrapIntoThePreviousDayMonthAndYear) {
    ScopedTz tz("EST5EDT");
    struct Case {
        std::string line;
        Int zone;
        const char* shown;
    } cases[] = {
        {TimeCodeLine(1991, 7, 4, 2, 0, 0, 50), 7, "Wed 07-03-1991  08:00:00 PM"},
        {TimeCodeLine(1991, 7, 1, 2, 0, 0, 50), 7, "Sun 06-30-1991  08:00:00 PM"},
        {TimeCodeLine(1992, 1, 1, 2, 0, 0, 0), 7, "Tue 12-31-1991  07:00:00 PM"},
        {TimeCodeLine(2027, 1, 1, 0, 30, 0, 0), 5, "Thu 12-31-2026  07:30:00 PM"},
        {TimeCodeLine(2026, 12, 31, 23, 0, 0, 0), -3, "Fri 01-01-2027  02:00:00 AM"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.zoneHours = c.zone;
        s.setClock = false;
        Log log;
        // The line goes in without the leading CR LF used elsewhere; decoding must not depend on
        // it.
        Outcome run = DecodeCapture(c.line, s, log);
        EXPECT_EQ(NewSetting(run.out),
                  std::string("System clock would have been set to          ") + c.shown)
            << c.line;
    }
}

// The one test that follows a successful setting all the way through: report, log and the
// resulting clock offset. It leaves setClock at its default, which sets the clock.
TEST_F(CorrectionTest, TodaysLineSetsTheClock) {
    ScopedTz tz("UTC0");
    std::time_t then = std::time(nullptr) - 1000;
    std::tm utc;
    gmtime_r(&then, &utc);
    std::string line = TimeCodeLine(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                    utc.tm_min, utc.tm_sec, 0);
    Settings s;
    // Zone 0, TZ UTC0 and indicator 0 together make local time equal UTC, so the expected text can
    // be formatted straight from utc.
    s.zoneHours = 0;
    TempDir dir;
    std::string logPath = dir.File("nist.log");
    Log log;
    log.Open(logPath.c_str());
    Outcome run = DecodeCapture("\r\n" + line, s, log);
    log.Close();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    char shown[64];
    std::strftime(shown, sizeof shown, "%a %m-%d-%Y  %I:%M:%S %p", &utc);
    EXPECT_EQ(NewSetting(run.out),
              std::string("System clock has        been set to          ") + shown);
    // The clock was read just before: about 1000 seconds ahead of the line.
    long long fast = -1;
    ASSERT_EQ(std::sscanf(run.out.c_str() + run.out.find("fast by"), "fast by %lld sec.", &fast), 1)
        << run.out;
    // The difference is 1000 plus the time that passed between taking "then" and reading the
    // clock, hence a range and not one number.
    EXPECT_GE(fast, 995);
    EXPECT_LE(fast, 1010);
    // Negative because a fast clock is moved back.
    EXPECT_NEAR(ClockOffset(), -1000.0, 10.0);
    std::string logged = ReadFile(logPath);
    EXPECT_NE(logged.find(std::string("\nSystem clock set to                ") + shown),
              std::string::npos)
        << logged;
}

// Signed 32-bit seconds run out in January 2038, so a 2040 date shows that the whole path uses
// wider time. 17:00 less 5 is noon.
TEST_F(CorrectionTest, LinesBeyond2038AreNoEdge) {
    ScopedTz tz("EST5EDT");
    Settings s;
    s.zoneHours = 5;
    s.setClock = false;
    Log log;
    Outcome run = DecodeCapture(TimeCodeLine(2040, 1, 1, 17, 0, 0, 0), s, log);
    EXPECT_EQ(
        NewSetting(run.out),
        std::string("System clock would have been set to          Sun 01-01-2040  12:00:00 PM"));
    // Holds as long as the machine running the test has a date before the line's.
    EXPECT_NE(run.out.find("slow by "), std::string::npos) << run.out;
}

TEST_F(CorrectionTest, UnusableLineSetsNothingAndSaysSo) {
    TempDir dir;
    std::string logPath = dir.File("nist.log");
    // In turn: a line cut off before its seconds, a line with its last fields missing, and digits
    // with no layout at all.
    for (const char* text :
         {"\r\n48441 91-07-04 17:32", "\r\n48442 91-07-04 17:32:10 50 0 #", "0123456789"}) {
        Settings s;
        Log log;
        log.Open(logPath.c_str());
        // Leaves the log in the middle of a line, so the message has to start a new one; the
        // expected "X\n" checks that.
        log.Put('X');
        Outcome run = DecodeCapture(text, s, log);
        EXPECT_EQ(run.code, 1) << text;
        EXPECT_EQ(run.out, "") << text;
        // The screen text ends in a blank before the newline and the log text does not; both are
        // compared exactly.
        EXPECT_EQ(run.err, "TimeCode::Decode : no usable time code in the captured line \n");
    }
    // Three copies are expected because reopening the same path adds to the log. No Close is
    // called: the text must be in the file once the Log has gone out of scope.
    EXPECT_EQ(ReadFile(logPath),
              "X\nTimeCode::Decode : no usable time code in the captured line\n"
              "X\nTimeCode::Decode : no usable time code in the captured line\n"
              "X\nTimeCode::Decode : no usable time code in the captured line\n");
    EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile()));
}

// The extreme offset must be refused before the clock is touched. A 32-bit minimum is 2147483648
// hours, roughly 245,000 years.
TEST_F(CorrectionTest, AZoneBeyondAnyRepresentableTimeSetsNothing) {
    Settings s;
    s.zoneHours = std::numeric_limits<Int>::min();
    Log log;
    Outcome run = DecodeCapture(kExample, s, log);
    // The outcome depends on the width of Int, so both widths have their own expectation.
    if (sizeof(Int) > 2) {
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile()));
    } else {
        EXPECT_EQ(run.code, 0);  // 32768 hours is under four years
    }
}

TEST(ReportTest, SlowFastAndCorrectInFull) {
    struct Case {
        // The clock before less the clock after, in seconds: positive is fast, negative is slow,
        // and the report prints the size without a sign. 40000 does not fit in 16 signed bits, nor
        // the last two in 32.
        long long difference;
        const char* line;
    } cases[] = {
        {0, "\nComputer system clock was correct.\n"},
        {-3, "\nComputer system clock was slow by 3 sec.\n"},
        {3, "\nComputer system clock was fast by 3 sec.\n"},
        {-40000, "\nComputer system clock was slow by 40000 sec.\n"},
        {3000000000LL, "\nComputer system clock was fast by 3000000000 sec.\n"},
        {-5000000000LL, "\nComputer system clock was slow by 5000000000 sec.\n"},
    };
    ScopedTz tz("EST5EDT");
    for (const auto& c : cases) {
        TimeStamp after(static_cast<std::time_t>(678641530));  // Thu 07-04-1991 11:32:10 AM
        // The largest negative difference gives -4321358470, a time before 1970, so negative
        // stamps must work too.
        TimeStamp before(static_cast<std::time_t>(678641530 + c.difference));
        TempDir dir;
        std::string screenPath = dir.File("screen"), logPath = dir.File("log");
        std::FILE* screen = std::fopen(screenPath.c_str(), "wb");
        Log log;
        log.Open(logPath.c_str());
        ReportCorrection(before, after, true, log, screen);
        std::fclose(screen);
        log.Close();
        std::string out = ReadFile(screenPath), logged = ReadFile(logPath);
        EXPECT_NE(
            out.find(
                "\nSystem clock has        been set to          Thu 07-04-1991  11:32:10 AM\n"),
            std::string::npos);
        // Comparing the tail proves that the verdict is the last thing written, on the screen and
        // in the log alike.
        EXPECT_EQ(out.substr(out.size() - std::strlen(c.line)), c.line);
        EXPECT_EQ(logged.substr(logged.size() - std::strlen(c.line)), c.line);
    }
}

TEST(ReportTest, ScreenAndLogLinesToTheByte) {
    ScopedTz tz("EST5EDT");
    TimeStamp before(static_cast<std::time_t>(678641533));
    TimeStamp after(static_cast<std::time_t>(678641530));
    TempDir dir;
    std::string screenPath = dir.File("screen"), logPath = dir.File("log");
    // Opening with "wb" empties the screen file in each pass, while the log keeps growing; that is
    // why the screen is checked inside the loop and the log after it.
    for (bool set : {true, false}) {
        std::FILE* screen = std::fopen(screenPath.c_str(), "wb");
        Log log;
        log.Open(logPath.c_str());
        ReportCorrection(before, after, set, log, screen);
        std::fclose(screen);
        // "has" is padded to the ten characters of "would have", so the dates line up whichever
        // wording is used.
        EXPECT_EQ(
            ReadFile(screenPath),
            std::string("\nPrevious system clock setting was            Thu 07-04-1991  11:32:13 AM"
                        "\nSystem clock ") +
                (set ? "has       " : "would have") +
                " been set to          Thu 07-04-1991  11:32:10 AM"
                "\nComputer system clock was fast by 3 sec.\n");
    }
    // The log's lines do not depend on whether the clock was set.
    std::string once =
        "\nPrevious system clock setting was  Thu 07-04-1991  11:32:13 AM"
        "\nSystem clock set to                Thu 07-04-1991  11:32:10 AM"
        "\nComputer system clock was fast by 3 sec.\n";
    EXPECT_EQ(ReadFile(logPath), once + once);
}

TEST(ReportTest, NoLogMeansOnlyTheScreen) {
    TimeStamp before(static_cast<std::time_t>(1000)), after(static_cast<std::time_t>(1000));
    TempDir dir;
    std::string screenPath = dir.File("screen");
    std::FILE* screen = std::fopen(screenPath.c_str(), "wb");
    // Never opened: the report must accept such a Log and still write the screen lines.
    Log log;
    ReportCorrection(before, after, false, log, screen);
    std::fclose(screen);
    EXPECT_NE(ReadFile(screenPath).find("was correct."), std::string::npos);
}

}  // namespace

namespace {

// Like DecodeCapture, but also passes the line received before the captured one, which
// DecodeAndReport checks it against.
Outcome DecodeAfter(const std::string& text, const std::string& before, const Settings& settings,
                    Log& log) {
    // Both captures live until the function returns, so the pointer to the second buffer stays
    // valid throughout the call.
    Capture capture(text), lineBefore(before);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = DecodeAndReport(capture.buffer, settings, log, &lineBefore.buffer);
    std::fflush(stdout);
    Outcome run{code, testing::internal::GetCapturedStdout(),
                testing::internal::GetCapturedStderr()};
    return run;
}

constexpr const char kDisagrees[] =
    "TimeCode::Decode : the captured line disagrees with the line before it \n";

// One garbled digit passes every check of a single line; the line before it, one second
// earlier, catches it, with a message of its own.
TEST_F(CorrectionTest, TheLineBeforeMustBeOneSecondEarlier) {
    ScopedTz tz("UTC0");
    Settings s;
    s.zoneHours = 0;
    const std::string line = "\r\n" + TimeCodeLine(2026, 12, 22, 12, 7, 50, 0);
    // Against 12:07:50, a line before at :49 passes; :48 is two seconds back, :51 is ahead, and
    // :49 of the day before is a day off. A line with digits that cannot be read, here a letter O
    // in the seconds, counts as a disagreement and is not skipped.
    struct Case {
        std::string before;
        int code;
        std::string err;
    } cases[] = {
        {TimeCodeLine(2026, 12, 22, 12, 7, 49, 0, '*'), 0, ""},
        {TimeCodeLine(2026, 12, 22, 12, 7, 48, 0, '*'), 1, kDisagrees},
        {TimeCodeLine(2026, 12, 22, 12, 7, 51, 0, '*'), 1, kDisagrees},
        {TimeCodeLine(2026, 12, 21, 12, 7, 49, 0, '*'), 1, kDisagrees},
        {"48441 91-07-04 17:32:1O 50 0 +.3 045.0 UTC(NIST) *", 1, kDisagrees},
        // A header line holds no digit: nothing to compare with.
        {"National Institute of Standards and Technology", 0, ""},
    };
    for (const Case& c : cases) {
        // Without this, the clock file from an accepted case would still be there when a refused
        // one is checked.
        ResetClock();
        Log log;
        Outcome run = DecodeAfter(line, c.before, s, log);
        EXPECT_EQ(run.code, c.code) << c.before;
        EXPECT_EQ(run.err, c.err) << c.before;
        EXPECT_EQ(std::filesystem::exists(teletick_test::ClockFile()), c.code == 0) << c.before;
    }
    // The inserted second of a month that announces it (field L 1) follows its 59th, and the
    // next line, the month's first second, names the same instant.
    const std::string leapLine = "57753 16-12-31 23:59:60 00 1 +.0 045.0 UTC(NIST) *";
    // In Unix seconds 23:59:60 and the following 00:00:00 are both 1483228800. The first pair is
    // one second apart, but the second pair differs by 0 and must be accepted all the same.
    const std::pair<std::string, std::string> leaps[] = {
        {"57753 16-12-31 23:59:59 00 1 +.0 045.0 UTC(NIST) *", leapLine},
        {leapLine, "57754 17-01-01 00:00:00 00 0 +.0 045.0 UTC(NIST) #"},
    };
    for (const auto& [before, captured] : leaps) {
        ResetClock();
        Log log;
        Outcome leap = DecodeAfter("\r\n" + captured, before, s, log);
        EXPECT_EQ(leap.code, 0) << captured << ": " << leap.err;
    }
}

// A clock that cannot be read gives no "before" to report and no ground to set anything on.
TEST_F(CorrectionTest, AnUnreadableClockSetsNothing) {
    // Text that is no number makes reading the test clock fail, while the captured line itself is
    // good.
    teletick_test::WriteFile(teletick_test::ClockFile(), "not a number\n");
    TempDir dir;
    std::string logPath = dir.File("nist.log");
    Settings s;
    Log log;
    log.Open(logPath.c_str());
    Outcome run = DecodeCapture(kExample, s, log);
    log.Close();
    EXPECT_EQ(run.code, 1);
    // No report at all, not even a partial one: the clock is needed for the "previous setting"
    // line.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "TimeStamp::TimeStamp : the computer's clock could not be read; nothing was set \n");
    // The file exists from the start here, so its unchanged content, not its absence, proves that
    // nothing was set.
    EXPECT_EQ(ReadFile(teletick_test::ClockFile()), "not a number\n");
    EXPECT_NE(ReadFile(logPath).find("could not be read"), std::string::npos);
}

}  // namespace

namespace {

constexpr const char kEarlyMarker[] =
    "TimeCode::Decode : the on-time marker came before the end of its line \n";

// A garbled byte that reads as a marker ends the capture early: the line still decodes, but
// the instant is the characters still to come too soon (158 ms on a noisy call).
TEST_F(CorrectionTest, AMarkerBeforeTheEndOfTheLineSetsNothing) {
    ScopedTz tz("UTC0");
    Settings s;
    s.zoneHours = 0;
    const std::string whole = TimeCodeLine(2026, 12, 22, 12, 28, 41, 0);
    // The second case has its marker right after garbled characters. The third drops the last two
    // characters and adds a marker, so it comes a single character early, and even that is
    // refused. The 30-character text has no marker but still holds enough fields to decode.
    struct Case {
        std::string text;
        int code;
        std::string err;
    } cases[] = {
        {"\r\n" + whole, 0, ""},
        {"\r\n61396 26-12-22 12:28:41 00 0$+*", 1, kEarlyMarker},
        {"\r\n" + whole.substr(0, whole.size() - 2) + "#", 1, kEarlyMarker},
        // Ended on its length, not on a marker: no instant to check.
        {"\r\n" + whole.substr(0, 30), 0, ""},
    };
    for (const Case& c : cases) {
        ResetClock();
        Log log;
        Outcome run = DecodeCapture(c.text, s, log);
        EXPECT_EQ(run.code, c.code) << c.text;
        EXPECT_EQ(run.err, c.err) << c.text;
        // With setClock at its default, the clock file must exist exactly when the run succeeds.
        EXPECT_EQ(std::filesystem::exists(teletick_test::ClockFile()), c.code == 0) << c.text;
    }
}

}  // namespace
