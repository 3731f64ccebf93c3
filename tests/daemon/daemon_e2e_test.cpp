// Both programs with a time daemon that is not there, and a trial run, which sends nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/refclock_sock.h"
#include "tests/common/trace.h"
#include "tests/daemon/daemon_call.h"

using daemon_test::DaemonCallTest;
namespace fs = std::filesystem;

namespace {

TEST_P(DaemonCallTest, ADaemonThatIsNotThereIsAnErrorBeforeAnythingIsDialled) {
    std::string cases[] = {"sock:" + dir.File("none.sock"),
                           "shm:" + std::to_string(daemon_test::FreeShmUnit())};
    for (const std::string& clock : cases) {
        fs::remove(trace);
        EXPECT_EQ(RunProgram({"-Z"}, Env(clock)), 1) << clock;
        EXPECT_NE(Err().find("TELETICK_CLOCK=" + clock + ": "), std::string::npos) << Err();
        EXPECT_FALSE(fs::exists(trace)) << clock << ": the line was opened";
    }
}

// The test's own socket in the daemon's place: whatever a run sent is waiting there once it
// has ended, since a program hands over its sample at the latest when it exits.
TEST_P(DaemonCallTest, ATrialRunSendsNothing) {
    std::string path = dir.File("refclock.sock");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    host::SockSample s{};
    EXPECT_EQ(RunProgram({"-Z", "--"}, Env("sock:" + path)), 0) << Err();
    EXPECT_LT(recv(fd, &s, sizeof s, MSG_DONTWAIT), 0) << "a trial run sent a sample";
    EXPECT_EQ(RunProgram({"-Z"}, Env("sock:" + path)), 0) << Err();
    EXPECT_EQ(recv(fd, &s, sizeof s, MSG_DONTWAIT), static_cast<ssize_t>(sizeof s));
    EXPECT_NEAR(s.offset, 0.25,
                0.05 + teletick_test::SlowestEchoTurnaround(teletick_test::ReadTrace(trace)));
    EXPECT_LT(recv(fd, &s, sizeof s, MSG_DONTWAIT), 0) << "one setting, more than one sample";
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
