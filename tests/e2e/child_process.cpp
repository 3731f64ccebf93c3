#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/child.h"

namespace teletick_test {

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args,
                           std::map<std::string, std::string> env) {
    ExecImage image(program, args, env);
    int in[2], outPipe[2], errPipe[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0)
        return;
    pid = Spawn(image, ChildIo{in[0], outPipe[1], errPipe[1]});
    close(in[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    inFd = in[1];
    outFd = outPipe[0];
    errFd = errPipe[0];
    signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    if (pid > 0 && !ended) KillAndReap(pid);
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
}

void ChildProcess::Type(const std::string& keys) {
    if (inFd >= 0 && write(inFd, keys.data(), keys.size()) < 0) {
        // The child has gone; what it wrote tells the test.
    }
}

void ChildProcess::Drain(int wait_ms) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? outFd : errFd) = -1;
        }
    }
}

ChildResult ChildProcess::Finish(std::chrono::seconds timeout) {
    if (inFd >= 0) {
        close(inFd);
        inFd = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    ChildResult result;
    while (outFd >= 0 || errFd >= 0) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        Drain(50);
    }
    if (pid > 0) {
        int status = 0;
        if (WaitOrKill(pid, deadline, &status) && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        ended = true;
    }
    result.out = out;
    result.err = err;
    return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, std::chrono::seconds timeout) {
    ChildProcess child(program, args, env);
    return child.Finish(timeout);
}

}  // namespace teletick_test
