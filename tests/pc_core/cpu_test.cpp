// The interrupt flag and the taking of interrupts, on a controller whose request lines the
// test drives itself.
#include "platform/pc/cpu/cpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pc {
namespace {

using namespace std::chrono_literals;

// Waits up to a generous bound for cond; true when it came.
template <typename F>
bool WaitFor(F cond, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Bench {
    Pic pic{0x00};
    IrqLine irq4 = pic.Line(4);
    std::atomic<int> delivered{0};
    std::atomic<bool> sawFlagClear{true};
    std::atomic<bool> sawInterruptThread{true};
    std::atomic<bool> hold{false};
    std::atomic<bool> inHandler{false};
    std::atomic<bool> toggleInside{false};
    Cpu cpu{pic, [this](int irq) { Handle(irq); }};

    void Handle(int irq) {
        inHandler = true;
        sawFlagClear = sawFlagClear && !cpu.InterruptsEnabled();
        sawInterruptThread = sawInterruptThread && cpu.OnInterruptThread();
        if (toggleInside) {  // STI, CLI and HLT inside a handler never wait
            cpu.Enable();
            cpu.Disable();
            cpu.Enable();
            cpu.Halt(std::chrono::seconds(30));  // returns at once: nothing to wait for
        }
        while (hold) std::this_thread::yield();
        pic.Out(0x20, 0x20);
        (void)irq;
        ++delivered;
        inHandler = false;
    }
    void Pulse() {
        irq4(true);
        irq4(false);
    }
};

TEST(Cpu, TakesARequestOnTheInterruptThreadWithTheFlagClearAndRestoresIt) {
    Bench b;
    b.toggleInside = true;
    b.cpu.Start();
    EXPECT_TRUE(b.cpu.InterruptsEnabled());
    EXPECT_FALSE(b.cpu.OnInterruptThread());
    b.Pulse();
    ASSERT_TRUE(WaitFor([&] { return b.delivered == 1; }));
    EXPECT_TRUE(b.sawFlagClear);
    EXPECT_TRUE(b.sawInterruptThread);
    EXPECT_TRUE(b.cpu.InterruptsEnabled());  // as after IRET
    EXPECT_EQ(b.cpu.HandlersFinished(), 1u);
}

TEST(Cpu, ClearedFlagHoldsRequestsOffUntilSet) {
    Bench b;
    b.cpu.Start();
    b.cpu.Disable();
    b.cpu.Disable();  // not nested: one STI undoes both
    b.Pulse();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(b.delivered, 0);
    EXPECT_EQ(b.pic.Requests(), 0x10);
    b.cpu.Enable();
    EXPECT_TRUE(WaitFor([&] { return b.delivered == 1; }));
}

TEST(Cpu, ClearingTheFlagWaitsForARunningHandler) {
    Bench b;
    b.hold = true;
    b.cpu.Start();
    b.Pulse();
    ASSERT_TRUE(WaitFor([&] { return b.inHandler.load(); }));
    std::atomic<bool> cleared{false};
    std::atomic<bool> handlerWasDone{false};
    std::thread mainLine([&] {
        b.cpu.Disable();
        handlerWasDone = !b.inHandler && b.delivered == 1;
        cleared = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(cleared);  // held while the handler runs
    b.hold = false;
    mainLine.join();
    EXPECT_TRUE(handlerWasDone);
    EXPECT_FALSE(b.cpu.InterruptsEnabled());
    b.Pulse();  // held off now
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(b.delivered, 1);
    b.cpu.Enable();
    EXPECT_TRUE(WaitFor([&] { return b.delivered == 2; }));
}

TEST(Cpu, HaltReturnsWhenAHandlerHasFinished) {
    Bench b;
    b.cpu.Start();
    std::atomic<bool> back{false};
    const auto t0 = std::chrono::steady_clock::now();
    std::thread rest([&] {
        b.cpu.Halt(std::chrono::seconds(30));
        back = true;
    });
    // Requests until the rest ends: one may come before the rest has begun.
    for (int i = 0; i < 250 && !back; ++i) {
        std::this_thread::sleep_for(20ms);
        b.Pulse();
    }
    rest.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);  // not the 30 s bound
    EXPECT_GE(b.delivered, 1);
}

TEST(Cpu, SoftwareCallsOfHandlersSetTheFlagAsIntAndIretDo) {
    Bench b;
    b.cpu.Start();
    static std::atomic<int> flagInside{-1};
    static Cpu* cpu = nullptr;
    cpu = &b.cpu;
    auto handler = +[] { flagInside = cpu->InterruptsEnabled(); };

    b.cpu.CallAsInterrupt(handler);  // INT: entered with the flag clear
    EXPECT_EQ(flagInside, 0);
    EXPECT_TRUE(b.cpu.InterruptsEnabled());
    b.cpu.CallSaved(handler);  // PUSHF and a far call: flag as it was
    EXPECT_EQ(flagInside, 1);
    b.cpu.Disable();
    b.cpu.CallAsInterrupt(handler);
    EXPECT_FALSE(b.cpu.InterruptsEnabled());
    b.cpu.Enable();
}

}  // namespace
}  // namespace pc
