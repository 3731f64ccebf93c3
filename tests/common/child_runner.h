// A program run as a child of a test: its standard input a pipe the test types into, a
// terminal the test gives (made its controlling terminal) or the test's own; its output in
// files. It is killed and reaped if the test ends first.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace teletick_test {

struct Ending {
    bool ended = false;
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
};

struct ChildConsole {
    enum Kind { kPipe, kTerminal, kInherit } kind = kPipe;
    int terminal = -1;       // kTerminal: the descriptor of the terminal's slave side
    bool newSession = true;  // false: the child stays in the test's session and group
};

class ChildRunner {
  public:
    // outPath and errPath may name one file; the child appends nothing, both start empty.
    ChildRunner(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& outPath,
                const std::string& errPath, ChildConsole console = {});
    ~ChildRunner();
    ChildRunner(const ChildRunner&) = delete;
    ChildRunner& operator=(const ChildRunner&) = delete;

    pid_t Pid() const { return pid_; }
    void Type(const std::string& keys);  // into the pipe (no effect on another console)
    void EndInput();                     // closes the pipe: standard input at its end
    bool Running() const;                // false once it has ended (and been reaped)
    // Waits for the end, killing the child when the time-out passes first.
    Ending Wait(std::chrono::seconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within grace.
    void Stop(std::chrono::seconds grace);
    std::string Out() const;
    std::string Err() const;

  private:
    pid_t pid_ = -1;
    int keys_ = -1;
    mutable bool reaped_ = false;
    mutable int status_ = 0;
    std::string outPath_, errPath_;
};

}  // namespace teletick_test
