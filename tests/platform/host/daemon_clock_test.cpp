// The computer's clock handed to a time daemon: one sample per setting, a date-then-time pair
// made one, and the whole path from SystemClock to a socket.
#include "platform/host/clock/daemon_clock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/refclock_sock.h"
#include "tests/common/setting.h"
#include "tests/common/temp_dir.h"

namespace host {
namespace {

using namespace std::chrono_literals;
constexpr Nanos kMs = 1000000;
constexpr Nanos kS = 1000 * kMs;

class RecordingRefclock : public Refclock {
  public:
    struct Log {
        std::mutex mutex;
        std::vector<RefclockSample> samples;
        std::size_t Size() {
            std::lock_guard<std::mutex> lock(mutex);
            return samples.size();
        }
    };
    explicit RecordingRefclock(Log* log) : log_(log) {}
    bool Send(const RefclockSample& sample, std::string*) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->samples.push_back(sample);
        return true;
    }

  private:
    Log* log_;
};

// A clock reading taken between two readings of the host's clock, less `offset`, lies between
// them: a bound that holds however long the host keeps the test from running.
void ExpectReadsHostPlus(const std::function<Nanos()>& now, Nanos offset) {
    Nanos before = base::WallNow();
    Nanos read = now();
    Nanos after = base::WallNow();
    EXPECT_GE(read - offset, before);
    EXPECT_LE(read - offset, after);
}

bool WaitFor(RecordingRefclock::Log& log, std::size_t n) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (log.Size() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DaemonClockTest, ASettingBecomesOneSampleAtTheMomentOfSetting) {
    RecordingRefclock::Log log;
    DaemonClock clock(std::make_unique<RecordingRefclock>(&log), 20ms);
    Nanos before = base::WallNow();
    ASSERT_TRUE(clock.Set(before + kS / 4, nullptr));
    Nanos after = base::WallNow();
    ASSERT_TRUE(WaitFor(log, 1));
    RefclockSample s = log.samples[0];
    EXPECT_GE(s.local, before);
    EXPECT_LE(s.local, after);
    EXPECT_EQ(s.offset, before + kS / 4 - s.local) << "the time set, at the moment of setting";
    EXPECT_EQ(s.leap, 0);
    // Handed over, the clock reads the real clock again.
    ExpectReadsHostPlus([&] { return clock.Now(); }, 0);
}

// DOS sets the date and then the time, each keeping the other half of the clock: the daemon
// gets the pair as one sample, and the time's half sees the date that was set.
TEST(DaemonClockTest, ADateThenATimeAreOneSample) {
    RecordingRefclock::Log log;
    DaemonClock clock(std::make_unique<RecordingRefclock>(&log), 10s);
    Nanos day = 86400 * kS;
    Nanos start = base::WallNow();
    ASSERT_TRUE(clock.Set(clock.Now() + day, nullptr));  // the date: a day ahead
    Nanos dated = clock.Now();
    Nanos read = base::WallNow();
    EXPECT_GE(dated - day, start);
    EXPECT_LE(dated - day, read);
    ASSERT_TRUE(clock.Set(dated + kS / 4, nullptr));  // the time, on that date
    Nanos end = base::WallNow();
    EXPECT_EQ(log.Size(), 0u);
    ASSERT_TRUE(clock.Close(nullptr));
    ASSERT_EQ(log.Size(), 1u);
    // Each setting loses only the moments between its reading and its setting.
    EXPECT_LE(log.samples[0].offset, day + kS / 4);
    EXPECT_GE(log.samples[0].offset, day + kS / 4 - (end - start));
}

TEST(DaemonClockTest, SettingsApartAreSamplesEach) {
    RecordingRefclock::Log log;
    auto clock = std::make_unique<DaemonClock>(std::make_unique<RecordingRefclock>(&log), 20ms);
    ASSERT_TRUE(clock->Set(base::WallNow() + kS, nullptr));
    ASSERT_TRUE(WaitFor(log, 1));
    ASSERT_TRUE(clock->Set(base::WallNow() - kS, nullptr));
    clock.reset();  // what is waiting is handed over, not lost
    ASSERT_EQ(log.Size(), 2u);
    EXPECT_GT(log.samples[0].offset, 0);
    EXPECT_LT(log.samples[1].offset, 0);
}

// How many lines a call hands over: only a daemon clock takes more than the one.
TEST(DaemonClockTest, SamplesPerCallFollowTheClockAndTheSetting) {
    struct Case {
        const char* clock;    // TELETICK_CLOCK, null for none
        const char* samples;  // TELETICK_SAMPLES, null for none
        int lines;
    } cases[] = {
        {nullptr, nullptr, 0},       {"/tmp/clock", "5", 0}, {"sock:/run/x.sock", nullptr, 8},
        {"sock:/run/x.sock", "", 8}, {"shm:2", "1", 1},      {"shm:2", "60", 60},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            teletick_test::SetSetting(name, value != nullptr ? value : "");
        };
        set("TELETICK_CLOCK", c.clock);
        set("TELETICK_SAMPLES", c.samples);
        EXPECT_EQ(StartSettings()->SamplesPerCall(), c.lines)
            << (c.clock ? c.clock : "-") << " " << (c.samples ? c.samples : "-");
    }
    teletick_test::SetSetting("TELETICK_CLOCK", "");
    teletick_test::SetSetting("TELETICK_SAMPLES", "");
}

// TELETICK_CLOCK=sock:PATH, from the setting of the computer's clock to the datagram.
TEST(DaemonClockTest, SystemClockSendsItsSettingToTheSocket) {
    teletick_test::TempDir dir;
    std::string path = dir.File("refclock.sock");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    teletick_test::SetSetting("TELETICK_CLOCK", ("sock:" + path).c_str());
    std::string why;
    ASSERT_TRUE(CheckClockSetting(ParseClockSetting(("sock:" + path).c_str()), &why)) << why;
    ExpectReadsHostPlus([] { return SystemClock::Get().Now(); }, 0);
    Nanos before = base::WallNow();
    ASSERT_TRUE(SystemClock::Get().Set(before + kS / 4, &why)) << why;
    Nanos after = base::WallNow();
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SockSample s{};
    ASSERT_EQ(recv(fd, &s, sizeof s, 0), static_cast<ssize_t>(sizeof s));
    EXPECT_EQ(s.magic, kSockMagic);
    // The datagram carries microseconds: the moment of setting, and the time set at it.
    Nanos local = static_cast<Nanos>(s.tv.tv_sec) * kS + s.tv.tv_usec * 1000;
    EXPECT_GE(local, before - 1000);
    EXPECT_LE(local, after);
    EXPECT_NEAR(s.offset, static_cast<double>(before + kS / 4 - local) / 1e9, 1e-9);

    // The real clock is untouched.
    ExpectReadsHostPlus([] { return SystemClock::Get().Now(); }, 0);
    teletick_test::SetSetting("TELETICK_CLOCK", "");
    close(fd);
}

}  // namespace
}  // namespace host
