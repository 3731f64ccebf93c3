// One row of the outcomes table run: a program unattended (standard input at its end), always
// without the privilege to set the clock (setpriv) and with the kernel's clock played by a
// preloaded shim, in a folder of its own, on the line its kind of failure needs, which the
// test plays where the failure is the line's (a serial server that drops, a device that goes).
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/child_runner.h"
#include "tests/common/temp_dir.h"

namespace rfc2217_test {
class FakeServer;
}

namespace outcomes {

// The line a run is given: the simulated line; a pseudo-terminal with nothing behind it; the
// same with its lock held by the test; a serial server that drops the connection at each
// dial; a pseudo-terminal whose master closes at the dial; a device that is not there.
enum class Line { kSim, kSilent, kLocked, kServer, kDevice, kMissing };
// Where the time goes: a file clock, a time daemon's socket, or the computer's clock.
enum class Clock { kFile, kDaemon, kReal };
// The kernel's clock as the shim plays it: kept synchronised by a time daemon, or left alone.
enum class Kernel { kFree, kSynchronised };

class RowRun;
struct RowResult;

// How the test makes one kind of failure. In sim, env and args, and in the table's lines:
// $DIR is the row's folder, $PTY its pseudo-terminal, $LOCK that line's lock file, $PID the
// test's process, which holds it.
struct Failure {
    const char* kind;
    Line line;
    std::string sim = "";                         // the simulated line's options
    std::map<std::string, std::string> env = {};  // over the row's
    std::vector<std::string> args = {};           // empty: -L$DIR/log -N555-0101 -Z
    Kernel kernel = Kernel::kFree;
    std::string word = "";  // what the far end says last before the end sequence
    int limit = 0;          // TELETICK_TIMEOUT, when the limit is the point
    // Makes what the run meets in its folder; returns why the row cannot run, or "".
    std::function<std::string(const RowRun&)> prepare = nullptr;
    // What this kind is checked for beyond the table's columns.
    std::function<void(const RowRun&, const RowResult&)> check = nullptr;
};

// What a row's run did.
struct RowResult {
    teletick_test::Ending ending;
    std::string out, err, log, trace;
    std::vector<std::string> dialled;  // the dial commands the line heard, in order
    std::chrono::milliseconds took{0};
    bool set = false;  // the clock file changed, or the daemon took a sample
    bool lineOpened = false;
};

class RowRun {
  public:
    RowRun(std::string program, const Failure& failure, bool numbers, Clock clock);
    ~RowRun();
    RowRun(const RowRun&) = delete;
    RowRun& operator=(const RowRun&) = delete;

    std::string Expand(const std::string& text) const;
    std::string File(const std::string& name) const { return dir_.File(name); }
    const Failure& Kind() const { return failure_; }
    Clock ClockKind() const { return clock_; }

    // Leaves the daemon's socket without room for a sample (prepare's, with a daemon clock).
    bool FillDaemon();
    // Prepares the folder and starts the program; returns why it could not, or "".
    std::string Start();
    // One look at the line the test plays: a dial heard is dropped or closed as the row says.
    void Play();
    bool Running() const { return runner_ && runner_->Running(); }
    RowResult Finish(std::chrono::seconds timeout);

  private:
    class DaemonSocket;
    struct Terminal;

    std::vector<std::string> Heard();

    std::string program_;
    const Failure& failure_;
    bool numbers_;
    Clock clock_;
    teletick_test::TempDir dir_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<rfc2217_test::FakeServer> server_;
    std::size_t dropFrom_ = 0;
    std::unique_ptr<DaemonSocket> daemon_;
    std::map<std::string, std::string> names_;
    std::string clockPath_, clockBefore_;
    std::optional<teletick_test::ChildRunner> runner_;
};

// The last line of a text, without its newline; empty when it has none.
std::string LastLine(const std::string& text);

}  // namespace outcomes
