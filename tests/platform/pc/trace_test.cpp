// TELETICK_PC_TRACE: the machine's events beside the far end's, merged by time, tell the story
// of a byte each way; at exit each UART's losses follow. The machine runs in a child (a death
// test), whose exit writes the last lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clocks.h"
#include "interfaces/dos.h"
#include "teletick/drivers/dos/uart.h"
#include "tests/common/setting.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;

teletick_test::TempDir* Dir() {
    static teletick_test::TempDir dir;
    return &dir;
}

// True in the child of a thread-safe death test, which runs this program again.
bool InDeathTestChild() {
    std::ifstream in("/proc/self/cmdline");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find("gtest_internal_run_death_test") != std::string::npos;
}

// Before the machine is first used: it reads its settings once. The parent makes a machine
// too (the program's tick hook does), so only the child, with the parent's folder, traces.
const bool configured = [] {
    if (!std::getenv("TRACE_TEST_DIR")) setenv("TRACE_TEST_DIR", Dir()->Path().c_str(), 1);
    if (!InDeathTestChild()) return true;
    const std::string dir = std::getenv("TRACE_TEST_DIR");
    teletick_test::SetSetting("TELETICK_UART", "16550A");
    teletick_test::SetSetting("TELETICK_PC_TRACE", (dir + "/pc").c_str());
    teletick_test::SetSetting("TELETICK_COM1", ("sim:dialtime=0.1,trace=" + dir + "/far").c_str());
    return true;
}();

struct Line {
    double time;
    std::string text;  // without the time
};

std::vector<Line> Read(const std::string& path) {
    std::vector<Line> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        std::istringstream fields(l);
        Line line;
        fields >> line.time;
        std::getline(fields >> std::ws, line.text);
        lines.push_back(line);
    }
    return lines;
}

// The index of the first line at or after from whose text is text; -1 when none.
int Find(const std::vector<Line>& lines, const std::string& text, int from = 0) {
    for (int i = std::max(from, 0); i < int(lines.size()); ++i) {
        if (lines[i].text == text) return i;
    }
    return -1;
}

// The index of the last line before `before` whose text is text; -1 when none.
int FindBack(const std::vector<Line>& lines, const std::string& text, int before) {
    for (int i = std::min(before, int(lines.size())) - 1; i >= 0; --i) {
        if (lines[i].text == text) return i;
    }
    return -1;
}

void TalkToTheModem() {
    Uart uart(1, 1200, 0, 1, 8, 0, 4096, 4096);
    uart.RaiseDTR();
    uart.WriteByte('A');
    uart.WriteByte('T');
    uart.WriteByte('\r');
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.find("OK\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        const int c = uart.ReadByte();
        if (c >= 0) got.push_back(char(c));
    }
    std::exit(got.find("OK\r\n") == std::string::npos ? 2 : 0);
}

TEST(PcTrace, MergedWithTheFarEndsItTellsTheStoryOfACall) {
    ASSERT_TRUE(configured);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TalkToTheModem(), testing::ExitedWithCode(0), "");

    const std::string dir = std::getenv("TRACE_TEST_DIR");
    std::vector<Line> pc = Read(dir + "/pc");
    std::vector<Line> far = Read(dir + "/far");
    ASSERT_FALSE(pc.empty());
    ASSERT_FALSE(far.empty());
    std::vector<Line> all = pc;
    all.insert(all.end(), far.begin(), far.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Line& a, const Line& b) { return a.time < b.time; });

    // The program's 'A' leaves through the THR, then reaches the far end.
    const int thr = Find(all, "com1 out THR 41");
    ASSERT_GE(thr, 0);
    EXPECT_GT(Find(all, "rx 41", thr), thr);
    // The 'K' of OK: the far end sends it; the handler that reads it was entered after the
    // UART raised IRQ 4 and the CPU acknowledged it, and it ends the interrupt before IRET.
    const int tx = Find(all, "tx 4B");
    const int read = Find(all, "com1 in RBR 4B");
    ASSERT_GE(tx, 0);
    ASSERT_GT(read, tx);
    const int enter = FindBack(all, "int 0C enter", read);
    const int ack = FindBack(all, "irq4 ack", enter);
    const int raise = FindBack(all, "irq4 raise", ack);
    EXPECT_GE(raise, 0);
    EXPECT_GT(ack, raise);
    EXPECT_GT(enter, ack);
    EXPECT_EQ(FindBack(all, "int 0C iret", read), FindBack(all, "int 0C iret", enter))
        << "the handler that read it had returned before";
    const int eoi = Find(all, "irq4 eoi", read);
    const int iret = Find(all, "int 0C iret", read);
    EXPECT_GT(eoi, read);
    EXPECT_GT(iret, eoi);

    // Times are the far end's: seconds since 1970, six decimals, on the process's carried
    // clock; written in order.
    for (std::size_t i = 1; i < pc.size(); ++i) EXPECT_LE(pc[i - 1].time, pc[i].time);
    EXPECT_NEAR(pc.front().time, static_cast<double>(base::ProcessClock().Now()) / 1e9, 120);

    // At exit: what each UART lost.
    ASSERT_GE(pc.size(), 4u);
    std::string last;
    for (std::size_t i = pc.size() - 4; i < pc.size(); ++i) last += pc[i].text + "\n";
    for (int n = 1; n <= 4; ++n) {
        EXPECT_GE(
            Find(pc, "com" + std::to_string(n) + " lost overruns 0 dropped 0", int(pc.size()) - 4),
            0)
            << n << "\n"
            << last;
    }
}

}  // namespace
