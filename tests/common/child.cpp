#include "tests/common/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace teletick_test {

ExecImage::ExecImage(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
    strings_.push_back(program);
    for (const auto& a : args) strings_.push_back(a);
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::size_t argc = strings_.size();
    for (const auto& [k, v] : all) strings_.push_back(k + "=" + v);
    for (std::size_t i = 0; i < strings_.size(); ++i)
        (i < argc ? argv_ : envp_).push_back(strings_[i].data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
}

pid_t Spawn(const ExecImage& image, const ChildIo& io) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (io.newSession) setsid();
    if (io.controllingTerminal && io.in >= 0) ioctl(io.in, TIOCSCTTY, 0);
    const int from[3] = {io.in, io.out, io.err};
    for (int target = 0; target < 3; ++target) {
        if (from[target] < 0) continue;
        if (from[target] == target)
            fcntl(target, F_SETFD, 0);  // keep it across exec
        else
            dup2(from[target], target);
    }
    if (io.closeOthers)
        for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(image.Argv()[0], image.Argv(), image.Envp());
    _exit(127);
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool WaitOrKill(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
    while (waitpid(pid, status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            KillAndReap(pid);
            return false;
        }
        usleep(10000);
    }
    return true;
}

bool RunInChild(const std::function<int()>& body, const std::string& errPath,
                std::chrono::seconds limit, int* status) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(126);
        int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    return WaitOrKill(pid, std::chrono::steady_clock::now() + limit, status);
}

}  // namespace teletick_test
