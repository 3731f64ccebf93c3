// Whole calls of both programs handing their clock setting to Debian's chronyd (unpacked, run
// as the test's child without the privilege to set the clock), through its SOCK socket and
// the NTP shared-memory segment. Each runs alone: a loaded host spoils the call's millisecond.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/daemon/daemon_call.h"

using namespace std::chrono_literals;
using daemon_test::DaemonCallTest;
using daemon_test::Os2DaemonCallTest;
namespace fs = std::filesystem;

namespace {

// chronyc reports the local clock's offset from the reference: -0.25 s when the service, and
// so the sample, is 0.25 s ahead. One sample a call: once chronyd selects the source it counts
// its clock corrected (even with -x), and later samples read near 0.
TEST_P(DaemonCallTest, ChronydSeesTheSampleThroughItsSocket) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    std::string sock = dir.File("refclock.sock");
    teletick_test::Chronyd chronyd(root, dir.Path().string(),
                                   "SOCK " + sock + " refid ACTS poll 1 filter 1");
    ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
    ASSERT_TRUE(fs::exists(sock)) << chronyd.Log();
    auto env = Env("sock:" + sock);
    env["TELETICK_SAMPLES"] = "1";
    EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
    std::optional<double> offset = chronyd.WaitForSample("ACTS", 30s);
    ASSERT_TRUE(offset) << chronyd.Log();
    EXPECT_NEAR(-*offset, 0.25, 0.001);
}

TEST_F(Os2DaemonCallTest, ChronydSeesTheSampleInTheSharedSegment) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    int unit = daemon_test::FreeShmUnit();
    ASSERT_GE(unit, 0);
    key_t key = static_cast<key_t>(host::kShmKeyBase + unit);
    {
        teletick_test::Chronyd chronyd(
            root, dir.Path().string(),
            "SHM " + std::to_string(unit) + " refid ACTS poll 1 filter 1");
        ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
        EXPECT_GE(shmget(key, 0, 0), 0) << "chronyd made no segment";
        auto env = Env("shm:" + std::to_string(unit));
        env["TELETICK_SAMPLES"] = "1";
        EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
        std::optional<double> offset = chronyd.WaitForSample("ACTS", 30s);
        EXPECT_TRUE(offset) << chronyd.Log();
        if (offset) {
            EXPECT_NEAR(-*offset, 0.25, 0.001);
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
    EXPECT_TRUE(chronyd.WaitForSelected("ACTS", 10s)) << chronyd.Sources() << chronyd.Log();
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
