// DosQuerySysInfo(QSV_MS_COUNT) and DosGetDateTime/DosSetDateTime on a file clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/clocks.h"
#include "interfaces/os2.h"
#include "platform/host/clock/clock.h"
#include "platform/host/process/host_zone.h"
#include "tests/common/setting.h"
#include "tests/common/zones.h"

using teletick_test::UtcOf;

namespace {

ULONG MsCount() {
    ULONG ms = 0;
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms), NO_ERROR);
    return ms;
}

TEST(SysInfoTest, MillisecondCountRisesWithTime) {
    ULONG last = MsCount();
    for (int i = 0; i < 1000; ++i) {
        ULONG now = MsCount();
        EXPECT_LE(static_cast<LONG>(last - now), 0);  // never goes back (modulo 2^32)
        last = now;
    }
    ULONG before = MsCount();
    DosSleep(50);
    EXPECT_GE(static_cast<LONG>(MsCount() - before), 45);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    auto host = static_cast<ULONG>(static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                                   static_cast<unsigned long long>(ts.tv_nsec) / 1000000u);
    EXPECT_LE(static_cast<LONG>(host - MsCount()), 5);  // the host's counter, in 32 bits
}

TEST(SysInfoTest, RefusesOtherIndicesAndSmallBuffers) {
    ULONG values[4] = {};
    EXPECT_EQ(DosQuerySysInfo(1, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT + 1, values, sizeof values),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, values, 2), ERROR_BUFFER_OVERFLOW);
}

class DateTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/os2api-clock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        clockFile = dir / "clock";
        teletick_test::SetSetting("TELETICK_CLOCK", clockFile.c_str());
        setenv("TZ", "EST5EDT", 1);
        tzset();
        host::HostZone::Use(host::HostZone::Load("EST5EDT"));
    }
    void TearDown() override {
        teletick_test::SetSetting("TELETICK_CLOCK", "");
        std::filesystem::remove_all(dir);
    }

    // The file holds the offset from the host's clock at the moment of setting to `utc`: a
    // moment between the readings `before` and `after`.
    void ExpectOffsetFromTheSetting(double utc, base::Nanos before, base::Nanos after) {
        std::ifstream in(clockFile);
        double offset = 0;
        ASSERT_TRUE(in >> offset);
        EXPECT_GE(offset, utc - static_cast<double>(after) / 1e9 - 1e-6);
        EXPECT_LE(offset, utc - static_cast<double>(before) / 1e9 + 1e-6);
    }

    std::filesystem::path dir;
    std::filesystem::path clockFile;
};

DATETIME Make(int year, int month, int day, int h, int m, int s, int hundredths) {
    DATETIME dt{};
    dt.year = static_cast<USHORT>(year);
    dt.month = static_cast<UCHAR>(month);
    dt.day = static_cast<UCHAR>(day);
    dt.hours = static_cast<UCHAR>(h);
    dt.minutes = static_cast<UCHAR>(m);
    dt.seconds = static_cast<UCHAR>(s);
    dt.hundredths = static_cast<UCHAR>(hundredths);
    dt.timezone = -1;
    return dt;
}

TEST_F(DateTimeTest, SetThenGetGivesTheLocalTimeBack) {
    DATETIME set = Make(1991, 7, 4, 11, 32, 10, 50);
    set.weekday = 0;  // wrong on purpose: worked out from the date
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(DosSetDateTime(&set), NO_ERROR);
    ASSERT_TRUE(std::filesystem::exists(clockFile));
    DATETIME now{};
    ASSERT_EQ(DosGetDateTime(&now), NO_ERROR);
    const base::Nanos after = base::WallNow();
    EXPECT_EQ(now.year, 1991);
    EXPECT_EQ(now.month, 7);
    EXPECT_EQ(now.day, 4);
    EXPECT_EQ(now.hours, 11);
    EXPECT_EQ(now.minutes, 32);
    // The time set, and at most the moments the host took between the two readings since.
    const long hundredths = now.seconds * 100L + now.hundredths;
    EXPECT_GE(hundredths, 1050);
    EXPECT_LE(hundredths, 1050 + (after - before) / 10000000);
    EXPECT_EQ(now.weekday, 4);  // Thursday
    EXPECT_EQ(now.timezone, 300);
    ExpectOffsetFromTheSetting(678641530.5, before, after);  // 1991-07-04 15:32:10.5 UTC
}

TEST_F(DateTimeTest, LeapDaysAndWinterTime) {
    DATETIME set = Make(2000, 2, 29, 23, 59, 59, 0);
    ASSERT_EQ(DosSetDateTime(&set), NO_ERROR);
    DATETIME now{};
    ASSERT_EQ(DosGetDateTime(&now), NO_ERROR);
    EXPECT_TRUE((now.day == 29 && now.month == 2) || (now.day == 1 && now.month == 3));
    EXPECT_EQ(now.year, 2000);
}

TEST_F(DateTimeTest, RefusesImpossibleFields) {
    struct Case {
        const char* what;
        DATETIME dt;
    } cases[] = {
        {"hour 24", Make(1999, 1, 1, 24, 0, 0, 0)},
        {"minute 60", Make(1999, 1, 1, 0, 60, 0, 0)},
        {"second 60", Make(1999, 1, 1, 0, 0, 60, 0)},
        {"hundredths 100", Make(1999, 1, 1, 0, 0, 0, 100)},
        {"month 0", Make(1999, 0, 1, 0, 0, 0, 0)},
        {"month 13", Make(1999, 13, 1, 0, 0, 0, 0)},
        {"day 0", Make(1999, 1, 0, 0, 0, 0, 0)},
        {"April 31", Make(1999, 4, 31, 0, 0, 0, 0)},
        {"February 29, 2001", Make(2001, 2, 29, 0, 0, 0, 0)},
        {"February 29, 1900 rules", Make(2100, 2, 29, 0, 0, 0, 0)},
        {"year 1979", Make(1979, 12, 31, 0, 0, 0, 0)},
        {"year 2080", Make(2080, 1, 1, 0, 0, 0, 0)},
    };
    for (Case& c : cases) {
        EXPECT_EQ(DosSetDateTime(&c.dt), ERROR_TS_DATETIME) << c.what;
    }
    // No zone lies 25 hours from universal time; Kiritimati's -840 is one DosGetDateTime gives.
    DATETIME zone = Make(1999, 1, 1, 0, 0, 0, 0);
    for (SHORT minutes : {1500, -1500, 32767}) {
        zone.timezone = minutes;
        EXPECT_EQ(DosSetDateTime(&zone), ERROR_TS_DATETIME) << minutes;
    }
    EXPECT_FALSE(std::filesystem::exists(clockFile));
}

TEST_F(DateTimeTest, ARefusedSettingIsAnError) {
    teletick_test::SetSetting("TELETICK_CLOCK", (dir / "missing" / "clock").c_str());
    DATETIME set = Make(1999, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(DosSetDateTime(&set), ERROR_ACCESS_DENIED);
}

// A host in Mountain time, the program's own TZ the runtime's EST5EDT: the fields are the
// host's wall clock and the zone field its standard offset.
TEST_F(DateTimeTest, FieldsAreTheHostsWallClockNotTheProgramsZone) {
    host::HostZone::Use(host::HostZone::Load("America/Denver"));
    ASSERT_STREQ(std::getenv("TZ"), "EST5EDT");
    DATETIME set = Make(2026, 7, 4, 12, 0, 0, 0);
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(DosSetDateTime(&set), NO_ERROR);
    ExpectOffsetFromTheSetting(1783188000.0, before, base::WallNow());  // 18:00 UTC (MDT)
    DATETIME now{};
    ASSERT_EQ(DosGetDateTime(&now), NO_ERROR);
    EXPECT_EQ(now.hours, 12);
    EXPECT_EQ(now.day, 4);
    EXPECT_EQ(now.timezone, 420);
}

// The host's wall clock at utc in the zone tz, by the C library itself.
std::tm LibraryLocal(const char* tz, std::int64_t utc) {
    std::string program = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", tz, 1);
    tzset();
    std::time_t t = static_cast<std::time_t>(utc);
    std::tm local{};
    localtime_r(&t, &local);
    setenv("TZ", program.c_str(), 1);
    tzset();
    return local;
}

// What DosGetDateTime gives, DosSetDateTime takes back, the clock kept, in every host zone:
// east of UTC+12 (a zone field of -765 to -840), a winter the zone data calls daylight saving
// (Dublin), half an hour's summer time (Lord Howe), south of the equator, and a summer in 2079,
// OS/2's last year. The fields are the host's wall clock by the C library and the zone field
// its standard offset. In 2101, past OS/2's years, the fields are still the summer's, and
// the record is refused for its year alone.
TEST_F(DateTimeTest, TheRecordItGivesItTakes) {
    struct Case {
        const char* tz;
        std::int64_t utc;
        SHORT timezone;
        bool taken;
    };
    const Case cases[] = {
        {"Pacific/Kiritimati", UtcOf(2027, 1, 15, 12), -840, true},
        {"Pacific/Chatham", UtcOf(2027, 1, 15, 12), -765, true},
        {"Pacific/Tongatapu", UtcOf(2027, 7, 15, 12), -780, true},
        {"Europe/Dublin", UtcOf(2027, 1, 15, 12), 0, true},
        {"Europe/Dublin", UtcOf(2027, 7, 15, 12), 0, true},
        {"Australia/Lord_Howe", UtcOf(2027, 1, 15, 12), -630, true},
        {"America/Santiago", UtcOf(2027, 1, 15, 12), 240, true},
        {"Europe/Berlin", UtcOf(2079, 7, 15, 12), -60, true},
        {"Europe/Berlin", UtcOf(2101, 7, 15, 12), -60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.utc));
        host::HostZone::Use(host::HostZone::Load(c.tz));
        {
            std::ofstream out(clockFile);
            out << std::to_string(static_cast<double>(c.utc) -
                                  static_cast<double>(base::WallNow()) / 1e9);
        }
        DATETIME got{};
        ASSERT_EQ(DosGetDateTime(&got), NO_ERROR);
        std::tm want = LibraryLocal(c.tz, c.utc);
        EXPECT_EQ(got.year, want.tm_year + 1900);
        EXPECT_EQ(got.month, want.tm_mon + 1);
        EXPECT_EQ(got.day, want.tm_mday);
        EXPECT_EQ(got.hours, want.tm_hour);
        EXPECT_EQ(got.minutes, want.tm_min);
        EXPECT_EQ(got.weekday, want.tm_wday);
        EXPECT_EQ(got.timezone, c.timezone);
        std::ifstream in(clockFile);
        std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const host::Nanos from = base::WallNow();
        const double instant =
            static_cast<double>(c.utc) + got.seconds % 60 + got.hundredths / 100.0 - want.tm_sec;
        if (!c.taken) {
            EXPECT_EQ(DosSetDateTime(&got), ERROR_TS_DATETIME);
            std::ifstream again(clockFile);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)),
                                  std::istreambuf_iterator<char>()),
                      before);
            continue;
        }
        ASSERT_EQ(DosSetDateTime(&got), NO_ERROR);
        ExpectOffsetFromTheSetting(instant, from, base::WallNow());
    }
    host::HostZone::Use(host::HostZone::Load("EST5EDT"));
}

}  // namespace
