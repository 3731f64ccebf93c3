// The one processor: its interrupt flag, the taking of interrupts that stops the running
// context, nesting by priority, machine calls as single instructions; on a controller whose
// request lines the test drives itself. The test's own thread is the main line.
#include "platform/pc/cpu/cpu.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "interfaces/pic_registers.h"
#include "tests/common/child.h"

namespace pc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits up to a generous bound for cond, which must not make machine calls; true when it
// came. The loop calls nothing of the CPU, so interrupts stop it anywhere.
template <typename F>
bool WaitFor(F cond, std::chrono::milliseconds limit = 10000ms) {
    const auto end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > end) return false;
    }
    return true;
}

void SpinFor(std::chrono::microseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
    }
}

// A device on each request line: the line stays high until its handler clears the cause.
struct Bench {
    Pic pic{0x00};
    IrqLine line[8];
    std::atomic<int> delivered{0};
    std::atomic<int> byIrq[8] = {};
    std::atomic<bool> sawFlagClear{true};
    std::atomic<bool> sawInterruptThread{true};
    std::atomic<long> mainProgress{0};  // counted by the main line's loops
    std::atomic<bool> mainMovedInHandler{false};
    std::atomic<bool> mainInCall{false};
    std::atomic<bool> ranInCall{false};
    std::vector<int> order;           // irq at entry and ~irq at exit; touched by handlers only
    std::function<void(int)> inside;  // extra work of a handler, after its cause is cleared
    Cpu cpu{pic, [this](int irq) { Handle(irq); }};

    Bench() {
        for (int i = 0; i < 8; ++i) line[i] = pic.Line(i);
    }
    ~Bench() {
        // Handlers may still be taking requests; end them before the lines go.
        cpu.Disable();
    }

    void Handle(int irq) {
        order.push_back(irq);
        sawFlagClear = sawFlagClear && !cpu.InterruptsEnabled();
        sawInterruptThread = sawInterruptThread && cpu.OnInterruptThread();
        if (mainInCall) ranInCall = true;
        const long before = mainProgress.load();
        if (irq != 7) line[irq](false);  // the device's cause is cleared
        if (inside) inside(irq);
        SpinFor(2ms);  // long enough for a main line that ran beside it to move
        if (mainProgress.load() != before) mainMovedInHandler = true;
        order.push_back(~irq);
        ++byIrq[irq];
        ++delivered;
        if (irq != 7) pic.Out(pic_reg::kCommand, pic_reg::kEoi);
    }
    void Raise(int irq) { line[irq](true); }
};

TEST(Cpu, AnInterruptStopsAMainLineThatCallsNothingUntilItsIret) {
    Bench b;
    b.cpu.Start();
    std::thread device([&] {
        for (int i = 0; i < 20; ++i) {
            while (b.delivered < i) {
            }
            b.Raise(4);
        }
    });
    // The main line only counts and reads an atomic: no call of the machine.
    while (b.delivered < 20) b.mainProgress.fetch_add(1, std::memory_order_relaxed);
    device.join();
    EXPECT_EQ(b.delivered, 20);
    EXPECT_FALSE(b.mainMovedInHandler);
    EXPECT_TRUE(b.sawFlagClear);
    EXPECT_TRUE(b.sawInterruptThread);
    EXPECT_TRUE(b.cpu.InterruptsEnabled());  // as after IRET
    EXPECT_EQ(b.cpu.HandlersFinished(), 20u);
    EXPECT_EQ(b.cpu.Depth(), 0);
}

TEST(Cpu, AMachineCallIsOneInstructionAndItsEndTakesWhatWaits) {
    Bench b;
    b.cpu.Start();
    for (int i = 0; i < 5; ++i) {
        {
            Cpu::Call call(b.cpu);
            b.mainInCall = true;
            b.Raise(4);
            SpinFor(5ms);  // the request is asked for while the call runs
            b.mainInCall = false;
        }
        ASSERT_TRUE(WaitFor([&] { return b.delivered == i + 1; }));
    }
    EXPECT_FALSE(b.ranInCall);
}

TEST(Cpu, ClearedFlagHoldsRequestsOffUntilSetNotNested) {
    Bench b;
    b.cpu.Start();
    b.cpu.Disable();
    b.cpu.Disable();  // not nested: one STI undoes both
    b.Raise(4);
    SpinFor(20ms);
    EXPECT_EQ(b.delivered, 0);
    EXPECT_EQ(b.pic.Requests(), 0x10);
    b.cpu.Enable();
    EXPECT_TRUE(WaitFor([&] { return b.delivered == 1; }));
    EXPECT_TRUE(b.cpu.InterruptsEnabled());
}

TEST(Cpu, ARequestWithdrawnWhileTheFlagIsClearIsNeverTaken) {
    Bench b;
    b.cpu.Start();
    b.cpu.Disable();
    b.Raise(4);
    SpinFor(5ms);
    b.line[4](false);
    b.cpu.Enable();
    b.Raise(3);  // a later one still comes, and nothing came before it
    ASSERT_TRUE(WaitFor([&] { return b.delivered == 1; }));
    EXPECT_EQ(b.byIrq[3], 1);
    EXPECT_EQ(b.byIrq[4], 0);
    EXPECT_EQ(b.byIrq[7], 0);
}

TEST(Cpu, AHandlerThatSetsTheFlagIsInterruptedByAHigherRequestOnly) {
    Bench b;
    b.inside = [&](int irq) {
        if (irq != 4) return;
        b.Raise(5);  // lower: waits for the EOI of 4
        b.Raise(3);  // higher: nests once the flag is set
        // Counted before the STI: the nested one may be taken inside it or just after.
        const long before = b.byIrq[3];
        b.cpu.Enable();
        WaitFor([&] { return b.byIrq[3] > before; });
    };
    b.cpu.Start();
    b.Raise(4);
    ASSERT_TRUE(WaitFor([&] { return b.delivered == 3; }));
    const std::vector<int> expected = {4, 3, ~3, ~4, 5, ~5};
    EXPECT_EQ(b.order, expected);
    EXPECT_TRUE(b.cpu.InterruptsEnabled());
    EXPECT_EQ(b.pic.InService(), 0);
}

// A stop that the host hands over late, just as a machine call ends: ThreadSanitizer holds a
// signal back until the thread's next intercepted call, which is the PIC's lock as the call's
// end looks for the request. Taken there, the context parked holding that lock and the take,
// which acknowledges at the PIC, never finished.
TEST(Cpu, AStopHandedOverAsACallEndsIsTakenOnce) {
    Bench b;
    b.cpu.Start();
    std::atomic<bool> raised{false};
    std::atomic<bool> asksPassed{false};
    std::thread clock([&] {
        while (!raised.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        asksPassed = true;
    });
    {
        Cpu::Call call(b.cpu);
        b.Raise(4);
        std::this_thread::sleep_for(5ms);  // the ask is answered here: wait for the call's end
        raised = true;
        // Asked again while the loop calls nothing; a sanitizer keeps those asks.
        while (!asksPassed.load()) {
        }
        EXPECT_EQ(b.delivered, 0);
    }
    ASSERT_TRUE(WaitFor([&] { return b.delivered == 1; }));
    clock.join();
    EXPECT_EQ(b.byIrq[4], 1);
    EXPECT_EQ(b.byIrq[7], 0);
}

TEST(Cpu, HaltReturnsOnceAnInterruptHasBeenTaken) {
    Bench b;
    b.cpu.Start();
    std::thread device([&] {
        while (b.delivered == 0) {
            std::this_thread::sleep_for(20ms);
            b.Raise(4);
        }
    });
    const auto t0 = Clock::now();
    {
        Cpu::Call call(b.cpu);  // as INT 21h function 0Bh rests
        b.cpu.Halt(30s);
    }
    EXPECT_LT(Clock::now() - t0, 10s);  // not the 30 s bound
    ASSERT_TRUE(WaitFor([&] { return b.delivered >= 1; }));
    device.join();
}

// A request that a call makes deliverable is taken before that call returns, as a real CPU
// takes it at the next instruction: after STI, and after an OUT that unmasks it at the 8259.
TEST(Cpu, ARequestMadeDeliverableIsTakenBeforeTheCallReturns) {
    struct Case {
        const char* name;
        void (*hold)(Bench& b);     // keeps the raised request from being taken
        void (*release)(Bench& b);  // the call that makes it deliverable
    };
    const Case cases[] = {
        {"enable", [](Bench& b) { b.cpu.Disable(); }, [](Bench& b) { b.cpu.Enable(); }},
        {"unmask",
         [](Bench& b) {
             Cpu::Call call(b.cpu);
             b.pic.Out(pic_reg::kData, 0x10);
         },
         [](Bench& b) {
             Cpu::Call call(b.cpu);  // OUT 21h
             b.pic.Out(pic_reg::kData, 0x00);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.cpu.Start();
        for (int i = 0; i < 20; ++i) {
            c.hold(b);
            b.Raise(4);
            c.release(b);
            ASSERT_EQ(b.delivered, i + 1);
        }
    }
}

// Each byte a handler has read from its receiver waits in the program's queue; the program may
// take one per look, so a look rests only once it has had a look for each of them.
TEST(Cpu, NoRestWhileBytesAHandlerReadWaitForTheProgram) {
    Bench b;
    constexpr int kBytes = 13;  // a 16550A's time-out hands over a marker's line at once
    b.inside = [&](int) {
        for (int i = 0; i < kBytes; ++i) b.cpu.Progress();  // as RBR reads do
    };
    b.cpu.Start();
    b.Raise(4);
    ASSERT_TRUE(WaitFor([&] { return b.delivered == 1; }));
    Cpu::Call call(b.cpu);  // as INT 21h function 0Bh looks
    for (int look = 0; look < kBytes; ++look) {
        ASSERT_TRUE(b.cpu.Halt(30s)) << "look " << look;
    }
    // Then it rests again: the looks owed are few.
    int looks = 0;
    while (b.cpu.Halt(1ms)) ASSERT_LT(++looks, 100);
}

// After an interrupt or an arrival the program's own loop may need a turn or two to see what
// came (a tick, a status change): its next two looks are answered at once, and a look for each
// byte that came on top, before a look may rest.
TEST(Cpu, TwoLooksAfterEachInterruptOrArrivalComeBeforeARest) {
    struct Case {
        const char* name;
        void (*event)(Bench& b);
        int looks;
    };
    const Case cases[] = {
        {"an interrupt",
         [](Bench& b) {
             b.Raise(4);
             WaitFor([&] { return b.delivered == 1; });
         },
         2},
        {"a byte a resident driver took in", [](Bench& b) { b.cpu.NoteInput(1); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.cpu.Start();
        c.event(b);
        Cpu::Call call(b.cpu);  // as INT 21h function 0Bh looks
        // A look that rests waits out its 20 ms, since nothing comes; one answered at once does
        // not.
        for (int look = 0; look < c.looks; ++look) {
            EXPECT_TRUE(b.cpu.Halt(20ms)) << "look " << look << " rested";
        }
        EXPECT_FALSE(b.cpu.Halt(20ms)) << "the look after them did not rest";
    }
}

// A copy of the process (a fork; the clone of a death test before its exec) can be handed a stop
// that a level thread sent to the original before the copy was made, when a sanitizer holds
// signals back: it must not park, since it has no level thread to let it go.
TEST(Cpu, ACopyOfTheProcessIgnoresAStopMeantForTheOriginal) {
    Bench b;
    b.cpu.Start();
    const int signal = Cpu::StopSignal();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    b.Raise(4);
    // The level thread asks this thread to stop, and waits for the answer; the ask names it.
    siginfo_t ask{};
    const timespec limit{30, 0};
    ASSERT_EQ(sigtimedwait(&stop, &ask, &limit), signal);
    const pid_t original = getpid();
    const pid_t copy = fork();
    if (copy == 0) {
        // Only calls that are safe after a fork of a process with threads.
        siginfo_t held{};
        held.si_signo = signal;
        held.si_code = SI_QUEUE;
        held.si_pid = original;
        held.si_uid = getuid();
        held.si_value = ask.si_value;
        syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), signal, &held);
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        _exit(0);
    }
    ASSERT_GT(copy, 0);
    int status = -1;
    const bool ended = teletick_test::WaitOrKill(copy, Clock::now() + 30s, &status);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the original answers its ask now
    EXPECT_TRUE(ended) << "the copy parked";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitFor([&] { return b.delivered == 1; }));
}

// A stop that the main line declines (the request went while the flag was clear) and a rest
// right after: the level thread that asked must not wait on for a park that cannot come, or
// the next request waits as long as the rest.
TEST(Cpu, ARequestAfterADeclinedStopEndsTheRestThatFollows) {
    Bench b;
    b.cpu.Start();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, Cpu::StopSignal());
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // a host slow to deliver the ask
    b.cpu.Disable();
    b.Raise(4);
    ASSERT_TRUE(WaitFor([&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, Cpu::StopSignal()) == 1;
    }));
    b.line[4](false);  // withdrawn while the flag is clear
    {
        Cpu::Call call(b.cpu);  // the ask arrives inside a call: left pending
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    }
    std::thread device([&] {
        std::this_thread::sleep_for(20ms);  // most likely into the rest; either way it holds
        b.Raise(3);
    });
    b.cpu.Enable();  // the pending stop is declined: nothing to take; at once a rest
    bool ended;
    {
        Cpu::Call call(b.cpu);
        ended = b.cpu.Halt(30s);
    }
    device.join();
    EXPECT_TRUE(ended) << "the request waited for the rest's end";
    EXPECT_EQ(b.byIrq[3], 1);
    EXPECT_EQ(b.byIrq[4], 0);
}

// An ask answered twice: once inside a call (left pending) and again, from the level thread's
// ask repeated, just after the end of the call has looked at the 8259 for the pending one. The
// second answer parks, the interrupt is taken and the main line let go; the end of the call then
// finds the ask gone and must go on, not park with nobody left to let it go.
std::atomic<bool> unblockAtLook{false};
void UnblockStopAtLook(int level, Cpu::Step step) {
    if (level != 0 || step != Cpu::Step::kLooked || !unblockAtLook.exchange(false)) return;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, Cpu::StopSignal());
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the repeated ask lands here, at once
}

TEST(Cpu, AStopAnsweredWhileTheEndOfACallTakesItLeavesNoParkBehind) {
    Bench b;
    b.cpu.Start();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, Cpu::StopSignal());
    auto asked = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, Cpu::StopSignal()) == 1;
    };
    // A main line parked for good never comes back to fail: the watch tells it.
    std::promise<void> back;
    std::thread watch([done = back.get_future()] {
        if (done.wait_for(60s) == std::future_status::ready) return;
        std::fprintf(stderr, "the main line stayed parked after the end of its call\n");
        std::_Exit(1);
    });
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    [&] {
        Cpu::Call call(b.cpu);
        b.Raise(4);
        ASSERT_TRUE(WaitFor(asked));
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // answered in the call: pending
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        ASSERT_TRUE(WaitFor(asked)) << "the level thread asks again while unanswered";
        unblockAtLook = true;
        b.cpu.SetStepHook(&UnblockStopAtLook);
    }();  // the end of the call
    back.set_value();
    b.cpu.SetStepHook(nullptr);
    watch.join();
    EXPECT_FALSE(unblockAtLook) << "the end of the call never looked";
    EXPECT_TRUE(WaitFor([&] { return b.byIrq[4] == 1; }));
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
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

TEST(Cpu, AProgramHandlerCalledByIntCanBeInterruptedOnceItSetsTheFlag) {
    Bench b;
    b.cpu.Start();
    static Bench* bench = nullptr;
    bench = &b;
    auto handler = +[] {
        bench->cpu.Enable();
        bench->Raise(4);
        WaitFor([] { return bench->delivered == 1; });
    };
    {
        Cpu::Call call(b.cpu);  // INT n is a machine call; its program handler is not
        b.cpu.CallAsInterrupt(handler);
    }
    EXPECT_EQ(b.delivered, 1);
}

}  // namespace
}  // namespace pc
