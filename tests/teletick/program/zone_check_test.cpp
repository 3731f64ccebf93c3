// The settings' local time against the zone the computer's clock keeps, judged from the very
// conversion the program makes: each row's warning or refusal is checked against what the
// setting actually does to the computer's (file) clock, so that the two never disagree.
#include "teletick/program/zone_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/process/host_zone.h"
#include "sim/time_code.h"
#include "teletick/program/calendar.h"
#include "teletick/program/correction.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/system.h"
#include "tests/common/child.h"
#include "tests/common/zones.h"
#include "tests/teletick/program/line_maker.h"
#include "tests/teletick/program/test_support.h"

#if defined(TELETICK_DOS)
#include "interfaces/dos.h"
#endif

using teletick_test::Capture;
using teletick_test::ClockOffset;
using teletick_test::ResetClock;
using teletick_test::ScopedTz;
using teletick_test::TempDir;
using teletick_test::TimeCodeLine;

using teletick_test::UtcOf;

namespace {

double HostSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The program's TZ for the scope, and the host's zone, which may differ from it.
class Zones {
  public:
    Zones(const char* programTz, const char* hostTz) : program_(programTz) {
        host::HostZone::Use(host::HostZone::Load(hostTz));
    }

  private:
    ScopedTz program_;
};

Settings SettingsOf(const std::string& zone, bool setClock = true) {
    Settings s;
    s.setClock = setClock;
    if (zone == "-Z") {
        s.zoneFromTz = true;
    } else {
        s.zoneHours = static_cast<Int>(std::atoi(zone.c_str() + 2));
        s.useDst = zone.find(" -Dn") == std::string::npos;
    }
    return s;
}

struct Outcome {
    int code;
    std::string err;
};

Outcome Decode(const std::string& line, const Settings& settings) {
    Capture capture("\r\n" + line);
    Log log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = DecodeAndReport(capture.buffer, settings, log);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    return {code, testing::internal::GetCapturedStderr()};
}

class ZoneCheckTest : public testing::Test {
  protected:
    void SetUp() override { ResetClock(); }
    void TearDown() override { ResetClock(); }
};

// Each row: the program's TZ and the host's zone, the settings, the service's time and its
// indicator. The clock would be set `error` seconds from the service's time: none, a warning
// under an hour, from an hour on nothing set; and where the run sets the clock, the clock is
// set exactly that far off.
TEST_F(ZoneCheckTest, TheWarningIsWhatTheConversionSets) {
    struct Row {
        const char* what;
        const char* programTz;
        const char* hostTz;
        const char* zone;  // "-Tn -Dy", "-Tn -Dn" or "-Z"
        std::int64_t utc;
        int indicator;
        long long error;
        const char* says;  // the start of the line told, nullptr for none
    };
    const Row rows[] = {
        {"UTC in summer, the indicator not honoured", "UTC", "UTC", "-T0 -Dn",
         UtcOf(2027, 7, 15, 17), 50, 0, nullptr},
        {"Phoenix keeps no summer time", "America/Phoenix", "America/Phoenix", "-T7 -Dn",
         UtcOf(2027, 6, 15, 17), 50, 0, nullptr},
        {"Berlin in winter", "Europe/Berlin", "Europe/Berlin", "-T-1 -Dy", UtcOf(2027, 1, 15, 17),
         0, 0, nullptr},
        {"Berlin after Europe's summer, before the United States' end", "Europe/Berlin",
         "Europe/Berlin", "-T-1 -Dy", UtcOf(2027, 11, 2, 12), 6, 3600,
         "teletick: the settings' zone, -T-1 -Dy, is UTC+02:00 today, but this computer's zone, "
         "TZ=Europe/Berlin, is UTC+01:00 (CET): the clock would be set 1 hour ahead, so nothing "
         "is set; -Z takes the computer's zone"},
        {"Denver by the runtime's EST5EDT", "EST5EDT", "America/Denver", "-T7 -Dy",
         UtcOf(2027, 7, 15, 17), 50, 0, nullptr},
        {"Denver with the indicator off in July", "EST5EDT", "America/Denver", "-T7 -Dy",
         UtcOf(2027, 7, 15, 17), 0, -3600,
         "teletick: the settings' zone, -T7 -Dy, is UTC-07:00 today, but this computer's zone, "
         "TZ=America/Denver, is UTC-06:00 (MDT): the clock would be set 1 hour behind, so "
         "nothing is set; -Z with TZ=America/Denver takes the computer's zone"},
        {"Denver after it put its clocks back, the indicator on to midnight", "America/Denver",
         "America/Denver", "-T7 -Dy", UtcOf(2027, 11, 7, 10), 1, 3600,
         "teletick: the settings' zone, -T7 -Dy, is UTC-06:00 today"},
        {"Kolkata in whole hours", "EST5EDT", "Asia/Kolkata", "-T-5 -Dn", UtcOf(2027, 1, 15, 17), 0,
         -1800,
         "teletick: warning: the settings' zone, -T-5 -Dn, is UTC+05:00 today, but this "
         "computer's zone, TZ=Asia/Kolkata, is UTC+05:30 (IST): the clock would be set 30 "
         "minutes behind; -Z with TZ=Asia/Kolkata takes the computer's zone"},
        {"-Z in the computer's own zone", "Europe/Berlin", "Europe/Berlin", "-Z",
         UtcOf(2027, 3, 20, 17), 50, 0, nullptr},
        {"-Z in another zone", "EST5EDT", "Europe/Berlin", "-Z", UtcOf(2027, 7, 15, 17), 50, -21600,
         "teletick: the settings' zone, -Z with TZ=EST5EDT, is UTC-04:00 today, but this "
         "computer's zone, TZ=Europe/Berlin, is UTC+02:00 (CEST): the clock would be set 6 "
         "hours behind, so nothing is set; -Z with TZ=Europe/Berlin takes the computer's zone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetClock();
        Zones zones(row.programTz, row.hostTz);
        Settings settings = SettingsOf(row.zone);
        ComputerZone zone;
        ASSERT_TRUE(ReadComputerZone(zone));
        settings.computerZone = zone;
        // The judgement from the conversion itself.
        TimeStamp local = LocalTimeAt(row.utc, row.indicator >= 1 && row.indicator <= 50, settings);
        ASSERT_TRUE(local.Known());
        EXPECT_EQ(JudgeZone(settings, zone, row.utc, local.Fields()).error, row.error);
        // What the setting then does.
        std::tm utc{};
        std::time_t t = static_cast<std::time_t>(row.utc);
        gmtime_r(&t, &utc);
        std::string line = TimeCodeLine(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                        utc.tm_hour, utc.tm_min, utc.tm_sec, row.indicator);
        const double before = HostSeconds();
        Outcome run = Decode(line, settings);
        const double after = HostSeconds();
        bool refused = row.error <= -kZoneRefusedFrom || row.error >= kZoneRefusedFrom;
        EXPECT_EQ(run.code, refused ? kExitSetupRefused : kExitRun) << run.err;
        if (row.says) {
            EXPECT_EQ(run.err.rfind(row.says, 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        if (refused) {
            EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile())) << "nothing set";
            continue;
        }
        const double set = static_cast<double>(row.utc + row.error);
        EXPECT_GE(ClockOffset(), set - after - 1e-6);
        EXPECT_LE(ClockOffset(), set - before + 1e-6);
    }
}

// A trial run reports as any other: the line is told, nothing is set, the status is the run's.
TEST_F(ZoneCheckTest, ATrialRunIsToldAndGoesOn) {
    Zones zones("EST5EDT", "UTC");
    Settings settings = SettingsOf("-T7 -Dy", false);
    ComputerZone zone;
    ASSERT_TRUE(ReadComputerZone(zone));
    settings.computerZone = zone;
    Outcome run = Decode(TimeCodeLine(2027, 1, 15, 17, 0, 0, 0), settings);
    EXPECT_EQ(run.code, kExitRun);
    EXPECT_EQ(run.err.rfind("teletick: warning: the settings' zone, -T7 -Dy, is UTC-07:00", 0), 0u)
        << run.err;
    // Told before the call, it is not told again.
    settings.zoneWarned = -25200;
    EXPECT_EQ(Decode(TimeCodeLine(2027, 1, 15, 17, 0, 0, 0), settings).err, "");
    EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile()));
}

// A further line of a call (a time daemon's samples) is judged as the first: an hour away from
// the computer's zone, nothing is set from it.
TEST_F(ZoneCheckTest, AFurtherLineAnHourAwaySetsNothing) {
    Zones zones("EST5EDT", "America/Denver");
    ComputerZone zone;
    ASSERT_TRUE(ReadComputerZone(zone));
    struct Case {
        int indicator;
        bool set;
    };
    for (const Case& c : {Case{50, true}, Case{0, false}}) {
        ResetClock();
        Settings settings = SettingsOf("-T7 -Dy");
        settings.computerZone = zone;
        Capture before(TimeCodeLine(2027, 7, 15, 17, 0, 0, c.indicator));
        Capture line(TimeCodeLine(2027, 7, 15, 17, 0, 1, c.indicator));
        EXPECT_EQ(SetClockFromLine(line.buffer, settings, before.buffer), c.set) << c.indicator;
        EXPECT_EQ(std::filesystem::exists(teletick_test::ClockFile()), c.set) << c.indicator;
    }
}

// Before the call, with the indicator the service sends on the clock's day: the clock right,
// on a winter or a summer day of the host's zone.
TEST_F(ZoneCheckTest, BeforeTheCallTheDaysIndicatorIsForeseen) {
    struct Row {
        const char* what;
        const char* programTz;
        const char* hostTz;
        const char* zone;
        bool setClock;
        std::int64_t utc;
        int code;
        const char* says;
    };
    const Row rows[] = {
        {"the defaults on a UTC host", "EST5EDT", "UTC", "-T7 -Dy", true, UtcOf(2027, 1, 15, 12),
         kExitSetupRefused,
         "teletick: the settings' zone, -T7 -Dy, is UTC-07:00 today, but this computer's zone, "
         "TZ=UTC, is UTC+00:00 (UTC): the clock would be set 7 hours behind, so nothing is "
         "dialled; -Z with TZ=UTC takes the computer's zone\n"},
        {"a trial run of them", "EST5EDT", "UTC", "-T7 -Dy", false, UtcOf(2027, 1, 15, 12),
         kExitRun, "teletick: warning: the settings' zone, -T7 -Dy, is UTC-07:00 today"},
        {"UTC without summer time in summer", "UTC", "UTC", "-T0 -Dn", true, UtcOf(2027, 7, 15, 12),
         kExitRun, nullptr},
        {"Berlin in summer", "Europe/Berlin", "Europe/Berlin", "-T-1 -Dy", true,
         UtcOf(2027, 7, 15, 12), kExitRun, nullptr},
        {"Berlin while only the United States keep summer time", "Europe/Berlin", "Europe/Berlin",
         "-T-1 -Dy", true, UtcOf(2027, 3, 20, 12), kExitSetupRefused,
         "teletick: the settings' zone, -T-1 -Dy, is UTC+02:00 today"},
        {"Kolkata in whole hours", "EST5EDT", "Asia/Kolkata", "-T-5 -Dn", true,
         UtcOf(2027, 1, 15, 12), kExitRun, "teletick: warning: the settings' zone, -T-5 -Dn"},
        {"-Z with the computer's own TZ", ":/etc/localtime", nullptr, "-Z", true,
         UtcOf(2027, 7, 15, 12), kExitRun, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Zones zones(row.programTz, row.hostTz);
        // The computer's clock right at the row's instant.
        teletick_test::WriteFile(teletick_test::ClockFile(),
                                 std::to_string(static_cast<double>(row.utc) - HostSeconds()));
        Settings settings = SettingsOf(row.zone, row.setClock);
        testing::internal::CaptureStderr();
        int code = CheckZoneBeforeCall(settings);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, row.code) << err;
        if (row.says) {
            EXPECT_EQ(err.rfind(row.says, 0), 0u) << err;
            EXPECT_NE(settings.zoneWarned, 0);
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_TRUE(settings.computerZone.has_value());
    }
}

// The service's indicator foreseen is the one the far end sends, every day of both clocks.
TEST(ServiceIndicatorTest, IsTheFarEndsForEveryDay) {
    int wrong = 0;
    for (std::int64_t day = sim::DaysFromCivil({1980, 1, 1});
         day < sim::DaysFromCivil({2108, 1, 1}); ++day) {
        int code = sim::DstCode(sim::CivilFromDays(day));
        bool dst = code >= 1 && code <= 50;
        for (std::int64_t second : {0, 86399}) {
            if (ServiceSaysDst(day * 86400 + second) != dst && ++wrong < 5)
                ADD_FAILURE() << "day " << day << " second " << second;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The fields the conversion computes come out of it unchanged whatever TZ's rules say of them:
// the indicator against the zone's rules, a zone without summer time, and the hour the zone
// skips.
TEST(TimeStampTest, TheFieldsComeOutAsTheyWentIn) {
    struct Case {
        const char* tz;
        int year, month, day, hour, dst;
        const char* shown;
    };
    const Case cases[] = {
        {"UTC0", 2027, 7, 15, 17, 1, "Thu 07-15-2027  05:00:00 PM"},
        {"America/Phoenix", 2027, 6, 15, 10, 1, "Tue 06-15-2027  10:00:00 AM"},
        {"EST5EDT", 2027, 7, 15, 10, 0, "Thu 07-15-2027  10:00:00 AM"},
        {"Europe/Berlin", 2027, 1, 15, 14, 1, "Fri 01-15-2027  02:00:00 PM"},
        {"America/Denver", 2027, 3, 14, 2, 0, "Sun 03-14-2027  02:00:00 AM"},  // skipped
        {"America/Denver", 2027, 11, 7, 1, 1, "Sun 11-07-2027  01:00:00 AM"},  // twice
        {"EST5EDT", 2027, 1, 1, -3, 0, "Thu 12-31-2026  09:00:00 PM"},
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        TimeStamp stamp(c.year, c.month, c.day, c.hour, 0, 0, c.dst);
        ASSERT_TRUE(stamp.Known()) << c.tz;
        EXPECT_STREQ(stamp.Format("%a %m-%d-%Y  %I:%M:%S %p"), c.shown) << c.tz;
    }
    // Where they keep their fields, the value is the one mktime gives with the flag handed.
    ScopedTz tz("America/Denver");
    std::tm fields{};
    fields.tm_year = 127;
    fields.tm_mon = 10;
    fields.tm_mday = 7;
    fields.tm_hour = 1;
    fields.tm_isdst = 1;
    EXPECT_EQ(TimeStamp(2027, 11, 7, 1, 0, 0, 1).Value(), std::mktime(&fields));
}

// The clock gets the fields themselves, also those the program's zone skips: Berlin's clocks go
// from 02:00 to 03:00 on 2027-03-28, a UTC host's do not.
TEST_F(ZoneCheckTest, TheClockGetsTheFieldsThemselves) {
    Zones zones("Europe/Berlin", "UTC");
    TimeStamp skipped(2027, 3, 28, 2, 30, 0, 0);
    ASSERT_TRUE(skipped.SetSystemClock());
    std::tm read{};
    ASSERT_TRUE(ReadSystemClock(read));
    EXPECT_EQ(read.tm_mday, 28);
    EXPECT_EQ(read.tm_hour, 2);
    EXPECT_EQ(read.tm_min, 30);
}

// A system's table the program cannot use is no zone: no span, spans out of order.
TEST(ComputerZoneTest, ATableThatIsNoneIsNoZone) {
    struct Span {
        unsigned from;
        long offset;
        char abbreviation[8];
    };
    struct Table {
        char name[16];
        char tz[16];
        unsigned count;
        Span spans[3];
    };
    ComputerZone zone;
    Table empty{"TZ=X", "X", 0, {}};
    EXPECT_FALSE(ZoneOfTable(empty, zone));
    Table backwards{"TZ=X", "X", 3, {{0, 0, "A"}, {200, 3600, "B"}, {100, 0, "A"}}};
    EXPECT_FALSE(ZoneOfTable(backwards, zone));
    Table tooMany{"TZ=X", "X", 4, {}};
    EXPECT_FALSE(ZoneOfTable(tooMany, zone));
    Table good{"TZ=X", "X", 2, {{0, 0, "A"}, {100, 3600, "B"}}};
    ASSERT_TRUE(ZoneOfTable(good, zone));
    EXPECT_EQ(zone.OffsetAt(kSystemsEpoch + 99), 0);
    EXPECT_EQ(zone.OffsetAt(kSystemsEpoch + 100), 3600);
    EXPECT_EQ(zone.At(0).abbreviation, "A");
}

#if defined(TELETICK_DOS)
void NobodyThere() {}

// On a DOS whose multiplex interrupt nobody answers for the stand-in (a real DOS), the program
// knows no zone, and neither warns nor refuses.
TEST_F(ZoneCheckTest, ASystemThatTellsNoZoneGetsNeither) {
    REGS r{};
    SREGS s{};
    r.h.ah = 0x35;
    r.h.al = 0x2F;
    int86x(0x21, &r, &r, &s);
    FarPtr old = MK_FP(s.es, r.x.bx);
    r = REGS{};
    r.h.ah = 0x25;
    r.h.al = 0x2F;
    FarPtr none = CodeAddress(NobodyThere);
    r.x.dx = FP_OFF(none);
    s.ds = FP_SEG(none);
    int86x(0x21, &r, &r, &s);
    Zones zones("EST5EDT", "UTC");
    ComputerZone zone;
    EXPECT_FALSE(ReadComputerZone(zone));
    Settings settings = SettingsOf("-T7 -Dy");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckZoneBeforeCall(settings), kExitRun);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(settings.computerZone.has_value());
    r = REGS{};
    r.h.ah = 0x25;
    r.h.al = 0x2F;
    r.x.dx = FP_OFF(old);
    s.ds = FP_SEG(old);
    int86x(0x21, &r, &r, &s);
}
#endif

}  // namespace
