// What the whole-call tests with a time daemon share: a program run on a terminal of its own
// against the simulated line with the service 0.25 s ahead, and a free shared-memory unit.
#pragma once
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/clock/refclock_shm.h"
#include "tests/common/call_harness.h"
#include "tests/common/daemons.h"
#include "tests/common/shm_unit.h"

namespace daemon_test {

using namespace std::chrono_literals;

class DaemonCall {
  protected:
    explicit DaemonCall(std::string program) : program_(std::move(program)) {}
    // sim: further options of the simulated line, each followed by a comma.
    std::map<std::string, std::string> Env(const std::string& clock,
                                           const std::string& sim = "") const {
        return {{"TELETICK_CLOCK", clock},
                {"TZ", "EST5EDT"},
                {"TELETICK_COM1", "sim:" + sim + "dialtime=1,offset=0.25,trace=" + trace}};
    }
    int RunProgram(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
        call_test::PtyChild child(call_test::ProgramPath(program_), args, env, dir.File("stderr"));
        EXPECT_TRUE(child.Started());
        return child.Finish(90s);
    }
    std::string Err() const { return call_test::ReadFile(dir.File("stderr")); }
    std::string Root() {
        std::string why;
        std::string root = teletick_test::DaemonRoot(&why);
        EXPECT_FALSE(root.empty()) << why;
        return root;
    }

    std::string program_;
    call_test::TempDir dir;
    std::string trace = dir.File("trace");
};

class DaemonCallTest : public DaemonCall, public testing::TestWithParam<const char*> {
  protected:
    DaemonCallTest() : DaemonCall(GetParam()) {}
};

class Os2DaemonCallTest : public DaemonCall, public testing::Test {
  protected:
    Os2DaemonCallTest() : DaemonCall("os2") {}
};

}  // namespace daemon_test
