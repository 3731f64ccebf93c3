#include "tests/common/telsim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/common/child.h"
#include "tests/common/files.h"

namespace teletick_test {

Telsim::Telsim(const std::vector<std::string>& options,
               const std::map<std::string, std::string>& env) {
    ExecImage image(BuiltPath("tools/telsim"), options, env);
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

double Telsim::CpuSeconds() const {
    if (pid_ <= 0) return -1;
    // The scheduler's count is in nanoseconds; the process status only in clock ticks.
    std::ifstream sched("/proc/" + std::to_string(pid_) + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) return static_cast<double>(ns) / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: the state is field 3, utime and stime are fields 14 and 15.
    const char* p = text.c_str() + close + 2;
    unsigned long long ticks = 0;
    for (int field = 3; field <= 15 && p != nullptr; ++field) {
        if (field >= 14) ticks += std::strtoull(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (p != nullptr) ++p;
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
