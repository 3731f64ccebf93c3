// INT 21h date and time on a file clock, as wall-clock time in the host's zone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/clocks.h"
#include "interfaces/dos.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/refclock_sock.h"
#include "platform/host/process/host_zone.h"
#include "tests/common/setting.h"
#include "tests/common/zones.h"

using teletick_test::UtcOf;

namespace {

// Every test here runs on a file clock in its own directory: the machine's real clock is never
// touched. The variable keeps naming the (removed) file afterwards, which reads as offset 0
// and cannot be written.
class DosClockTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pc_dos_clock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/clock";
        ASSERT_TRUE(teletick_test::SetSetting("TELETICK_CLOCK", file_.c_str()));
        ASSERT_EQ(setenv("TZ", "EST5EDT", 1), 0);
        tzset();
        host::HostZone::Use(host::HostZone::Load("EST5EDT"));
    }
    void TearDown() override {
        std::remove(file_.c_str());
        std::remove((file_ + ".tmp").c_str());
        rmdir(dir_.c_str());
    }

    static REGS Call(REGS in) {
        REGS out{};
        int86(0x21, &in, &out);
        return out;
    }
    static std::uint8_t SetDate(int year, int month, int day) {
        REGS r{};
        r.h.ah = 0x2B;
        r.x.cx = static_cast<std::uint16_t>(year);
        r.h.dh = static_cast<std::uint8_t>(month);
        r.h.dl = static_cast<std::uint8_t>(day);
        return Call(r).h.al;
    }
    static std::uint8_t SetTime(int hour, int minute, int second, int hundredths) {
        REGS r{};
        r.h.ah = 0x2D;
        r.h.ch = static_cast<std::uint8_t>(hour);
        r.h.cl = static_cast<std::uint8_t>(minute);
        r.h.dh = static_cast<std::uint8_t>(second);
        r.h.dl = static_cast<std::uint8_t>(hundredths);
        return Call(r).h.al;
    }
    static REGS GetDate() {
        REGS r{};
        r.h.ah = 0x2A;
        return Call(r);
    }
    static REGS GetTime() {
        REGS r{};
        r.h.ah = 0x2C;
        return Call(r);
    }
    // A time of day in hundredths of a second.
    static long At(int hour, int minute, int second, int hundredths) {
        return ((hour * 60L + minute) * 60 + second) * 100 + hundredths;
    }
    // A time read after the clock was set to `set`, which happened after the host's clock read
    // `since`: the time set, plus no more than the host's time since, however slow the host.
    static void ExpectTimeSince(const REGS& read, long set, base::Nanos since) {
        const base::Nanos elapsed = base::WallNow() - since;
        const long got = At(read.h.ch, read.h.cl, read.h.dh, read.h.dl);
        EXPECT_GE(got, set);
        EXPECT_LE(got, set + elapsed / 10'000'000) << "set " << set << ", since " << elapsed;
    }

    std::string dir_;
    std::string file_;
};

TEST_F(DosClockTest, SetDateAndTimeReadBack) {
    ASSERT_EQ(SetDate(2030, 6, 15), 0x00);
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(10, 20, 30, 0), 0x00);
    REGS d = GetDate();
    EXPECT_EQ(d.x.cx, 2030);
    EXPECT_EQ(d.h.dh, 6);
    EXPECT_EQ(d.h.dl, 15);
    EXPECT_EQ(d.h.al, 6) << "a Saturday";
    ExpectTimeSince(GetTime(), At(10, 20, 30, 0), before);
}

TEST_F(DosClockTest, HundredthsZeroStartsTheSecond) {
    ASSERT_EQ(SetDate(2024, 2, 29), 0x00);
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(12, 34, 56, 0), 0x00);
    base::Nanos now = host::SystemClock::Get().Now();
    const base::Nanos after = base::WallNow();
    // The moment set is exactly 12:34:56.00 local (EST, UTC-5) on 2024-02-29.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    tm.tm_isdst = -1;
    base::Nanos expected = static_cast<base::Nanos>(std::mktime(&tm)) * 1'000'000'000;
    EXPECT_GE(now, expected);
    EXPECT_LE(now - expected, after - before) << "the moment set, and the host's time since";
    ExpectTimeSince(GetTime(), At(12, 34, 56, 0), before);
}

TEST_F(DosClockTest, HundredthsAreKept) {
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(8, 0, 0, 70), 0x00);
    ExpectTimeSince(GetTime(), At(8, 0, 0, 70), before);
}

TEST_F(DosClockTest, SetDateKeepsTimeOfDay) {
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(23, 59, 0, 0), 0x00);
    ASSERT_EQ(SetDate(1999, 12, 31), 0x00);
    ExpectTimeSince(GetTime(), At(23, 59, 0, 0), before);
    REGS d = GetDate();
    EXPECT_EQ(d.x.cx, 1999);
    EXPECT_EQ(d.h.dh, 12);
    EXPECT_EQ(d.h.dl, 31);
}

// The program sets the date before the time; the date the clock holds already changes
// nothing, and is not written (a file clock that is not there stays away).
TEST_F(DosClockTest, SetDateToTheClocksOwnDateLeavesTheClockAlone) {
    const REGS today = GetDate();
    ASSERT_EQ(SetDate(today.x.cx, today.h.dh, today.h.dl), 0x00);
    const REGS after = GetDate();
    // Unless midnight came between the two readings.
    if (after.h.dl == today.h.dl) {
        EXPECT_NE(access(file_.c_str(), F_OK), 0) << "written";
    }
    ASSERT_EQ(SetDate(2030, 6, 15), 0x00);
    EXPECT_EQ(access(file_.c_str(), F_OK), 0) << "another date is written";
}

TEST_F(DosClockTest, SetTimeKeepsTheDateAcrossDaylightSaving) {
    // July: EDT. The time is taken as local time, whatever the offset that day.
    ASSERT_EQ(SetDate(2021, 7, 4), 0x00);
    ASSERT_EQ(SetTime(3, 0, 0, 0), 0x00);
    REGS d = GetDate();
    EXPECT_EQ(d.h.dh, 7);
    EXPECT_EQ(d.h.dl, 4);
    EXPECT_EQ(GetTime().h.ch, 3);
}

struct BadDate {
    int year, month, day;
};

TEST_F(DosClockTest, RejectedDatesChangeNothing) {
    ASSERT_EQ(SetDate(2001, 5, 6), 0x00);
    const BadDate cases[] = {{1979, 12, 31}, {2100, 1, 1},  {2023, 2, 29}, {2000, 4, 31},
                             {2024, 0, 1},   {2024, 13, 1}, {2024, 1, 0},  {2024, 1, 32}};
    for (const BadDate& c : cases) {
        EXPECT_EQ(SetDate(c.year, c.month, c.day), 0xFF)
            << c.year << "-" << c.month << "-" << c.day;
    }
    REGS d = GetDate();
    EXPECT_EQ(d.x.cx, 2001);
    EXPECT_EQ(d.h.dh, 5);
    EXPECT_EQ(d.h.dl, 6);
    // The edges that are valid.
    EXPECT_EQ(SetDate(1980, 1, 1), 0x00);
    EXPECT_EQ(SetDate(2099, 12, 31), 0x00);
    EXPECT_EQ(SetDate(2000, 2, 29), 0x00);
}

struct BadTime {
    int hour, minute, second, hundredths;
};

TEST_F(DosClockTest, RejectedTimesChangeNothing) {
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(7, 8, 9, 0), 0x00);
    const BadTime cases[] = {
        {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}, {255, 255, 255, 255}};
    for (const BadTime& c : cases) {
        EXPECT_EQ(SetTime(c.hour, c.minute, c.second, c.hundredths), 0xFF)
            << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
    }
    ExpectTimeSince(GetTime(), At(7, 8, 9, 0), before);
    EXPECT_EQ(SetTime(23, 59, 59, 99), 0x00);
}

}  // namespace

namespace {

// A clock that cannot be read comes back with the carry flag, and nothing can be set on it
// (setting the date keeps the time of day, which is not known); a readable one clears it.
TEST_F(DosClockTest, AnUnreadableClockSetsTheCarryFlag) {
    REGS date{}, time{};
    date.h.ah = 0x2A;
    time.h.ah = 0x2C;
    date.x.cflag = time.x.cflag = 1;
    EXPECT_EQ(Call(date).x.cflag, 0);
    EXPECT_EQ(Call(time).x.cflag, 0);
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a number\n", f);
    std::fclose(f);
    EXPECT_EQ(Call(date).x.cflag, 1);
    EXPECT_EQ(Call(time).x.cflag, 1);
    EXPECT_EQ(SetDate(2026, 12, 22), 0xFF);
    EXPECT_EQ(SetTime(12, 0, 0, 0), 0xFF);
}

}  // namespace

namespace {

// A host in Mountain time, the program's own TZ the runtime's EST5EDT: DOS's fields are the
// host's wall clock, as on a PC whose clock shows Mountain time.
TEST_F(DosClockTest, FieldsAreTheHostsWallClockNotTheProgramsZone) {
    host::HostZone::Use(host::HostZone::Load("America/Denver"));
    ASSERT_STREQ(std::getenv("TZ"), "EST5EDT");
    ASSERT_EQ(SetDate(2026, 7, 4), 0x00);
    base::Nanos before = base::WallNow();
    ASSERT_EQ(SetTime(12, 0, 0, 0), 0x00);
    base::Nanos expected = 1783188000LL * 1'000'000'000;  // 2026-07-04 18:00:00 UTC (MDT)
    base::Nanos now = host::SystemClock::Get().Now();
    base::Nanos after = base::WallNow();
    EXPECT_GE(now, expected);
    EXPECT_LE(now - expected, after - before) << "the moment set, and the host's time since";
    REGS t = GetTime();
    EXPECT_EQ(t.h.ch, 12);
    // The hour a clock is put back names two instants: the one nearer the clock is taken.
    ASSERT_EQ(SetDate(2026, 11, 1), 0x00);
    ASSERT_EQ(SetTime(0, 59, 0, 0), 0x00);  // 06:59 UTC, daylight time
    before = base::WallNow();
    ASSERT_EQ(SetTime(1, 30, 0, 0), 0x00);
    now = host::SystemClock::Get().Now();
    after = base::WallNow();
    base::Nanos daylight = 1793518200LL * 1'000'000'000;  // 2026-11-01 07:30:00 UTC
    EXPECT_GE(now, daylight);
    EXPECT_LE(now - daylight, after - before);
}

}  // namespace

namespace {

// A time daemon's clock takes the same instant: a Mountain host, the DOS program setting its
// date and then its time an hour ahead of the host's wall clock, hands the daemon one sample
// an hour ahead.
TEST_F(DosClockTest, ADaemonClockGetsTheInstantOfTheHostsWallClock) {
    std::string path = dir_ + "/refclock.sock";
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(teletick_test::SetSetting("TELETICK_CLOCK", ("sock:" + path).c_str()));
    host::HostZone::Use(host::HostZone::Load("America/Denver"));
    // Mountain wall-clock time an hour from now, as the C library has it under that zone.
    std::time_t ahead = std::time(nullptr) + 3600;
    std::tm fields{};
    ASSERT_EQ(setenv("TZ", "America/Denver", 1), 0);
    tzset();
    localtime_r(&ahead, &fields);
    ASSERT_EQ(setenv("TZ", "EST5EDT", 1), 0);
    tzset();
    const base::Nanos before = base::WallNow();
    ASSERT_EQ(SetDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday), 0x00);
    ASSERT_EQ(SetTime(fields.tm_hour, fields.tm_min, fields.tm_sec, 0), 0x00);
    const base::Nanos after = base::WallNow();
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    host::SockSample sample{};
    ssize_t got = -1;
    do {  // the machine's tick stops this thread now and then
        got = recv(fd, &sample, sizeof sample, 0);
    } while (got < 0 && errno == EINTR);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof sample));
    close(fd);
    ASSERT_TRUE(teletick_test::SetSetting("TELETICK_CLOCK", file_.c_str()));
    EXPECT_EQ(sample.magic, host::kSockMagic);
    // One sample, the date and the time together: the instant set, less the moment of setting
    // (which the datagram carries in microseconds, so up to one below it).
    const base::Nanos set = static_cast<base::Nanos>(ahead) * 1'000'000'000;
    EXPECT_GE(sample.offset, static_cast<double>(set - after) / 1e9 - 1e-9);
    EXPECT_LE(sample.offset, static_cast<double>(set - before + 1000) / 1e9 + 1e-9);
}

}  // namespace

namespace {

// What INT 21h 2Ah and 2Ch give, 2Bh and 2Dh take back, the clock kept, in every host zone:
// east of UTC+12, a winter the zone data calls daylight saving (Dublin), half an hour's summer
// time (Lord Howe), south of the equator, and a summer in 2099, DOS's last year. The fields
// are the host's wall clock by the C library. In 2101, past DOS's years, they are still the
// summer's, and the date is refused for its year alone.
TEST_F(DosClockTest, TheDateAndTimeItGivesItTakes) {
    struct Case {
        const char* tz;
        std::int64_t utc;
        bool taken;
    };
    const Case cases[] = {
        {"Pacific/Kiritimati", UtcOf(2027, 1, 15, 12), true},
        {"Pacific/Chatham", UtcOf(2027, 1, 15, 12), true},
        {"Europe/Dublin", UtcOf(2027, 1, 15, 12), true},
        {"Europe/Dublin", UtcOf(2027, 7, 15, 12), true},
        {"Australia/Lord_Howe", UtcOf(2027, 1, 15, 12), true},
        {"America/Santiago", UtcOf(2027, 1, 15, 12), true},
        {"Europe/Berlin", UtcOf(2099, 7, 15, 12), true},
        {"Europe/Berlin", UtcOf(2101, 7, 15, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.utc));
        host::HostZone::Use(host::HostZone::Load(c.tz));
        if (FILE* f = std::fopen(file_.c_str(), "w")) {
            std::fprintf(f, "%.9f\n",
                         static_cast<double>(c.utc) - static_cast<double>(base::WallNow()) / 1e9);
            std::fclose(f);
        }
        REGS date = GetDate(), time = GetTime();
        ASSERT_EQ(date.x.cflag, 0);
        ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
        tzset();
        std::time_t t = static_cast<std::time_t>(c.utc);
        std::tm want{};
        localtime_r(&t, &want);
        ASSERT_EQ(setenv("TZ", "EST5EDT", 1), 0);
        tzset();
        EXPECT_EQ(date.x.cx, want.tm_year + 1900);
        EXPECT_EQ(date.h.dh, want.tm_mon + 1);
        EXPECT_EQ(date.h.dl, want.tm_mday);
        EXPECT_EQ(date.h.al, want.tm_wday);
        EXPECT_EQ(time.h.ch, want.tm_hour);
        EXPECT_EQ(time.h.cl, want.tm_min);
        const host::Nanos before = base::WallNow();
        if (!c.taken) {
            host::Nanos clock = host::SystemClock::Get().Now();
            EXPECT_EQ(SetDate(date.x.cx, date.h.dh, date.h.dl), 0xFF);
            EXPECT_LE(
                std::llabs(host::SystemClock::Get().Now() - clock - (base::WallNow() - before)),
                10'000'000)
                << "the clock unchanged";
            continue;
        }
        ASSERT_EQ(SetDate(date.x.cx, date.h.dh, date.h.dl), 0x00);
        ASSERT_EQ(SetTime(time.h.ch, time.h.cl, time.h.dh, time.h.dl), 0x00);
        host::Nanos now = host::SystemClock::Get().Now();
        const host::Nanos after = base::WallNow();
        const host::Nanos read =
            (static_cast<host::Nanos>(c.utc) + time.h.dh % 60 - want.tm_sec) * 1'000'000'000 +
            time.h.dl * 10'000'000LL;
        EXPECT_GE(now, read);
        EXPECT_LE(now - read, after - before) << "the instant read, and the host's time since";
    }
    host::HostZone::Use(host::HostZone::Load("EST5EDT"));
}

}  // namespace
