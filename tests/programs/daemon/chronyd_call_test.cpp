// Whole calls of both programs handing their clock setting to Debian's chronyd (unpacked, run
// as the test's child without the privilege to set the clock), through its SOCK socket and
// the NTP shared-memory segment. What chronyd shows is held against the sample the program
// itself handed over: how late a loaded host let the call set the clock is no business of the
// daemon's, and the calls' own timing is tested elsewhere.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/host/clock/refclock_sock.h"
#include "tests/programs/daemon/daemon_call.h"

using namespace std::chrono_literals;
using daemon_test::DaemonCallTest;
using daemon_test::Os2DaemonCallTest;
namespace fs = std::filesystem;

namespace {

// chronyc's measured offset is the local clock's offset from the reference, the sample's own
// negated, to well within its printed digits.
constexpr double kShown = 1e-4;

// A datagram socket of the test's in front of the daemon's: the program hands its sample here,
// the test keeps a copy and passes it on.
class SampleRelay {
  public:
    explicit SampleRelay(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SampleRelay() {
        if (fd_ >= 0) close(fd_);
    }
    SampleRelay(const SampleRelay&) = delete;
    SampleRelay& operator=(const SampleRelay&) = delete;
    bool Bound() const { return bound_; }
    // The sample that came (the program has ended, so it is queued or never came), passed on
    // to the daemon's socket at to.
    std::optional<host::SockSample> PassOn(const std::string& to) {
        host::SockSample sample{};
        if (recv(fd_, &sample, sizeof sample, MSG_DONTWAIT) != sizeof sample) return std::nullopt;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, to.c_str(), sizeof a.sun_path - 1);
        if (sendto(fd_, &sample, sizeof sample, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
            sizeof sample) {
            return std::nullopt;
        }
        return sample;
    }

  private:
    int fd_;
    bool bound_ = false;
};

// chronyd takes a sample only while it is younger than 2^(poll + 1) s. The relay hands it over
// after the call's end sequence, and a loaded host adds seconds to that: poll 3 allows 16 s.
const std::string kYoungEnough = "poll 3 filter 1";

TEST_P(DaemonCallTest, ChronydSeesTheSampleThroughItsSocket) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    std::string sock = dir.File("refclock.sock");
    teletick_test::Chronyd chronyd(root, dir.Path().string(),
                                   "SOCK " + sock + " refid ACTS " + kYoungEnough);
    ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
    ASSERT_TRUE(fs::exists(sock)) << chronyd.Log();
    SampleRelay relay(dir.File("program.sock"));
    ASSERT_TRUE(relay.Bound());
    auto env = Env("sock:" + dir.File("program.sock"));
    env["TELETICK_SAMPLES"] = "1";
    EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
    std::optional<host::SockSample> sample = relay.PassOn(sock);
    ASSERT_TRUE(sample) << "the program handed over no sample";
    EXPECT_EQ(sample->magic, host::kSockMagic);
    std::optional<double> offset = chronyd.WaitForSample("ACTS", 30s);
    ASSERT_TRUE(offset) << chronyd.Log();
    EXPECT_NEAR(-*offset, sample->offset, kShown);
}

// The European far end's lines, each set as its CR ends: chronyd takes their samples as
// NIST's, in two zones of the three.
TEST_P(DaemonCallTest, ChronydSeesTheSampleOfAEuropeanLine) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    std::string sock = dir.File("refclock.sock");
    teletick_test::Chronyd chronyd(root, dir.Path().string(),
                                   "SOCK " + sock + " refid EURO " + kYoungEnough);
    ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
    SampleRelay relay(dir.File("program.sock"));
    ASSERT_TRUE(relay.Bound());
    auto env = Env("sock:" + dir.File("program.sock"), "service=european,");
    env["TZ"] = program_ == "dos" ? "Europe/Berlin" : "America/Denver";
    env["TELETICK_SAMPLES"] = "1";
    EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
    std::optional<host::SockSample> sample = relay.PassOn(sock);
    ASSERT_TRUE(sample) << "the program handed over no sample";
    std::optional<double> offset = chronyd.WaitForSample("EURO", 30s);
    ASSERT_TRUE(offset) << chronyd.Log();
    EXPECT_NEAR(-*offset, sample->offset, kShown);
}

TEST_F(Os2DaemonCallTest, ChronydSeesTheSampleInTheSharedSegment) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    teletick_test::ShmUnit claim;
    int unit = claim.Number();
    ASSERT_GE(unit, 0);
    key_t key = static_cast<key_t>(host::kShmKeyBase + unit);
    {
        teletick_test::Chronyd chronyd(
            root, dir.Path().string(),
            "SHM " + std::to_string(unit) + " refid ACTS " + kYoungEnough);
        ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
        EXPECT_GE(shmget(key, 0, 0), 0) << "chronyd made no segment";
        auto env = Env("shm:" + std::to_string(unit));
        env["TELETICK_SAMPLES"] = "1";
        EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
        // The daemon only clears valid once it has read the segment: the fields stay.
        std::optional<double> set;
        if (void* at = shmat(shmget(key, 0, 0), nullptr, SHM_RDONLY);
            at != reinterpret_cast<void*>(-1)) {
            const auto* segment = static_cast<const host::ShmTime*>(at);
            set = double(segment->clockTimeStampSec - segment->receiveTimeStampSec) +
                  (double(segment->clockTimeStampNSec) - double(segment->receiveTimeStampNSec)) *
                      1e-9;
            shmdt(at);
        }
        EXPECT_TRUE(set) << "the segment could not be read";
        std::optional<double> offset = chronyd.WaitForSample("ACTS", 30s);
        EXPECT_TRUE(offset) << chronyd.Log();
        if (offset && set) {
            EXPECT_NEAR(-*offset, *set, kShown);
        }
    }
    // The daemon leaves its segment behind; the test made it come, so it removes it.
    int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

// The shipped configuration's refclock line, on the test's own socket: one call, and chronyd
// selects the source. Nothing else feeds it, and the call is over before the source is looked
// at, so it is the one call's samples that chronyd selects on.
TEST_P(DaemonCallTest, OneCallMakesTheShippedSourceTheSelectedOne) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    std::string shipped = call_test::ReadFile(std::string(std::getenv("TELETICK_SOURCE_DIR")) +
                                              "/packaging/chrony/chrony.conf");
    std::string refclock;
    std::stringstream lines(shipped);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("refclock ", 0) == 0) refclock = line.substr(9);
    const std::string path = "/run/teletick/acts.sock";
    ASSERT_NE(refclock.find(path), std::string::npos) << shipped;
    std::string sock = dir.File("acts.sock");
    refclock.replace(refclock.find(path), path.size(), sock);
    teletick_test::Chronyd chronyd(root, dir.Path().string(), refclock);
    ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
    EXPECT_EQ(RunProgram({"-Z"}, Env("sock:" + sock)), 0) << Err();
    EXPECT_TRUE(chronyd.WaitForSelected("ACTS", 60s)) << chronyd.Sources() << chronyd.Log();
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
