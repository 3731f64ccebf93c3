// The computer's clock handed to a time daemon: one sample per setting, a date-then-time pair
// made one, and the whole path from SystemClock to a socket.
#include "platform/host/clock/daemon_clock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/refclock_sock.h"
#include "tests/common/datagram_fill.h"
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
    // takes: whether the daemon takes what it is sent.
    explicit RecordingRefclock(Log* log, bool takes = true) : log_(log), takes_(takes) {}
    bool SendBy(const RefclockSample& sample, Deadline, std::string* why) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->samples.push_back(sample);
        if (!takes_ && why != nullptr) *why = "refused";
        return takes_;
    }

  private:
    Log* log_;
    bool takes_;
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

// The daemon's socket as a daemon that has stopped reading leaves it: its queue full, so that a
// send waits for room. Fillers are shorter than a sample.
class StalledDaemon {
  public:
    explicit StalledDaemon(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        full_ = bound_ && teletick_test::FillDatagramQueue(a);
    }
    ~StalledDaemon() { close(fd_); }
    bool Full() const { return full_; }
    // Reads what waits: the samples among it, in their order.
    std::vector<SockSample> Drain() {
        std::vector<SockSample> samples;
        SockSample s{};
        for (ssize_t n; (n = recv(fd_, &s, sizeof s, MSG_DONTWAIT)) >= 0;)
            if (n == static_cast<ssize_t>(sizeof s) && s.magic == kSockMagic) samples.push_back(s);
        return samples;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
    bool full_ = false;
};

// A sender whose sends say when they start and end, and wait for room for a minute rather
// than the 2 s bound, so that only a failure of the test reaches it.
class WatchedRefclock : public Refclock {
  public:
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0, ended = 0;
        bool WaitStarted(int n) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, 30s, [&] { return started >= n; });
        }
        int Ended() {
            std::lock_guard<std::mutex> lock(mutex);
            return ended;
        }
    };
    WatchedRefclock(std::unique_ptr<Refclock> inner, Watch* watch)
        : inner_(std::move(inner)), watch_(watch) {}
    bool SendBy(const RefclockSample& sample, Deadline, std::string* why) override {
        Step(&Watch::started);
        bool taken = inner_->SendBy(sample, std::chrono::steady_clock::now() + 60s, why);
        Step(&Watch::ended);
        return taken;
    }

  private:
    void Step(int Watch::*count) {
        std::lock_guard<std::mutex> lock(watch_->mutex);
        ++(watch_->*count);
        watch_->changed.notify_all();
    }
    std::unique_ptr<Refclock> inner_;
    Watch* watch_;
};

// A daemon that pauses reading holds a send: the settings made meanwhile neither wait for it
// nor take their time stamp after it, and none is lost behind it. Each sample is the time set at
// the moment of its setting, held between the host's readings around that setting.
TEST(DaemonClockTest, SettingsWhileASendWaitsForRoomKeepTheirMomentAndOrder) {
    teletick_test::TempDir dir;
    std::string path = dir.File("refclock.sock");
    StalledDaemon daemon(path);
    ASSERT_TRUE(daemon.Full());
    std::string why;
    std::unique_ptr<Refclock> socket = SockRefclock::Open(path, &why);
    ASSERT_TRUE(socket) << why;
    WatchedRefclock::Watch watch;
    DaemonClock clock(std::make_unique<WatchedRefclock>(std::move(socket), &watch), 0ms);

    struct Setting {
        Nanos before, when, after;
    };
    std::vector<Setting> settings;
    auto set = [&](Nanos ahead) {
        Setting s{base::WallNow(), 0, 0};
        s.when = s.before + ahead;
        EXPECT_TRUE(clock.Set(s.when, nullptr));
        s.after = base::WallNow();
        settings.push_back(s);
    };
    set(kS);
    ASSERT_TRUE(watch.WaitStarted(1)) << "the first sample was never sent";
    // On a thread of its own, so that a setting that waits for the send shows as one.
    auto meanwhile = std::async(std::launch::async, [&] {
        set(2 * kS);
        set(3 * kS);
    });
    bool returned = meanwhile.wait_for(30s) == std::future_status::ready;
    bool sendHeld = watch.Ended() == 0;
    std::vector<SockSample> samples = daemon.Drain();  // room at last
    meanwhile.wait();
    EXPECT_TRUE(returned && sendHeld) << "a setting waited for the send before it";
    ASSERT_TRUE(clock.Close(&why)) << why;
    for (const SockSample& s : daemon.Drain()) samples.push_back(s);

    ASSERT_EQ(samples.size(), settings.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Nanos local = static_cast<Nanos>(samples[i].tv.tv_sec) * kS + samples[i].tv.tv_usec * 1000;
        EXPECT_GE(local, settings[i].before - 1000) << i;  // the datagram keeps microseconds
        EXPECT_LE(local, settings[i].after) << i;
        EXPECT_NEAR(samples[i].offset, static_cast<double>(settings[i].when - local) / 1e9, 1e-9)
            << i;
    }
}

// What the daemon made of the settings: only what it took counts, and a setting still waiting
// for the next, or in a send, is on its way.
TEST(DaemonClockTest, TheSamplesCountWhatTheDaemonTook) {
    for (bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "a daemon that takes" : "a daemon that refuses");
        RecordingRefclock::Log log;
        DaemonClock clock(std::make_unique<RecordingRefclock>(&log, takes), 10s);
        ASSERT_TRUE(clock.Set(base::WallNow() + kS, nullptr));
        EXPECT_TRUE(clock.Samples().waiting);
        EXPECT_EQ(clock.Close(nullptr), takes);
        ASSERT_TRUE(clock.Set(base::WallNow() - kS, nullptr) ||
                    !takes);  // after Close: sent at once
        DaemonSamples samples = clock.Samples();
        EXPECT_EQ(log.Size(), 2u);
        EXPECT_EQ(samples.taken, takes ? 2 : 0);
        EXPECT_FALSE(samples.waiting);
    }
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
    // The daemon took it; a file clock has no daemon to ask. The sender counts the sample once
    // its send has returned, which may be just after the datagram arrived here.
    DaemonSamples samples;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        ASSERT_TRUE(SystemClock::Get().Samples(&samples));
    } while (samples.waiting && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(std::chrono::milliseconds(1)), true));
    EXPECT_EQ(samples.taken, 1);
    teletick_test::SetSetting("TELETICK_CLOCK", dir.File("clock"));
    EXPECT_FALSE(SystemClock::Get().Samples(&samples));
    teletick_test::SetSetting("TELETICK_CLOCK", "");
    close(fd);
}

}  // namespace
}  // namespace host
