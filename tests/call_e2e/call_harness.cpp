#include "tests/call_e2e/call_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/common/child.h"

namespace call_test {

using teletick_test::KillAndReap;

PtyChild::PtyChild(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& errPath) {
    teletick_test::ExecImage image(program, args, env);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    teletick_test::ChildIo io;
    io.in = io.out = slave;
    io.err = err;
    io.newSession = io.controllingTerminal = true;
    pid_ = teletick_test::Spawn(image, io);
    close(slave);
    if (err >= 0) close(err);
}

PtyChild::~PtyChild() {
    if (pid_ > 0 && !ended_) KillAndReap(pid_);
    if (master_ >= 0) close(master_);
}

bool PtyChild::ReadSome(int waitMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, waitMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR;  // EIO: every slave descriptor is closed
}

bool PtyChild::WaitFor(const std::string& what, std::chrono::milliseconds timeout,
                       std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_.find(what, from) == std::string::npos) {
        if (ended_ || std::chrono::steady_clock::now() >= deadline) return false;
        if (!ReadSome(20) && Exited()) return false;
    }
    return true;
}

bool PtyChild::Exited() const {
    // Not reaped here: Finish collects the status.
    siginfo_t info{};
    return pid_ > 0 && (ended_ || (waitid(P_PID, static_cast<id_t>(pid_), &info,
                                          WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                   info.si_pid == pid_));
}

void PtyChild::Type(const std::string& keys) {
    if (master_ >= 0 && write(master_, keys.data(), keys.size()) < 0) {
        // The program has gone; its output tells the test.
    }
}

int PtyChild::Finish(std::chrono::seconds timeout, rusage* usage) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        ReadSome(20);
        rusage own{};
        if (wait4(pid_, &status, WNOHANG, usage ? usage : &own) == pid_) {
            // What it wrote last may still wait in the terminal.
            for (std::size_t before = ~std::size_t{0}; before != out_.size();) {
                before = out_.size();
                ReadSome(0);
            }
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            KillAndReap(pid_);
            ended_ = true;
            return -1;
        }
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace call_test
