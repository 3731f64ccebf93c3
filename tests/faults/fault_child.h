// A built program run as a child for fault tests: its console is a pipe or a pseudo-terminal
// given by the test (made the child's controlling terminal), its output goes to files; it is
// killed and reaped if the test ends first.
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/common/files.h"

namespace faults {

struct Ending {
    bool ended = false;
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
};

class FaultChild {
  public:
    // console: a terminal for the child's standard input, or -1 for a pipe the test types into.
    FaultChild(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& outDir,
               int console = -1);
    ~FaultChild();
    FaultChild(const FaultChild&) = delete;
    FaultChild& operator=(const FaultChild&) = delete;

    int Pid() const { return pid_; }
    void Type(const std::string& keys);  // into the pipe (no effect with a terminal console)
    void EndInput();                     // closes the pipe: standard input at its end
    bool Running();                      // false once it has ended (and been reaped)
    // Waits for the end, killing the child when the time-out passes first.
    Ending Wait(std::chrono::seconds timeout);
    std::string Out() const;
    std::string Err() const;

  private:
    int pid_ = -1;
    int keys_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string outPath_, errPath_;
};

using teletick_test::ReadFile;
using teletick_test::WriteFile;

// Polls until check() holds or the time-out passes; returns check()'s last value.
template <typename Check>
bool WaitFor(Check check, std::chrono::milliseconds timeout);

}  // namespace faults

#include <thread>

template <typename Check>
bool faults::WaitFor(Check check, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return check();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
