#include "tests/common/child_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/common/child.h"
#include "tests/common/files.h"

namespace teletick_test {

ChildRunner::ChildRunner(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& outPath,
                         const std::string& errPath, ChildConsole console)
    : outPath_(outPath), errPath_(errPath) {
    ExecImage image(program, args, env);
    int in[2] = {-1, -1};
    if (console.kind == ChildConsole::kPipe && pipe2(in, O_CLOEXEC) != 0) return;
    signal(SIGPIPE, SIG_IGN);
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = errPath_ == outPath_
                        ? out
                        : open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ChildIo io;
    io.in = console.kind == ChildConsole::kTerminal ? console.terminal : in[0];
    io.out = out;
    io.err = err;
    io.newSession = console.newSession;
    io.controllingTerminal = console.kind == ChildConsole::kTerminal;
    // Only the descriptors above stay open in the program.
    io.closeOthers = true;
    pid_ = Spawn(image, io);
    for (int fd : {in[0], out}) {
        if (fd >= 0) close(fd);
    }
    if (err >= 0 && err != out) close(err);
    keys_ = in[1];
}

ChildRunner::~ChildRunner() {
    if (pid_ > 0 && !reaped_) KillAndReap(pid_);
    if (keys_ >= 0) close(keys_);
}

void ChildRunner::Type(const std::string& keys) {
    if (keys_ >= 0 && write(keys_, keys.data(), keys.size()) < 0) {
        // The child has gone; its ending tells the test.
    }
}

void ChildRunner::EndInput() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
}

bool ChildRunner::Running() const {
    if (pid_ <= 0 || reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

Ending ChildRunner::Wait(std::chrono::seconds timeout) {
    Ending e;
    if (pid_ <= 0) return e;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            KillAndReap(pid_);
            reaped_ = true;
            return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    e.ended = true;
    if (WIFEXITED(status_)) e.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) e.signal = WTERMSIG(status_);
    return e;
}

void ChildRunner::Stop(std::chrono::seconds grace) {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    reaped_ = true;
    WaitOrKill(pid_, std::chrono::steady_clock::now() + grace, &status_);
}

std::string ChildRunner::Out() const {
    return ReadFile(outPath_);
}
std::string ChildRunner::Err() const {
    return ReadFile(errPath_);
}

}  // namespace teletick_test
