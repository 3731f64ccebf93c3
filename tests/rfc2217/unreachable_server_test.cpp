// A serial server that cannot be reached is a line that cannot be had: the program ends with
// exit code 1 before it dials anything.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/call_e2e/call_harness.h"
#include "tests/daemon/daemons.h"

using namespace std::chrono_literals;

namespace {

TEST(UnreachableServerTest, TheOs2ProgramCannotOpenItsPort) {
    call_test::TempDir dir;
    int port = teletick_test::FreeTcpPort();
    std::map<std::string, std::string> env = {
        {"TELETICK_CLOCK", dir.File("clock")},
        {"TELETICK_COM1", "rfc2217://127.0.0.1:" + std::to_string(port)}};
    call_test::PtyChild child(call_test::ProgramPath("os2"), {"-Z"}, env, dir.File("stderr"));
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Finish(60s), 1) << call_test::ReadFile(dir.File("stderr"));
    EXPECT_EQ(child.Output().find("Dialing"), std::string::npos) << child.Output();
}

}  // namespace
