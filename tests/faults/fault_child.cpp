#include "tests/faults/fault_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/child.h"

namespace faults {

FaultChild::FaultChild(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& outDir,
                       int console) {
    static int serial = 0;
    std::string stem = outDir + "/child" + std::to_string(++serial);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";
    teletick_test::ExecImage image(program, args, env);
    int in[2] = {-1, -1};
    if (console < 0 && pipe2(in, O_CLOEXEC) != 0) return;
    signal(SIGPIPE, SIG_IGN);
    int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    teletick_test::ChildIo io;
    io.in = console >= 0 ? console : in[0];
    io.out = out;
    io.err = err;
    io.newSession = true;
    io.controllingTerminal = console >= 0;
    // Only the descriptors above stay open in the program.
    io.closeOthers = true;
    pid_ = teletick_test::Spawn(image, io);
    for (int fd : {in[0], out, err})
        if (fd >= 0) close(fd);
    keys_ = in[1];
}

FaultChild::~FaultChild() {
    if (pid_ > 0 && !reaped_) teletick_test::KillAndReap(pid_);
    if (keys_ >= 0) close(keys_);
}

void FaultChild::Type(const std::string& keys) {
    if (keys_ >= 0 && write(keys_, keys.data(), keys.size()) < 0) {
        // The child has gone; its ending tells the test.
    }
}

void FaultChild::EndInput() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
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
        teletick_test::KillAndReap(pid_);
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

}  // namespace faults
