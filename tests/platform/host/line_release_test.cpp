// What a closed device line leaves behind, and when telsim's far end sees a caller come and go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "platform/host/lines/device_line.h"
#include "platform/host/settings/host_settings.h"
#include "tests/common/telsim.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"

namespace host {
namespace {

// Whether the device at path is in exclusive mode (the kernel's view, not this process's).
int ExclusiveMode(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int on = -1;
    if (ioctl(fd, TIOCGEXCL, &on) != 0) on = -1;
    close(fd);
    return on;
}

// A device stays in use after the line closes when something else holds it (here the test
// holds the pseudo-terminal's master); it must not stay exclusive, or every later open by an
// unprivileged user fails.
TEST(DeviceLineRelease, ExclusiveModeEndsWithTheLine) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    for (int round = 0; round < 2; ++round) {
        std::string error;
        auto line = DeviceLine::Open(slave, host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        line.reset();
        EXPECT_EQ(ExclusiveMode(slave), 0) << "after close " << round + 1;
    }
    close(master);
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until the trace holds an event named `event`; false if none comes within a deadline
// that only a far end that never records it reaches.
bool AwaitEvent(const std::string& trace, const std::string& event) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        for (const auto& e : teletick_test::ReadTrace(trace)) {
            if (e.event == event) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        Pause(10);
    }
}

// On a fresh pseudo-terminal telsim waits for a caller: the far end's line opens when the
// caller opens the device, not when telsim starts.
TEST(TelsimTrace, TheFirstCallOpensWhenTheCallerDoes) {
    teletick_test::TempDir dir;
    const std::string trace = dir.File("trace");
    teletick_test::Telsim telsim({"trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    Pause(300);  // long enough for a far end that opened with telsim to show it
    const double callerOpens = static_cast<double>(base::WallNow()) / 1e9;
    {
        std::string error;
        auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
        EXPECT_TRUE(line) << error;
        // A caller gone before telsim looks is no call: stay until the far end has opened.
        EXPECT_TRUE(AwaitEvent(trace, "open"));
    }
    EXPECT_TRUE(AwaitEvent(trace, "close"));
    telsim.Stop();
    auto events = teletick_test::ReadTrace(trace);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "open");
    EXPECT_GE(events.front().time, callerOpens - 0.001)
        << std::fixed << "open at " << events.front().time << ", caller at " << callerOpens;
}

// A caller that hands over a long command and hangs up before it is through the line: the
// far end hears the close after the last byte, so the trace stays in time order.
TEST(TelsimTrace, ACloseRightAfterABurstComesAfterTheBurst) {
    teletick_test::TempDir dir;
    const std::string trace = dir.File("trace");
    teletick_test::Telsim telsim({"trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    {
        std::string error;
        auto line = DeviceLine::Open(telsim.Device(), host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        ASSERT_TRUE(AwaitEvent(trace, "open")) << "the far end is there to hear the burst";
        const std::string burst(60, 'x');  // half a second at 1200 bit/s
        line->Write(reinterpret_cast<const std::uint8_t*>(burst.data()), burst.size());
        Pause(50);
    }
    ASSERT_TRUE(AwaitEvent(trace, "close"));
    telsim.Stop();
    auto events = teletick_test::ReadTrace(trace);
    int received = 0;
    bool closed = false;
    for (const auto& e : events) {
        if (e.event == "rx") {
            EXPECT_FALSE(closed) << "a byte after the close";
            ++received;
        }
        closed = closed || e.event == "close";
    }
    EXPECT_EQ(received, 60);
    EXPECT_TRUE(closed);
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_LE(events[i - 1].time, events[i].time)
            << std::fixed << "line " << i + 1 << ": " << events[i].event;
    }
}

}  // namespace
}  // namespace host
