// The samples handed to a time daemon: their layouts as the daemons read them, their values,
// and a daemon that is not there.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/clock_setting.h"
#include "platform/host/clock/refclock_shm.h"
#include "platform/host/clock/refclock_sock.h"
#include "platform/host/settings/settings_check.h"
#include "tests/common/setting.h"
#include "tests/common/shm_unit.h"
#include "tests/common/temp_dir.h"

namespace host {
namespace {

constexpr Nanos kS = 1000000000;

// chronyd's sock_sample and the NTP shmTime on this 64-bit host, as the daemons' own
// definitions lay them out.
TEST(RefclockLayout, SockSampleIsTheDaemonsDatagram) {
    EXPECT_EQ(sizeof(SockSample), 40u);
    EXPECT_EQ(offsetof(SockSample, tv), 0u);
    EXPECT_EQ(offsetof(SockSample, offset), 16u);
    EXPECT_EQ(offsetof(SockSample, pulse), 24u);
    EXPECT_EQ(offsetof(SockSample, leap), 28u);
    EXPECT_EQ(offsetof(SockSample, pad), 32u);
    EXPECT_EQ(offsetof(SockSample, magic), 36u);
    EXPECT_EQ(kSockMagic, 0x534f434b);
}

TEST(RefclockLayout, ShmTimeIsTheDaemonsSegment) {
    struct Field {
        std::size_t at, expected;
        const char* name;
    } fields[] = {
        {offsetof(ShmTime, mode), 0, "mode"},
        {offsetof(ShmTime, count), 4, "count"},
        {offsetof(ShmTime, clockTimeStampSec), 8, "clockTimeStampSec"},
        {offsetof(ShmTime, clockTimeStampUSec), 16, "clockTimeStampUSec"},
        {offsetof(ShmTime, receiveTimeStampSec), 24, "receiveTimeStampSec"},
        {offsetof(ShmTime, receiveTimeStampUSec), 32, "receiveTimeStampUSec"},
        {offsetof(ShmTime, leap), 36, "leap"},
        {offsetof(ShmTime, precision), 40, "precision"},
        {offsetof(ShmTime, nsamples), 44, "nsamples"},
        {offsetof(ShmTime, valid), 48, "valid"},
        {offsetof(ShmTime, clockTimeStampNSec), 52, "clockTimeStampNSec"},
        {offsetof(ShmTime, receiveTimeStampNSec), 56, "receiveTimeStampNSec"},
        {offsetof(ShmTime, dummy), 60, "dummy"},
    };
    for (const Field& f : fields) EXPECT_EQ(f.at, f.expected) << f.name;
    EXPECT_EQ(sizeof(ShmTime), 96u);
    EXPECT_EQ(kShmKeyBase, 0x4E545030);
}

TEST(SockSampleValue, LocalTimeAndOffsetKeepTheSetTimeToTheNanosecond) {
    struct Case {
        Nanos local, offset;
        long sec, usec;
        double seconds;
    } cases[] = {
        {1766404800 * kS + 123456789, 250 * 1000000, 1766404800, 123456, 0.250000789},
        {1766404800 * kS, -3 * kS - 500000000, 1766404800, 0, -3.5},
        {1766404800 * kS + 999999999, 0, 1766404800, 999999, 0.000000999},
        {-kS / 2, 0, -1, 500000, 0.0},
    };
    for (const Case& c : cases) {
        SockSample s = MakeSockSample({c.local, c.offset, 0});
        EXPECT_EQ(s.tv.tv_sec, c.sec);
        EXPECT_EQ(s.tv.tv_usec, c.usec);
        EXPECT_NEAR(s.offset, c.seconds, 1e-12);
        EXPECT_EQ(s.pulse, 0);
        EXPECT_EQ(s.magic, kSockMagic);
    }
    EXPECT_EQ(MakeSockSample({0, 0, 1}).leap, 1);
}

TEST(ShmSampleValue, TheCountProtocolIsFollowedAndValidIsSetLast) {
    ShmTime segment{};
    segment.count = 41;
    RefclockSample sample{1766404800 * kS + 100000000, 250123456, 2};
    WriteShmSample(&segment, sample);
    EXPECT_EQ(segment.mode, 1);
    EXPECT_EQ(segment.count, 43);  // raised before and after the fields
    EXPECT_EQ(segment.valid, 1);
    EXPECT_EQ(segment.receiveTimeStampSec, 1766404800);
    EXPECT_EQ(segment.receiveTimeStampUSec, 100000);
    EXPECT_EQ(segment.receiveTimeStampNSec, 100000000u);
    EXPECT_EQ(segment.clockTimeStampSec, 1766404800);
    EXPECT_EQ(segment.clockTimeStampUSec, 350123);
    EXPECT_EQ(segment.clockTimeStampNSec, 350123456u);
    EXPECT_EQ(segment.leap, 2);
    EXPECT_EQ(segment.precision, kShmPrecision);

    // A true time in the next second, and one behind the local time.
    WriteShmSample(&segment, {1766404800 * kS + 900000000, 250000000, 0});
    EXPECT_EQ(segment.clockTimeStampSec, 1766404801);
    EXPECT_EQ(segment.clockTimeStampNSec, 150000000u);
    WriteShmSample(&segment, {1766404800 * kS + 100000000, -200000000, 0});
    EXPECT_EQ(segment.clockTimeStampSec, 1766404799);
    EXPECT_EQ(segment.clockTimeStampNSec, 900000000u);
    EXPECT_EQ(segment.count, 47);
}

// A writer and a reader race over one segment as a daemon reads it (count, valid, the fields,
// count again; the copy kept only when valid was set and count did not move): no sample the
// reader keeps may be half written. The writer is another process, as it is to the daemon.
TEST(ShmSampleValue, AReaderRacingTheWriterNeverKeepsAHalfWrittenSample) {
    struct Shared {
        ShmTime segment;
        std::atomic<long> written;
        std::atomic<bool> stop;
    };
    void* at =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(at, MAP_FAILED);
    Shared* shared = new (at) Shared{};
    // Sample i: local time and true time equal, so every field of one sample agrees with
    // every other; a half-written copy mixes two samples.
    auto sampleAt = [](long i) {
        return RefclockSample{(1766404800 + i) * kS + (i % 1000) * 1000001, 0, 0};
    };
    constexpr long kSamples = 1000000;
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (long i = 1; !shared->stop.load(); ++i) {
            WriteShmSample(&shared->segment, sampleAt(i));
            shared->written.store(i);
        }
        _exit(0);
    }
    ShmTime& seg = shared->segment;
    // Each load an acquire, so that none moves after the count read last.
    auto load = [](auto& field) {
        return std::atomic_ref<std::remove_reference_t<decltype(field)>>(field).load(
            std::memory_order_acquire);
    };
    long kept = 0, halfWritten = 0;
    auto readOnce = [&] {
        int before = std::atomic_ref<int>(seg.count).load(std::memory_order_acquire);
        int valid = std::atomic_ref<int>(seg.valid).load(std::memory_order_acquire);
        time_t clockSec = load(seg.clockTimeStampSec), receiveSec = load(seg.receiveTimeStampSec);
        unsigned clockNSec = load(seg.clockTimeStampNSec);
        unsigned receiveNSec = load(seg.receiveTimeStampNSec);
        int clockUSec = load(seg.clockTimeStampUSec), receiveUSec = load(seg.receiveTimeStampUSec);
        int after = std::atomic_ref<int>(seg.count).load(std::memory_order_acquire);
        if (valid != 1 || before != after) return false;
        ++kept;
        if (clockSec != receiveSec || clockNSec != receiveNSec ||
            clockUSec != static_cast<int>(clockNSec / 1000) ||
            receiveUSec != static_cast<int>(receiveNSec / 1000)) {
            ++halfWritten;
        }
        return true;
    };
    while (shared->written.load() < kSamples) readOnce();
    shared->stop.store(true);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(halfWritten, 0) << "of " << kept << " samples kept";
    // With the writer gone the segment holds its last sample, whole and valid.
    EXPECT_TRUE(readOnce());
    EXPECT_EQ(halfWritten, 0);
    EXPECT_EQ(seg.clockTimeStampSec, 1766404800 + shared->written.load());
    munmap(at, sizeof(Shared));
}

// A datagram socket of the test's own, standing in for the daemon's.
class FakeDaemonSocket {
  public:
    explicit FakeDaemonSocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~FakeDaemonSocket() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool Bound() const { return bound_; }
    // The next datagram's size, waiting at most 5 s; -1 when none came.
    ssize_t Receive(SockSample* s) {
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return recv(fd_, s, sizeof *s + 8, 0);
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(SockRefclockTest, SendsOneDatagramOfTheSample) {
    teletick_test::TempDir dir;
    FakeDaemonSocket daemon(dir.File("refclock.sock"));
    ASSERT_TRUE(daemon.Bound());
    std::string why;
    auto refclock = SockRefclock::Open(dir.File("refclock.sock"), &why);
    ASSERT_TRUE(refclock) << why;
    ASSERT_TRUE(refclock->Send({1766404800 * kS, kS / 4, 0}, &why)) << why;
    SockSample s[2]{};
    EXPECT_EQ(daemon.Receive(s), static_cast<ssize_t>(sizeof(SockSample)));
    EXPECT_EQ(s[0].tv.tv_sec, 1766404800);
    EXPECT_DOUBLE_EQ(s[0].offset, 0.25);
    EXPECT_EQ(s[0].magic, kSockMagic);
}

TEST(SockRefclockTest, ADaemonThatIsGoneIsAnError) {
    teletick_test::TempDir dir;
    std::string why;
    EXPECT_FALSE(SockRefclock::Open(dir.File("none.sock"), &why));
    EXPECT_NE(why.find("no time daemon listens on " + dir.File("none.sock")), std::string::npos)
        << why;

    // The socket file left behind by a daemon that has ended.
    {
        FakeDaemonSocket daemon(dir.File("stale.sock"));
        ASSERT_TRUE(daemon.Bound());
    }
    why.clear();
    EXPECT_FALSE(SockRefclock::Open(dir.File("stale.sock"), &why));
    EXPECT_NE(why.find("no time daemon listens"), std::string::npos) << why;

    // Gone after the check: the sample is refused, and says so.
    FakeDaemonSocket daemon(dir.File("later.sock"));
    auto refclock = SockRefclock::Open(dir.File("later.sock"), &why);
    ASSERT_TRUE(refclock) << why;
    daemon.Close();
    why.clear();
    EXPECT_FALSE(refclock->Send({base::WallNow(), 0, 0}, &why));
    EXPECT_NE(why.find("did not take the sample"), std::string::npos) << why;
}

TEST(ShmRefclockTest, AttachesTheDaemonsSegmentAndNeverMakesOne) {
    teletick_test::ShmUnit claim;
    int unit = claim.Number();
    ASSERT_GE(unit, 0);
    std::string why;
    EXPECT_FALSE(ShmRefclock::Open(unit, &why));
    EXPECT_NE(why.find("no time daemon has made the shared-memory segment of unit " +
                       std::to_string(unit)),
              std::string::npos)
        << why;
    EXPECT_LT(shmget(static_cast<key_t>(kShmKeyBase + unit), 0, 0), 0) << "a segment was made";

    // The daemon's segment, made as the daemon makes it.
    int id = shmget(static_cast<key_t>(kShmKeyBase + unit), sizeof(ShmTime), IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    auto* seen = static_cast<ShmTime*>(shmat(id, nullptr, 0));
    auto refclock = ShmRefclock::Open(unit, &why);
    ASSERT_TRUE(refclock) << why;
    ASSERT_TRUE(refclock->Send({1766404800 * kS, kS / 4, 0}, &why));
    EXPECT_EQ(seen->valid, 1);
    EXPECT_EQ(seen->clockTimeStampNSec, 250000000u);
    refclock.reset();
    shmdt(seen);
    shmctl(id, IPC_RMID, nullptr);
}

TEST(ClockSettingTest, FormsOfTheVariable) {
    struct Case {
        const char* value;
        ClockSetting::Kind kind;
        std::string path;
        int unit;
        bool error;
    } cases[] = {
        {nullptr, ClockSetting::kReal, "", 0, false},
        {"", ClockSetting::kReal, "", 0, false},
        {"/tmp/clock", ClockSetting::kFile, "/tmp/clock", 0, false},
        {"sock:/run/x.sock", ClockSetting::kSock, "/run/x.sock", 0, false},
        {"sock:", ClockSetting::kSock, "", 0, true},
        {"shm:0", ClockSetting::kShm, "", 0, false},
        {"shm:255", ClockSetting::kShm, "", 255, false},
        {"shm:256", ClockSetting::kShm, "", 0, true},
        {"shm:", ClockSetting::kShm, "", 0, true},
        {"shm:-1", ClockSetting::kShm, "", 0, true},
        {"shm:1x", ClockSetting::kShm, "", 0, true},
        {"shm:0001", ClockSetting::kShm, "", 0, true},
    };
    for (const Case& c : cases) {
        ClockSetting s = ParseClockSetting(c.value);
        std::string label = c.value != nullptr ? c.value : "(unset)";
        EXPECT_EQ(s.kind, c.kind) << label;
        EXPECT_EQ(!s.error.empty(), c.error) << label << ": " << s.error;
        if (!c.error) {
            EXPECT_EQ(s.path, c.path) << label;
            EXPECT_EQ(s.unit, c.unit) << label;
        }
    }
}

TEST(CheckClockSettingTest, NamesTheVariableWhenItsDaemonIsNotThere) {
    teletick_test::TempDir dir;
    FakeDaemonSocket daemon(dir.File("ok.sock"));
    teletick_test::ShmUnit claim;
    int unit = claim.Number();
    struct Case {
        std::string value;
        bool ok;
    } cases[] = {
        {"", true},
        {dir.File("clock"), true},  // a missing clock file means 0
        {"sock:" + dir.File("ok.sock"), true},
        {"sock:" + dir.File("none.sock"), false},
        {"shm:" + std::to_string(unit), false},
        {"shm:300", false},
    };
    for (const Case& c : cases) {
        teletick_test::SetSetting("TELETICK_CLOCK", c.value.c_str());
        std::string why;
        HostSettings settings;
        EXPECT_EQ(ReadSettings(CommonSettingChecks(), &settings, &why), c.ok)
            << c.value << ": " << why;
        if (!c.ok) {
            EXPECT_EQ(why.rfind("teletick: TELETICK_CLOCK=" + c.value + ": ", 0), 0u) << why;
        }
    }
    teletick_test::SetSetting("TELETICK_CLOCK", "");
}

}  // namespace
}  // namespace host
