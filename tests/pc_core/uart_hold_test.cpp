// A 16550A's receiver behind the one processor: a handler that the host is slow to run loses
// nothing (the machine's time stands still meanwhile), while an overrun the program causes
// itself still happens, as on the chip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/pc/chips/pic.h"
#include "platform/pc/chips/uart_chip.h"
#include "platform/pc/chips/uart_registers.h"
#include "platform/pc/chips/uart_types.h"
#include "platform/pc/clock/virtual_clock.h"
#include "platform/pc/cpu/cpu.h"
#include "tests/pc_uart/fake_line.h"

namespace pc {
namespace {

using namespace uart_reg;
using namespace std::chrono_literals;

constexpr int kIrq = 4;
constexpr std::uint16_t kBase = 0x3F8;
constexpr Nanos kChar = 10LL * 1'000'000'000 / 115200;  // 8N1 at 115200 bit/s
constexpr int kSent = 40;                               // more than a FIFO and a half
constexpr int kHeldChars = 3 * kSent;                   // how long the host holds the CPU

// Set while the level thread may not take a request: the host has not scheduled it.
std::atomic<bool> gHostBusy{false};
void WaitWhileHostBusy(int) {
    while (gHostBusy.load()) std::this_thread::yield();
}

enum class Cause { kHostDelay, kFlagClear, kMasked, kReceiveInterruptOff, kOut2Off };

struct Rig {
    VirtualClock clock;
    pc_uart_test::FakeLine line{clock};
    Pic pic{0x00};
    Cpu cpu{pic, [this](int) { Handle(); }};
    UartChip chip{kChip16550A, clock, pic.Line(kIrq), &line};
    std::string received;  // written by the handler only
    std::atomic<int> count{0};

    Rig() {
        chip.SetHostHold([this](Nanos room) { return cpu.HeldByHost(kIrq, room); });
    }
    ~Rig() { cpu.Disable(); }

    std::uint8_t in(int reg) { return chip.In(kBase + reg); }
    void out(int reg, std::uint8_t v) { chip.Out(kBase + reg, v); }

    // A driver's receive handler: everything the FIFO holds, then the EOI.
    void Handle() {
        in(kIir);
        while (in(kLsr)&kLsrDr) {
            received += char(in(kRbr));
            ++count;
        }
        pic.Out(Pic::kCommandPort, 0x20);
    }

    void Program(Cause cause) {
        out(kLcr, kLcrDlab);
        out(kRbr, 1);
        out(kIer, 0);
        out(kLcr, 0x03);  // 8N1
        out(kFcr, kFcrEnable | kFcrRxReset | kFcrTxReset | kFcrTrigger14);
        out(kMcr, kMcrDtr | kMcrRts | (cause == Cause::kOut2Off ? 0 : kMcrOut2));
        out(kIer, cause == Cause::kReceiveInterruptOff ? 0 : kIerRx);
        if (cause == Cause::kMasked) pic.Out(Pic::kDataPort, 1u << kIrq);
    }
};

std::string Bytes() {
    std::string s;
    for (int i = 0; i < kSent; ++i) s += char('A' + i % 26);
    return s;
}

TEST(UartHold, AHandlerTheHostRunsLateLosesNothing) {
    Rig r;
    r.Program(Cause::kHostDelay);
    gHostBusy = true;
    r.cpu.SetTakeHook(&WaitWhileHostBusy);
    r.cpu.Start();
    std::thread device([&] {
        r.line.Inject(Bytes());
        // Machine time runs on while the host keeps the level thread from the request.
        for (int i = 0; i < kHeldChars; ++i) r.clock.Advance(kChar);
        gHostBusy = false;
        // From here a handler takes no machine time, as on a PC: the clock waits while a
        // request is up or in service.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (r.count < kSent && std::chrono::steady_clock::now() < end) {
            if (!r.chip.IrqLevel() && r.pic.InService() == 0) r.clock.Advance(kChar);
        }
    });
    device.join();
    r.cpu.SetTakeHook(nullptr);
    EXPECT_EQ(r.count, kSent);
    EXPECT_EQ(r.chip.GetLosses().overruns, 0u);
    EXPECT_EQ(r.received, Bytes());  // appended before each count
}

class UartHoldProgram : public ::testing::TestWithParam<Cause> {};

// Each reason keeps the request from the CPU by the program's own doing, so the receiver
// overruns as a real chip does.
TEST_P(UartHoldProgram, AnOverrunTheProgramCausesStillHappens) {
    Rig r;
    r.Program(GetParam());
    gHostBusy = false;
    r.cpu.Start();
    if (GetParam() == Cause::kFlagClear) r.cpu.Disable();
    std::thread device([&] {
        r.line.Inject(Bytes());
        for (int i = 0; i < kHeldChars; ++i) r.clock.Advance(kChar);
    });
    device.join();
    EXPECT_EQ(r.chip.GetLosses().overruns, std::uint64_t(kSent - 16));
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.line.waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Causes, UartHoldProgram,
                         ::testing::Values(Cause::kFlagClear, Cause::kMasked,
                                           Cause::kReceiveInterruptOff, Cause::kOut2Off));

}  // namespace
}  // namespace pc
