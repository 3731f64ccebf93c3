// The host's zone, taken from the C library once and then used without it: wall-clock fields
// in the zone the host gave, whatever the process's TZ says afterwards.
#include "platform/host/process/host_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using host::HostZone;

// Sets TZ for one scope, as a program sets its own, and puts the previous value back.
class ScopedTz {
  public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ~ScopedTz() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

std::int64_t Utc(const char* text) {
    std::tm tm{};
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return timegm(&tm);
}

std::string Text(const std::tm& tm) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday);
    return text;
}

std::tm Fields(const char* text) {
    std::tm tm{};
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return tm;
}

constexpr const char kDenverFile[] = ":/usr/share/zoneinfo/America/Denver";

TEST(HostZoneTest, ConvertsInItsOwnZoneWhateverTheProcessZone) {
    ScopedTz program("EST5EDT");  // the zone a program sets for itself
    struct Case {
        const char* tz;
        const char* utc;
        const char* local;  // with the weekday
        const char* abbreviation;
    };
    const Case cases[] = {
        {"America/Denver", "2026-07-04 18:00:00", "2026-07-04 12:00:00 w6", "MDT"},
        {"America/Denver", "2026-12-26 01:44:00", "2026-12-25 18:44:00 w5", "MST"},
        {kDenverFile, "2026-03-08 09:00:00", "2026-03-08 03:00:00 w0", "MDT"},
        {kDenverFile, "2026-03-08 08:59:59", "2026-03-08 01:59:59 w0", "MST"},
        // The weeks in which the United States keep daylight saving and Europe does not.
        {"Europe/Berlin", "2026-03-15 12:00:00", "2026-03-15 13:00:00 w0", "CET"},
        {"Europe/Berlin", "2026-03-29 01:00:00", "2026-03-29 03:00:00 w0", "CEST"},
        {"Europe/Berlin", "2026-10-30 12:00:00", "2026-10-30 13:00:00 w5", "CET"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01 00:30:00", "2026-07-01 02:30:00 w3", "CEST"},
        {"UTC", "2026-07-01 12:00:00", "2026-07-01 12:00:00 w3", "UTC"},
        {"America/Denver", "1969-12-31 23:59:59", "1969-12-31 16:59:59 w3", "MST"},
        {"America/Denver", "2099-12-31 23:00:00", "2099-12-31 16:00:00 w4", "MST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.utc);
        HostZone zone = HostZone::Load(c.tz);
        EXPECT_STREQ(std::getenv("TZ"), "EST5EDT") << "the process's zone is put back";
        std::int64_t utc = Utc(c.utc);
        std::tm local = zone.Local(utc);
        EXPECT_EQ(Text(local), c.local);
        EXPECT_EQ(zone.Abbreviation(utc), c.abbreviation);
        EXPECT_EQ(zone.Instant(local, utc), utc);
    }
}

// Against the library itself, in zones with odd rules: half-hour daylight saving (Lord Howe),
// a negative one in the data (Dublin), half-hour offsets (Kolkata), a change of standard
// offset (Pyongyang 2015 and 2018), at each change, a second before it, and every 9 days.
TEST(HostZoneTest, AgreesWithTheLibraryOverTheYears) {
    const char* zones[] = {"America/Denver",   "Europe/Berlin", "Australia/Lord_Howe",
                           "Europe/Dublin",    "Asia/Kolkata",  "Asia/Pyongyang",
                           "America/St_Johns", "EST5EDT",       "UTC"};
    for (const char* tz : zones) {
        SCOPED_TRACE(tz);
        HostZone zone = HostZone::Load(tz);
        ScopedTz library(tz);
        int wrong = 0;
        for (std::int64_t t = Utc("1975-01-01 00:00:00"); t < Utc("2110-01-01 00:00:00");
             t += 9 * 86400 + 3917) {
            std::time_t tt = static_cast<std::time_t>(t);
            std::tm want{};
            localtime_r(&tt, &want);
            std::tm got = zone.Local(t);
            if (Text(got) != Text(want) || got.tm_isdst != want.tm_isdst ||
                zone.Offset(t) != want.tm_gmtoff || got.tm_yday != want.tm_yday) {
                if (++wrong < 5) ADD_FAILURE() << Text(want) << " got " << Text(got);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(HostZoneTest, AtEachChangeToTheSecond) {
    HostZone zone = HostZone::Load("Europe/Berlin");
    ScopedTz library("Europe/Berlin");
    const char* changes[] = {"1980-04-06 01:00:00", "1996-10-27 01:00:00", "2026-03-29 01:00:00",
                             "2026-10-25 01:00:00", "2079-10-29 01:00:00", "2101-03-27 01:00:00",
                             "2107-10-30 01:00:00"};
    for (const char* text : changes) {
        for (std::int64_t t = Utc(text) - 1; t <= Utc(text); ++t) {
            std::time_t tt = static_cast<std::time_t>(t);
            std::tm want{};
            localtime_r(&tt, &want);
            EXPECT_EQ(Text(zone.Local(t)), Text(want)) << text;
        }
    }
}

TEST(HostZoneTest, TheHourPutBackGivesTheInstantNearerTheHint) {
    HostZone zone = HostZone::Load("America/Denver");
    std::tm fields = Fields("2026-11-01 01:30:00");
    std::int64_t daylight = Utc("2026-11-01 07:30:00"), standard = Utc("2026-11-01 08:30:00");
    EXPECT_EQ(zone.Instant(fields, daylight - 600), daylight);
    EXPECT_EQ(zone.Instant(fields, standard + 600), standard);
}

TEST(HostZoneTest, TheHourSkippedReadsWithTheOffsetBefore) {
    HostZone zone = HostZone::Load("America/Denver");
    ScopedTz library("America/Denver");
    std::tm fields = Fields("2026-03-08 02:30:00");
    std::tm copy = fields;
    copy.tm_isdst = -1;
    EXPECT_EQ(zone.Instant(fields, 0), Utc("2026-03-08 09:30:00"));
    EXPECT_EQ(zone.Instant(fields, 0), mktime(&copy));
}

// Unset, TZ means /etc/localtime, and the zone keeps that name for what it tells the user.
TEST(HostZoneTest, UnsetMeansTheSystemZone) {
    HostZone zone = HostZone::Load(nullptr);
    EXPECT_EQ(zone.Name().rfind("/etc/localtime", 0), 0u) << zone.Name();
    ScopedTz library(nullptr);
    std::time_t now = std::time(nullptr);
    std::tm want{};
    localtime_r(&now, &want);
    EXPECT_EQ(Text(zone.Local(now)), Text(want));
    EXPECT_EQ(HostZone::Load("Europe/Berlin").Name(), "TZ=Europe/Berlin");
}

// What the stand-ins use is the zone handed to Use, captured before the program set its own.
TEST(HostZoneTest, CaptureTakesTheZoneTheEnvironmentGave) {
    {
        ScopedTz host("Europe/Berlin");
        host::CaptureHostZone();
    }
    ScopedTz program("EST5EDT");
    EXPECT_EQ(HostZone::Get().Name(), "TZ=Europe/Berlin");
    EXPECT_EQ(HostZone::Get().Offset(Utc("2026-07-01 00:00:00")), 7200);
    EXPECT_EQ(HostZone::Get().StandardOffset(Utc("2026-07-01 00:00:00")), 3600);
}

// The standard offset, what OS/2's timezone field holds, is the lesser of the two a zone keeps
// in a year, also where the data calls the winter's time daylight saving (Dublin's GMT,
// Casablanca's Ramadan) and the summer's standard; a zone that keeps one offset all year has
// it. After 2100 summer time still comes (the table reaches 2110).
TEST(HostZoneTest, TheStandardOffsetIsTheLesserOfTheYears) {
    struct Case {
        const char* tz;
        const char* utc;
        long offset, standard;
    };
    const Case cases[] = {
        {"Europe/Dublin", "2027-01-15 12:00:00", 0, 0},
        {"Europe/Dublin", "2027-07-15 12:00:00", 3600, 0},
        // Irish Standard Time all year, from October 1968 to October 1971.
        {"Europe/Dublin", "1970-01-15 12:00:00", 3600, 3600},
        {"Europe/Berlin", "2027-01-15 12:00:00", 3600, 3600},
        {"Europe/Berlin", "2027-07-15 12:00:00", 7200, 3600},
        {"Europe/Berlin", "2101-07-15 12:00:00", 7200, 3600},
        {"America/Denver", "2105-07-15 12:00:00", -21600, -25200},
        {"Africa/Casablanca", "2027-07-15 12:00:00", 3600, 0},
        {"Africa/Windhoek", "2027-07-15 12:00:00", 7200, 7200},
        {"Pacific/Kiritimati", "2027-01-15 12:00:00", 50400, 50400},
        {"Pacific/Chatham", "2027-01-15 12:00:00", 49500, 45900},
        {"Australia/Lord_Howe", "2027-01-15 12:00:00", 39600, 37800},
        {"Australia/Lord_Howe", "2027-07-15 12:00:00", 37800, 37800},
        {"America/Santiago", "2027-01-15 12:00:00", -10800, -14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.utc);
        HostZone zone = HostZone::Load(c.tz);
        EXPECT_EQ(zone.Offset(Utc(c.utc)), c.offset);
        EXPECT_EQ(zone.StandardOffset(Utc(c.utc)), c.standard);
    }
}

// The file the C library reads for a TZ value, as the library finds it.
TEST(HostZoneTest, TheZoneFileOfATzValue) {
    const char* dir = std::getenv("TZDIR");
    std::optional<std::string> saved = dir ? std::optional<std::string>(dir) : std::nullopt;
    unsetenv("TZDIR");
    EXPECT_EQ(HostZone::ZoneFile(nullptr), "/etc/localtime");
    EXPECT_EQ(HostZone::ZoneFile(":"), "/etc/localtime");
    EXPECT_EQ(HostZone::ZoneFile(":/tmp/zone"), "/tmp/zone");
    EXPECT_EQ(HostZone::ZoneFile("/tmp/zone"), "/tmp/zone");
    EXPECT_EQ(HostZone::ZoneFile("Europe/Berlin"), "/usr/share/zoneinfo/Europe/Berlin");
    EXPECT_EQ(HostZone::ZoneFile(":EST5EDT"), "/usr/share/zoneinfo/EST5EDT");
    setenv("TZDIR", "/opt/zones", 1);
    EXPECT_EQ(HostZone::ZoneFile("Europe/Berlin"), "/opt/zones/Europe/Berlin");
    if (saved)
        setenv("TZDIR", saved->c_str(), 1);
    else
        unsetenv("TZDIR");
}

// A zone file that is a pipe held the library's open for good. It is not read: the load ends
// at once, says what stands there, and the zone is universal time; what is not there the
// library still reads as a rule. In a child, which a wait without end cannot hold for good.
TEST(HostZoneTest, AZoneFileThatIsAPipeIsNotRead) {
    teletick_test::TempDir dir;
    std::string fifo = dir.File("zone");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string why;
        HostZone zone = HostZone::Load((":" + fifo).c_str(), &why);
        bool told = why == "the zone file " + fifo + " is a pipe, not a regular file";
        std::string missing;
        HostZone rule = HostZone::Load(":/nonexistent/zone", &missing);
        _exit(told && zone.Offset(0) == 0 && zone.Name() == "TZ=:" + fifo && missing.empty() ? 0
                                                                                             : 3);
    }
    int status = 0;
    ASSERT_TRUE(teletick_test::WaitOrKill(
        pid, std::chrono::steady_clock::now() + std::chrono::seconds(30), &status))
        << "the load waited on the pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Taking the host's zone from such a TZ ends the process with one line that names it, its
// control bytes shown as escapes.
TEST(HostZoneTest, TheHostsTzNamingAPipeEndsTheProcess) {
    teletick_test::TempDir dir;
    std::string fifo = dir.File("zone\x1b");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string err = dir.File("stderr");
    int status = 0;
    ASSERT_TRUE(teletick_test::RunInChild(
        [&fifo] {
            setenv("TZ", (":" + fifo).c_str(), 1);
            host::CaptureHostZone();
            return 0;
        },
        err, std::chrono::seconds(30), &status))
        << "the capture waited on the pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string shown = dir.File("zone\\e");
    EXPECT_EQ(teletick_test::ReadFile(err), "teletick: TZ=:" + shown + ": the zone file " + shown +
                                                " is a pipe, not a regular file\n");
}

// A zone file of the test's own, in the zone data's first format: standard time AAA at UTC
// until the changes, each at its instant to its type of types.
struct ZoneType {
    std::int32_t offset;
    bool dst;
    const char* abbreviation;
};
std::string ZoneFileData(const std::vector<std::pair<std::int64_t, int>>& changes,
                         const std::vector<ZoneType>& types) {
    std::string data = "TZif";
    data += std::string(16, '\0');  // version 1, and the reserved bytes
    std::string names;
    for (const ZoneType& t : types) names += std::string(t.abbreviation) + '\0';
    auto put32 = [&data](std::int64_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF);
    };
    for (std::int64_t count : {0, 0, 0, static_cast<int>(changes.size()),
                               static_cast<int>(types.size()), static_cast<int>(names.size())})
        put32(count);
    for (const auto& change : changes) put32(change.first);
    for (const auto& change : changes) data += static_cast<char>(change.second);
    std::size_t at = 0;
    for (const ZoneType& t : types) {
        put32(t.offset);
        data += static_cast<char>(t.dst ? 1 : 0);
        data += static_cast<char>(at);
        at += std::string(t.abbreviation).size() + 1;
    }
    return data + names;
}

// A zone that changes twice in one day, to a third offset: each change is found to its second.
TEST(HostZoneTest, TwoChangesInADayAreBothFound) {
    teletick_test::TempDir dir;
    std::string file = dir.File("twice");
    std::int64_t first = Utc("2030-06-01 03:00:00"), second = Utc("2030-06-01 15:00:00");
    teletick_test::WriteFile(
        file, ZoneFileData({{first, 1}, {second, 2}},
                           {{0, false, "AAA"}, {3600, true, "BBB"}, {7200, false, "CCC"}}));
    HostZone zone = HostZone::Load((":" + file).c_str());
    EXPECT_EQ(zone.Offset(first - 1), 0);
    EXPECT_EQ(zone.Offset(first), 3600);
    EXPECT_EQ(zone.Offset(second - 1), 3600);
    EXPECT_EQ(zone.Offset(second), 7200);
    EXPECT_EQ(zone.Abbreviation(second), "CCC");
    ScopedTz library((":" + file).c_str());
    std::time_t t = static_cast<std::time_t>(second + 60);
    std::tm want{};
    localtime_r(&t, &want);
    EXPECT_EQ(want.tm_gmtoff, 7200) << "the library reads the file";
}

// The table as the stand-ins hand it to a program: from 1980 on, the span in force then first.
TEST(HostZoneTest, TheProgramsSpansStartAt1980) {
    HostZone zone = HostZone::Load("Europe/Berlin");
    std::vector<HostZone::ProgramSpan> spans = zone.ProgramSpans(640);
    ASSERT_GT(spans.size(), 250u);
    EXPECT_EQ(spans[0].from, 0u);
    EXPECT_EQ(spans[0].offset, 3600);
    EXPECT_STREQ(spans[0].abbreviation, "CET");
    // 1980-04-06 01:00 UTC, Berlin's first summer time since 1949.
    EXPECT_EQ(spans[1].from, static_cast<std::uint32_t>(Utc("1980-04-06 01:00:00") - 315532800));
    EXPECT_EQ(spans[1].offset, 7200);
    for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LT(spans[i - 1].from, spans[i].from);
    EXPECT_EQ(zone.ProgramSpans(5).size(), 5u);
    EXPECT_EQ(HostZone::Load("UTC").ProgramSpans(640).size(), 1u);
}

}  // namespace
