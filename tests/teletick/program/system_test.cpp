// The program's own system calls: the clock both ways, what the clock's service answers and,
// on DOS, the Ctrl-Break frame.
#include "teletick/program/system.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/host/clock/clock.h"
#include "teletick/program/time_stamp.h"
#include "teletick/support/error.h"
#include "tests/common/setting.h"
#include "tests/teletick/program/test_support.h"

#if defined(TELETICK_DOS)
#include "interfaces/dos.h"
#include "platform/pc/services.h"
#endif

using teletick_test::ClockFile;
using teletick_test::ClockOffset;
using teletick_test::ResetClock;
using teletick_test::ScopedTz;

namespace {

// The host's clock, which the file clock runs on (time() may lag it by a tick).
long long HostNanos() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
constexpr long long kSecond = 1'000'000'000;

class SystemClockTest : public testing::Test {
  protected:
    void SetUp() override { ResetClock(); }
    void TearDown() override { ResetClock(); }
};

TEST_F(SystemClockTest, ReadsTheComputersClock) {
    for (const char* zone : {"EST5EDT", "UTC0", "CET-1CEST"}) {
        ScopedTz tz(zone);
        const long long before = HostNanos();
        TimeStamp now;
        const long long after = HostNanos();
        ASSERT_TRUE(now.Known());
        // The whole second of a reading between the two of the host.
        EXPECT_GE(now.Value(), before / kSecond) << zone;
        EXPECT_LE(now.Value(), after / kSecond) << zone;
    }
}

TEST_F(SystemClockTest, SetsTheComputersClock) {
    ScopedTz tz("EST5EDT");
    for (long long ahead : {5000LL, -40000LL, 86400LL * 400}) {
        const long long before = HostNanos();
        const std::time_t target = static_cast<std::time_t>(before / kSecond + ahead);
        ASSERT_TRUE(TimeStamp(target).SetSystemClock());
        const long long after = HostNanos();
        // Set to the whole second at a moment between the host's two readings: the fraction of
        // the moment is gone.
        const long long set = static_cast<long long>(target) * kSecond;
        EXPECT_GE(ClockOffset(), static_cast<double>(set - after) / kSecond - 1e-6) << ahead;
        EXPECT_LE(ClockOffset(), static_cast<double>(set - before) / kSecond + 1e-6) << ahead;
        TimeStamp read;
        const long long later = HostNanos();
        EXPECT_GE(read.Value(), target) << ahead;
        EXPECT_LE(read.Value(), target + (later - before) / kSecond) << ahead;
    }
}

// The program learns from its system where a setting of the clock goes, as the system's clock
// service names it; it never reads the host's TELETICK_CLOCK itself.
TEST_F(SystemClockTest, TheSystemSaysWhereItsSettingsGo) {
    const struct {
        std::string setting;  // what the host's clock is, as TELETICK_CLOCK says
        ClockKeeper::Kind kind;
        std::string name;
    } cases[] = {
        {ClockFile(), ClockKeeper::kFile, ClockFile()},
        {"sock:/run/teletick/acts.sock", ClockKeeper::kDaemon, "sock:/run/teletick/acts.sock"},
        {"shm:2", ClockKeeper::kDaemon, "shm:2"},
        {"", ClockKeeper::kSystemClock, ""},
    };
    host::SystemClock& clock = host::SystemClock::Get();
    const host::ClockSetting before = clock.Setting();
    for (const auto& c : cases) {
        clock.Use(host::ParseClockSetting(c.setting.c_str()), false);
        ClockKeeper keeper = AskClockKeeper();
        EXPECT_EQ(keeper.kind, c.kind) << c.setting;
        EXPECT_EQ(keeper.name, c.name) << c.setting;
    }
    clock.Use(before, false);
}

// What the daemon took comes only from a clock that hands its settings to one: the stand-ins'
// service answers every clock, and a clock file's or the system clock's settings reach no
// daemon, so the program does not wait for samples or fail a run that none reached.
TEST_F(SystemClockTest, OnlyADaemonsClockTellsOfSamples) {
    const struct {
        std::string setting;  // TELETICK_CLOCK
        bool daemon;
    } cases[] = {
        {ClockFile(), false},
        {"", false},
        {"sock:/nonexistent/teletick/acts.sock", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(teletick_test::SetSetting("TELETICK_CLOCK", c.setting)) << c.setting;
        long taken = -1;
        bool waiting = true;
        EXPECT_EQ(DaemonSamples(taken, waiting), c.daemon) << c.setting;
        if (c.daemon) {
            // No daemon behind the socket: nothing taken, nothing on its way.
            EXPECT_EQ(taken, 0) << c.setting;
            EXPECT_FALSE(waiting) << c.setting;
        }
    }
    ASSERT_TRUE(teletick_test::SetSetting("TELETICK_CLOCK", ClockFile()));
}

// Before it dials, the program asks its system whether the clock serves what the run does with
// it. The stand-ins answer from the host's clock as the start's checks have it, and the reason
// of any refusal is the run's last line, said once; an answer that serves says nothing. Each
// row runs in a child of its own, which ends as the program would, with a status other than 0.
TEST(ClockUseDeathTest, TheSystemSaysWhetherItsClockServesTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child makes the row again, so what it names is the same in every one.
    const std::string folder = "/";
    const std::string daemon =
        "teletick: a time daemon keeps the computer's clock synchronised, and a step would undo "
        "its work: hand the time to the daemon with TELETICK_CLOCK=sock:PATH or "
        "TELETICK_CLOCK=shm:N, or set TELETICK_STEP=1 to step the clock anyway\n";
    const std::string privilege =
        "teletick: setting the computer's clock needs the privilege to do so (CAP_SYS_TIME)\n";
    const struct {
        const char* kind;
        std::string clock;  // TELETICK_CLOCK; empty: the real clock, on a kernel the test plays
        bool synchronised, mayStep, step;
        ClockUse use;
        ClockAnswer answer;
        std::string err;  // all of standard error
    } rows[] = {
        {"a file clock", "$FILE", false, false, false, ClockUse::kSet, ClockAnswer::kServes, ""},
        {"a folder for a clock file, read", folder, false, true, false, ClockUse::kRead,
         ClockAnswer::kUnusable,
         "teletick: TELETICK_CLOCK=" + folder + ": cannot read clock file " + folder +
             ": Is a directory\n"},
        {"the real clock, free", "", false, true, false, ClockUse::kSet, ClockAnswer::kServes, ""},
        {"beside a daemon", "", true, true, false, ClockUse::kSet, ClockAnswer::kNotSettable,
         daemon},
        {"beside a daemon, a trial run", "", true, true, false, ClockUse::kRead,
         ClockAnswer::kServes, ""},
        {"beside a daemon, the step asked for", "", true, true, true, ClockUse::kSet,
         ClockAnswer::kServes, ""},
        {"without the privilege", "", false, false, false, ClockUse::kSet,
         ClockAnswer::kNotSettable, privilege},
        {"without the privilege, a trial run", "", false, false, false, ClockUse::kRead,
         ClockAnswer::kServes, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EXIT(
            {
                teletick_test::ScopedRealClock real;
                real.kernel.synchronised = row.synchronised;
                real.kernel.mayStep = row.mayStep;
                if (row.step) teletick_test::SetSetting("TELETICK_STEP", "1");
                if (!row.clock.empty()) {
                    teletick_test::SetSetting("TELETICK_CLOCK",
                                              row.clock == "$FILE" ? ClockFile() : row.clock);
                }
                ClockAnswer answer = AskClockUse(row.use);
                std::exit(answer == row.answer ? 10 : 11);
            },
            testing::ExitedWithCode(10), testing::Eq(row.err));
    }
}

// The question is answered once: a time daemon that takes the clock later in the call leaves
// the other looks at the service (the lines, the samples, the keeper) without a refusal, which
// would otherwise stand as the last line of a run that fails for another cause.
TEST(ClockUseDeathTest, AQuestionIsAnsweredOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            teletick_test::ScopedRealClock real;
            bool served = AskClockUse(ClockUse::kSet) == ClockAnswer::kServes;
            real.kernel.synchronised = true;
            long taken = 0;
            bool waiting = false;
            ClockLines();
            DaemonSamples(taken, waiting);
            AskClockKeeper();
            std::exit(served ? 2 : 3);
        },
        testing::ExitedWithCode(2), testing::Eq(""));
}

// A setting the system's clock cannot hold (a hostile line's year, a day its month lacks) is
// refused whole: DOS sets the date and the time in two calls, and the time of day was set on
// today's date after the date was refused.
TEST_F(SystemClockTest, ASettingTheClockCannotHoldSetsNothing) {
    ScopedTz tz("EST5EDT");
#if defined(TELETICK_DOS)
    const int beyond = 2100;  // INT 21h 2Bh takes 1980 to 2099
#else
    const int beyond = 2080;  // DosSetDateTime takes 1980 to 2079
#endif
    struct Case {
        int year, month, day;
    };
    // A year past 16 bits would wrap into the register to 1990.
    const Case cases[] = {
        {beyond, 1, 1}, {1979, 12, 31}, {1970, 6, 1}, {2030, 2, 30}, {65536 + 1990, 1, 1}};
    for (const Case& c : cases) {
        std::tm fields{};
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month - 1;
        fields.tm_mday = c.day;
        fields.tm_hour = 12;
        fields.tm_min = 34;
        fields.tm_sec = 56;
        EXPECT_FALSE(WriteSystemClock(fields)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_FALSE(std::filesystem::exists(teletick_test::ClockFile())) << "nothing set";
    }
}

#if defined(TELETICK_DOS)

void NobodyThere(REGS&, SREGS&) {}

// A DOS without the clock's service: the clock is the system's own.
TEST(DosClockServiceTest, WithoutTheServiceTheClockIsTheSystems) {
    REGS r{};
    SREGS s{};
    r.h.ah = 0x35;
    r.h.al = 0x2F;
    int86x(0x21, &r, &r, &s);
    const FarPtr service = MK_FP(s.es, r.x.bx);
    pc::SetVector(0x2F, pc::ServiceAddress(&NobodyThere));
    ClockKeeper keeper = AskClockKeeper();
    ClockAnswer answer = ClockAnswer::kUnusable;
    {
        // Nobody to ask whether the clock can be set: the run goes on, and the setting tells.
        teletick_test::ScopedRealClock real;
        real.kernel.synchronised = true;
        answer = AskClockUse(ClockUse::kSet);
    }
    pc::SetVector(0x2F, service);
    EXPECT_EQ(keeper.kind, ClockKeeper::kSystemClock);
    EXPECT_EQ(keeper.name, "");
    EXPECT_EQ(answer, ClockAnswer::kServes);
    EXPECT_EQ(AskClockKeeper().kind, ClockKeeper::kFile);
}

FarPtr BreakVector() {
    REGS r{};
    SREGS s{};
    r.h.ah = 0x35;
    r.h.al = 0x23;
    int86x(0x21, &r, &r, &s);
    return MK_FP(s.es, r.x.bx);
}

int BreakChecking() {
    REGS r{};
    r.x.ax = 0x3300;
    int86(0x21, &r, &r);
    return r.h.dl;
}

void SetBreakChecking(int on) {
    REGS r{};
    r.x.ax = 0x3301;
    r.h.dl = static_cast<std::uint8_t>(on);
    int86(0x21, &r, &r);
}

TEST(DosFrameTest, CtrlBreakStateAndVectorArePutBack) {
    for (int checking : {0, 1}) {
        SetBreakChecking(checking);
        FarPtr before = BreakVector();
        StartSystem();
        EXPECT_EQ(BreakVector(), CodeAddress(BreakHandler));
        SetBreakChecking(!checking);  // whatever happens during the run
        EndSystem();
        EXPECT_EQ(BreakVector(), before);
        EXPECT_EQ(BreakChecking(), checking);
        EndSystem();  // a second time changes nothing
        EXPECT_EQ(BreakVector(), before);
    }
}

void ReportBreakChecking() {
    std::fprintf(stderr, "break checking %d\n", BreakChecking());
}

// A fatal report ends the program through exit(), past the normal end. In the child the
// machine's exit check ends with status 3 if INT 23h still points into the program; the
// checking state is reported by an exit routine that runs after the program's own.
TEST(DosFrameDeathTest, FatalReportPutsTheCtrlBreakFrameBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    teletick_test::SetSetting("TELETICK_PC_CHECK", "1");
    EXPECT_EXIT(
        {
            SetBreakChecking(1);
            std::atexit(ReportBreakChecking);
            StartSystem();
            SetBreakChecking(0);
            Error("Watch::SetWatch out of memory", " ", "\n", 1);
        },
        testing::ExitedWithCode(1), "^Watch::SetWatch out of memory \nbreak checking 1\n$");
    teletick_test::SetSetting("TELETICK_PC_CHECK", "");
}

#endif

}  // namespace
