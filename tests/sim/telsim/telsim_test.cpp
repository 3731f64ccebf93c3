#include "tests/common/telsim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "platform/host/lines/device_line.h"
#include "platform/host/settings/host_settings.h"
#include "tests/common/trace.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

using teletick_test::Telsim;

// Reads until `want` has come, or a deadline that only a far end that never sends it reaches.
std::string ReadUntil(SerialLine& line, const std::string& want) {
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

std::vector<teletick_test::TraceEvent> AwaitEvents(const std::string& trace,
                                                   const std::string& event, std::size_t count);

TEST(Telsim, ServesCallsOnAPseudoTerminalAndHangsUpWhenTheCallerCloses) {
    testing::TempDir dir;
    std::string link = dir.File("modem"), trace = dir.File("trace");
    Telsim telsim({"dialtime=0.2", "trace=" + trace, "--link", link});
    ASSERT_FALSE(telsim.Device().empty());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), telsim.Device());
    std::string error;
    {
        auto line = DeviceLine::Open(link, host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        Send(*line, "ATDT 303-494-4774\r");
        std::string text = ReadUntil(*line, "CONNECT 1200\r\n");
        EXPECT_NE(text.find("ATDT 303-494-4774\r\r\nCONNECT 1200\r\n"), std::string::npos) << text;
        text = ReadUntil(*line, "UTC(NIST) *");
        EXPECT_NE(text.find("UTC(NIST) *"), std::string::npos) << text;
    }
    // The next caller finds the line again once the far end has seen this one go.
    ASSERT_EQ(AwaitEvents(trace, "close", 1).size(), 1u);
    {
        auto line = DeviceLine::Open(link, host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        Send(*line, "AT\r");
        EXPECT_EQ(ReadUntil(*line, "OK\r\n"), "AT\r\r\nOK\r\n") << "a new call in command mode";
    }
    ASSERT_EQ(AwaitEvents(trace, "close", 2).size(), 2u);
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

// Waits until the trace holds `count` events named `event`.
std::vector<teletick_test::TraceEvent> AwaitEvents(const std::string& trace,
                                                   const std::string& event, std::size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<teletick_test::TraceEvent> all = teletick_test::ReadTrace(trace), named;
        for (const auto& e : all) {
            if (e.event == event) named.push_back(e);
        }
        if (named.size() >= count || std::chrono::steady_clock::now() > end) return named;
        usleep(10000);
    }
}

TEST(Telsim, ConnectNamesTheRateTheCallerSetAtEachDial) {
    testing::TempDir dir;
    std::string trace = dir.File("trace");
    Telsim telsim({"dialtime=0.1", "trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    std::size_t calls = 0;
    for (long rate : {9600L, 2400L, 300L}) {
        std::string error;
        auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        LineSettings settings;
        settings.rate = rate;
        line->Configure(settings);
        Send(*line, "ATDT1\r");
        std::string want = "\r\nCONNECT " + std::to_string(rate) + "\r\n";
        std::string text = ReadUntil(*line, want);
        EXPECT_NE(text.find(want), std::string::npos) << text;
        line.reset();
        // The next dial is a new call once the far end has seen this caller go.
        ASSERT_EQ(AwaitEvents(trace, "close", ++calls).size(), calls);
    }
}

// The caller writes three bytes at once at 2400 bit/s with two stop bits: the far end has each
// when its last stop bit is in, one character time after the one before, the first one
// character time after the write.
TEST(Telsim, ACallersByteIsReceivedAtItsLastStopBit) {
    testing::TempDir dir;
    std::string trace = dir.File("trace");
    Telsim telsim({"trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    std::string error;
    auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    LineSettings settings;
    settings.rate = 2400;
    settings.stopBits = 2;
    line->Configure(settings);
    ASSERT_EQ(settings.FrameBits(), 11);
    const double charTime = 11.0 / 2400;
    usleep(50000);
    double written = static_cast<double>(base::WallNow()) / 1e9;
    Send(*line, "AT\r");
    std::vector<teletick_test::TraceEvent> rx = AwaitEvents(trace, "rx", 3);
    ASSERT_EQ(rx.size(), 3u);
    EXPECT_GE(rx[0].time, written + charTime - 2e-6);
    EXPECT_NEAR(rx[1].time - rx[0].time, charTime, 2e-6);
    EXPECT_NEAR(rx[2].time - rx[1].time, charTime, 2e-6);
}

// Idle before the first caller and after one has left, telsim sleeps; a caller that opens is
// answered at once. (bench/sim/telsim_bench measures both.)
TEST(Telsim, SleepsWhileNoCallerHasTheDeviceOpen) {
    Telsim telsim({});
    ASSERT_FALSE(telsim.Device().empty());
    auto idleShare = [&]() {
        double cpu = telsim.CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        usleep(1500000);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return (telsim.CpuSeconds() - cpu) / wall;
    };
    EXPECT_LT(idleShare(), 0.1) << "before the first caller";
    {
        std::string error;
        auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        Send(*line, "AT\r");
        EXPECT_EQ(ReadUntil(*line, "OK\r\n"), "AT\r\r\nOK\r\n");
    }
    EXPECT_LT(idleShare(), 0.1) << "after the caller closed";
}

// A caller that writes and never reads fills the pseudo-terminal with the modem's echoes; the
// rest waits for room without keeping telsim busy.
TEST(Telsim, ACallerThatDoesNotReadIsWaitedForWithoutSpinning) {
    testing::TempDir dir;
    std::string trace = dir.File("trace");
    Telsim telsim({"trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    int fd = open(telsim.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    cfsetispeed(&t, B921600);
    cfsetospeed(&t, B921600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    const std::size_t size = 200000;  // more than a pseudo-terminal holds
    std::string junk(size, 'x');
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, junk.data() + done, size - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    // Every echo has left the far end once the trace shows it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::ifstream in(trace);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t echoes = 0;
        for (std::size_t at = text.find(" tx 78\n"); at != std::string::npos;
             at = text.find(" tx 78\n", at + 1)) {
            ++echoes;
        }
        if (echoes == size) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << echoes << " echoes";
        usleep(100000);
    }
    double cpu = telsim.CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    usleep(1000000);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT((telsim.CpuSeconds() - cpu) / wall, 0.1);
    close(fd);
}

// A caller that hangs up with the far end's reply unread: a pseudo-terminal keeps it for whoever
// opens the device next, so the next caller must find the queue empty and read only its own.
TEST(Telsim, TheNextCallerReadsItsOwnCallNotTheLastOnes) {
    testing::TempDir dir;
    std::string trace = dir.File("trace");
    Telsim telsim({"trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    auto waiting = [](int fd) {
        int n = -1;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    };
    int first = open(telsim.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    const std::string reply = "AT\r\r\nOK\r\n";
    ASSERT_EQ(write(first, "AT\r", 3), 3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waiting(first) < static_cast<int>(reply.size()) &&
           std::chrono::steady_clock::now() < end) {
        usleep(1000);
    }
    ASSERT_EQ(waiting(first), static_cast<int>(reply.size())) << "the reply waits, unread";
    close(first);
    ASSERT_EQ(AwaitEvents(trace, "close", 1).size(), 1u);
    std::string error;
    auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    Send(*line, "ATI\r");
    EXPECT_EQ(ReadUntil(*line, "OK\r\n").substr(0, 5), "ATI\r\r") << "the last call's reply first";
}

TEST(Telsim, BadOptionIsRefused) {
    Telsim telsim({"foo=1"});
    EXPECT_TRUE(telsim.Device().empty());
    int status = telsim.Stop();
    (void)status;
}

}  // namespace
}  // namespace host
