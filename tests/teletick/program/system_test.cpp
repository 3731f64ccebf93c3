// The program's own system calls: the clock both ways and, on DOS, the Ctrl-Break frame.
#include "teletick/program/system.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "teletick/program/time_stamp.h"
#include "teletick/support/error.h"
#include "tests/teletick/program/test_support.h"

#if defined(TELETICK_DOS)
#include "interfaces/dos.h"
#include "tests/common/setting.h"
#endif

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
