#include "tests/faults/fault_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace faults {

FaultChild::FaultChild(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& outDir,
                       int console) {
    static int serial = 0;
    std::string stem = outDir + "/child" + std::to_string(++serial);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";
    int in[2] = {-1, -1};
    if (console < 0 && pipe2(in, O_CLOEXEC) != 0) return;
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        if (console >= 0) {
            ioctl(console, TIOCSCTTY, 0);
            dup2(console, 0);
        } else {
            dup2(in[0], 0);
        }
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> copies = args;
        std::string path = program;
        std::vector<char*> argv{path.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Only the descriptors above stay open in the program.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (in[0] >= 0) close(in[0]);
    keys_ = in[1];
}

FaultChild::~FaultChild() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (keys_ >= 0) close(keys_);
}

void FaultChild::Type(const std::string& keys) {
    if (keys_ >= 0 && write(keys_, keys.data(), keys.size()) < 0) {
        // The child has gone; its ending tells the test.
    }
}

bool FaultChild::Running() {
    if (pid_ <= 0 || reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

Ending FaultChild::Wait(std::chrono::seconds timeout) {
    Ending e;
    if (pid_ <= 0) return e;
    bool self = WaitFor([this] { return !Running(); }, timeout);
    if (!self) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
        return e;
    }
    e.ended = true;
    if (WIFEXITED(status_)) e.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) e.signal = WTERMSIG(status_);
    return e;
}

std::string FaultChild::Out() const {
    return ReadFile(outPath_);
}
std::string FaultChild::Err() const {
    return ReadFile(errPath_);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace faults
