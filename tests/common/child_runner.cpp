#include "tests/common/child_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "tests/common/child.h"
#include "tests/common/files.h"

namespace teletick_test {

namespace {

int OpenOutput(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool OpenPty(int* master, int* slave) {
    if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) return false;
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    fcntl(*slave, F_SETFD, FD_CLOEXEC);
    return true;
}

}  // namespace

ChildRunner::ChildRunner(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& outPath,
                         const std::string& errPath, ChildConsole console)
    : outPath_(outPath), errPath_(errPath) {
    ExecImage image(program, args, env);
    const bool pty = console.kind == ChildConsole::kPty;
    int in[2] = {-1, -1};
    if (console.kind == ChildConsole::kPipe && pipe2(in, O_CLOEXEC) != 0) return;
    int slave = -1;
    if (pty && !OpenPty(&terminal_, &slave)) return;
    signal(SIGPIPE, SIG_IGN);
    const int out = pty ? -1 : OpenOutput(outPath_);
    const int err = !pty && errPath_ == outPath_ ? out : OpenOutput(errPath_);
    ChildIo io;
    const int null =
        console.kind == ChildConsole::kNull ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    io.in = console.kind == ChildConsole::kTerminal ? console.terminal
            : console.kind == ChildConsole::kNull   ? null
            : pty                                   ? slave
                                                    : in[0];
    io.out = pty ? slave : out;
    io.err = err;
    io.newSession = console.newSession;
    io.controllingTerminal = console.kind == ChildConsole::kTerminal || pty;
    // Only the descriptors above stay open in the program.
    io.closeOthers = true;
    started_ = std::chrono::steady_clock::now();
    pid_ = Spawn(image, io);
    for (int fd : {in[0], out, slave, null}) {
        if (fd >= 0) close(fd);
    }
    if (err >= 0 && err != out) close(err);
    keys_ = in[1];
}

ChildRunner::~ChildRunner() {
    if (pid_ > 0 && !reaped_) KillAndReap(pid_);
    if (keys_ >= 0) close(keys_);
    if (terminal_ >= 0) close(terminal_);
}

void ChildRunner::Type(const std::string& keys) {
    const int to = keys_ >= 0 ? keys_ : terminal_;
    if (to >= 0 && write(to, keys.data(), keys.size()) < 0) {
        // The child has gone; its ending tells the test.
    }
}

void ChildRunner::EndInput() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
}

bool ChildRunner::Running() const {
    if (pid_ <= 0 || reaped_) return false;
    siginfo_t info{};
    return !(waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid_);
}

void ChildRunner::Reap() {
    while (wait4(pid_, &status_, 0, &usage_) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    took_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started_);
}

Ending ChildRunner::Wait(std::chrono::seconds timeout) {
    Ending e;
    if (pid_ <= 0) return e;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            Reap();
            return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reaped_) Reap();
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
