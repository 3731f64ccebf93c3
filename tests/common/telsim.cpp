#include "tests/common/telsim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/common/child.h"
#include "tests/common/files.h"

namespace teletick_test {

Telsim::Telsim(const std::vector<std::string>& options) {
    ExecImage image(BuiltPath("tools/telsim"), options, {});
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    ChildIo io;
    io.out = pipeFds[1];
    pid_ = Spawn(image, io);
    close(pipeFds[1]);
    out_ = pipeFds[0];
    // The first line is the device path.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (pid_ > 0 && text.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0) continue;
        char c;
        if (read(out_, &c, 1) != 1) break;
        text += c;
    }
    if (auto nl = text.find('\n'); nl != std::string::npos) device_ = text.substr(0, nl);
}

int Telsim::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!WaitOrKill(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5), &status_))
            status_ = -1;
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return status_;
}

}  // namespace teletick_test
