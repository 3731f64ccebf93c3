// A program run as a child of a test: its standard input a pipe the test types into, a
// terminal the test gives (made its controlling terminal), a pseudo-terminal of its own,
// /dev/null or the test's own; its output in files. It is killed and reaped if the test ends first.
#pragma once
#include <sys/resource.h>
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
    // kPty: standard input and output on the slave of a pseudo-terminal the runner opens
    // (made the controlling terminal); the test reads and types on its master.
    // kNull: standard input ended from the start, as a timer unit runs the program.
    enum Kind { kPipe, kTerminal, kInherit, kPty, kNull } kind = kPipe;
    int terminal = -1;       // kTerminal: the descriptor of the terminal's slave side
    bool newSession = true;  // false: the child stays in the test's session and group
};

class ChildRunner {
  public:
    // outPath and errPath may name one file; the child appends nothing, both start empty.
    // With kPty outPath is not used: the output is on the terminal.
    ChildRunner(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& outPath,
                const std::string& errPath, ChildConsole console = {});
    ~ChildRunner();
    ChildRunner(const ChildRunner&) = delete;
    ChildRunner& operator=(const ChildRunner&) = delete;

    pid_t Pid() const { return pid_; }
    int Terminal() const { return terminal_; }  // kPty: the master side, else -1
    void Type(const std::string& keys);  // into the pipe or the pty (no effect on another console)
    void EndInput();                     // closes the pipe: standard input at its end
    // False once it has ended. An ended child is not reaped here: its pid stays its own, for
    // the test to name, until Wait.
    bool Running() const;
    // Waits for the end, killing the child when the time-out passes first. A child that has
    // ended already gives its ending at once, with a time-out of 0 too.
    Ending Wait(std::chrono::seconds timeout);
    // What the child used, and how long it ran (to within Wait's look), once Wait has reaped it.
    const rusage& Usage() const { return usage_; }
    std::chrono::milliseconds Took() const { return took_; }
    // SIGTERM, then SIGKILL when it has not ended within grace.
    void Stop(std::chrono::seconds grace);
    std::string Out() const;
    std::string Err() const;

  private:
    void Reap();

    pid_t pid_ = -1;
    int keys_ = -1;
    int terminal_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    rusage usage_{};
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds took_{0};
    std::string outPath_, errPath_;
};

}  // namespace teletick_test
