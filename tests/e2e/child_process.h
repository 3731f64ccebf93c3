// One run of a built program as a child process: arguments, extra environment, keys typed
// on its standard input, and what it wrote and how it ended.
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace teletick_test {

struct ChildResult {
    int exitCode = -1;  // -1 when it did not end by itself
    std::string out, err;
};

class ChildProcess {
  public:
    ChildProcess(std::string program, std::vector<std::string> args,
                 std::map<std::string, std::string> env);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Keys for the child's console; the input stays open until Finish.
    void Type(const std::string& keys);
    // Closes the child's input, waits for its end (killing it after the time-out).
    ChildResult Finish(std::chrono::seconds timeout);

  private:
    void Drain(int wait_ms);

    int pid = -1;
    int inFd = -1, outFd = -1, errFd = -1;
    std::string out, err;
    bool ended = false;
};

// Runs to the end with no keys typed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace teletick_test
