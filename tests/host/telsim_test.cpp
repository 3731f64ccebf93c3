#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/device_line.h"
#include "platform/host/process.h"
#include "tests/host/temp_dir.h"

extern char** environ;

namespace host {
namespace {

// telsim running for one test, its first output line read, ended by SIGTERM.
class Telsim {
  public:
    explicit Telsim(std::vector<std::string> args) {
        // The build folder: from the environment, or two levels above this test (tests/host).
        const char* build = getenv("TELETICK_BUILD_DIR");
        std::string exe = build ? std::string(build) + "/tools/telsim"
                                : std::filesystem::path(ExecutablePath())
                                      .parent_path()
                                      .parent_path()
                                      .parent_path()
                                      .append("tools/telsim")
                                      .string();
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_.push_back(c);
        close(out[0]);
    }
    ~Telsim() { Stop(); }
    // SIGTERM; the exit status.
    int Stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }
    const std::string& path() const { return path_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string path_;
};

std::string ReadUntil(SerialLine& line, const std::string& want, int ms) {
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && text.find(want) == std::string::npos) {
        if (!line.WaitReadable(std::chrono::milliseconds(10))) continue;
        RxChar c[64];
        std::size_t n = line.Read(c, 64);
        for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(c[k].value));
    }
    return text;
}

void Send(SerialLine& line, const std::string& text) {
    line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Telsim, ServesCallsOnAPseudoTerminalAndHangsUpWhenTheCallerCloses) {
    testing::TempDir dir;
    std::string link = dir.File("modem"), trace = dir.File("trace");
    Telsim telsim({"dialtime=0.2", "trace=" + trace, "--link", link});
    ASSERT_FALSE(telsim.path().empty());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), telsim.path());
    std::string error;
    {
        auto line = DeviceLine::Open(link, &error);
        ASSERT_TRUE(line) << error;
        Send(*line, "ATDT 303-494-4774\r");
        std::string text = ReadUntil(*line, "CONNECT 1200\r\n", 3000);
        EXPECT_NE(text.find("ATDT 303-494-4774\r\r\nCONNECT 1200\r\n"), std::string::npos) << text;
        text = ReadUntil(*line, "UTC(NIST) *", 3000);
        EXPECT_NE(text.find("UTC(NIST) *"), std::string::npos) << text;
    }
    usleep(200000);
    {
        auto line = DeviceLine::Open(link, &error);
        ASSERT_TRUE(line) << error;
        Send(*line, "AT\r");
        EXPECT_EQ(ReadUntil(*line, "OK\r\n", 2000), "AT\r\r\nOK\r\n")
            << "a new call in command mode";
    }
    usleep(200000);
    int status = telsim.Stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::ifstream in(trace);
    std::stringstream all;
    all << in.rdbuf();
    std::string t = all.str();
    for (const char* e : {" open\n", " connect\n", " hangup\n", " close\n", " dtr 0\n"}) {
        EXPECT_NE(t.find(e), std::string::npos) << e;
    }
}

TEST(Telsim, BadOptionIsRefused) {
    Telsim telsim({"foo=1"});
    EXPECT_TRUE(telsim.path().empty());
    int status = telsim.Stop();
    (void)status;
}

}  // namespace
}  // namespace host
