// Whole calls of both programs handing their clock setting to Debian's chronyd (unpacked, run
// as the test's child without the privilege to set the clock), through its SOCK socket and
// the NTP shared-memory segment. Each runs alone: a loaded host spoils the call's millisecond.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <filesystem>
#include <string>

#include "tests/daemon/daemon_call.h"

using namespace std::chrono_literals;
using daemon_test::DaemonCallTest;
using daemon_test::Os2DaemonCallTest;
namespace fs = std::filesystem;

namespace {

// chronyc reports the local clock's offset from the reference: -0.25 s when the service, and
// so the sample, is 0.25 s ahead.
TEST_P(DaemonCallTest, ChronydSeesTheSampleThroughItsSocket) {
    std::string root = Root();
    ASSERT_FALSE(root.empty());
    std::string sock = dir.File("refclock.sock");
    teletick_test::Chronyd chronyd(root, dir.Path().string(),
                                   "SOCK " + sock + " refid ACTS poll 1 filter 1");
    ASSERT_TRUE(chronyd.WaitReady(20s)) << chronyd.Log();
    ASSERT_TRUE(fs::exists(sock)) << chronyd.Log();
    EXPECT_EQ(RunProgram({"-Z"}, Env("sock:" + sock)), 0) << Err();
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
        EXPECT_EQ(RunProgram({"-Z"}, Env("shm:" + std::to_string(unit))), 0) << Err();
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

INSTANTIATE_TEST_SUITE_P(BothPrograms, DaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
