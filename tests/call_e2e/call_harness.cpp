#include "tests/call_e2e/call_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace call_test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "teletick-call-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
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

std::string ProgramPath(const std::string& system) {
    const char* build = std::getenv("TELETICK_BUILD_DIR");
    return fs::weakly_canonical(fs::absolute(fs::path(build ? build : ".") / system / "teletick"))
        .string();
}

std::vector<TraceEvent> ReadTrace(const std::string& path) {
    std::vector<TraceEvent> events;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        TraceEvent e;
        if (fields >> e.time >> e.event) {
            fields >> e.value;
            events.push_back(e);
        }
    }
    return events;
}

std::string TraceBytes(const std::vector<TraceEvent>& trace, const std::string& event) {
    std::string bytes;
    for (const TraceEvent& e : trace)
        if (e.event == event) bytes += static_cast<char>(std::stoi(e.value, nullptr, 16));
    return bytes;
}

namespace {

// Only async-signal-safe work between fork and exec: the environment and argv are built before.
struct ExecImage {
    std::vector<std::string> strings;
    std::vector<char*> argv, envp;
    ExecImage(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env) {
        strings.push_back(program);
        for (const auto& a : args) strings.push_back(a);
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : env) all[k] = v;
        std::size_t argc = strings.size();
        for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
        for (std::size_t i = 0; i < strings.size(); ++i)
            (i < argc ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

PtyChild::PtyChild(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& errPath) {
    ExecImage image(program, args, env);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        if (err >= 0) dup2(err, 2);
        close(master_);
        close(slave);
        execve(image.argv[0], image.argv.data(), image.envp.data());
        _exit(127);
    }
    close(slave);
    if (err >= 0) close(err);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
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

Telsim::Telsim(const std::vector<std::string>& options) {
    const char* build = std::getenv("TELETICK_BUILD_DIR");
    std::string program = (fs::path(build ? build : ".") / "tools" / "telsim").string();
    ExecImage image(program, options, {});
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execve(image.argv[0], image.argv.data(), image.envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];
    // The first line is the device path.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0) continue;
        char c;
        if (read(out_, &c, 1) != 1) break;
        text += c;
    }
    if (auto nl = text.find('\n'); nl != std::string::npos) device_ = text.substr(0, nl);
}

Telsim::~Telsim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                KillAndReap(pid_);
                break;
            }
            usleep(10000);
        }
    }
    if (out_ >= 0) close(out_);
}

}  // namespace call_test
