#include "tests/common/telsim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/device_line.h"
#include "tests/host/temp_dir.h"

namespace host {
namespace {

using teletick_test::Telsim;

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
    ASSERT_FALSE(telsim.Device().empty());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), telsim.Device());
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
    EXPECT_TRUE(telsim.Device().empty());
    int status = telsim.Stop();
    (void)status;
}

}  // namespace
}  // namespace host
