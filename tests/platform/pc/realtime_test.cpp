// The machine's threads under the real-time policy, as a program's entry makes them where the
// host allows (here TELETICK_PC_REALTIME=1; under the ordinary policy where the host refuses):
// a request of higher priority stops a running handler as it stops the main line, and a context
// that spins without a machine call is paced, leaving part of its core to the host. The level
// threads and the event thread share one core, so under the real-time policy a handler that
// loops held off every thread that could stop it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interfaces/dos.h"
#include "interfaces/pic_registers.h"
#include "interfaces/uart_registers.h"
#include "platform/host/process/real_time.h"
#include "platform/pc/chips/timer_tick.h"
#include "platform/pc/machine.h"
#include "platform/pc/services.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Before the machine is made, on the first DOS call: its threads real-time where allowed, COM1 a
// simulated line whose transmitter's interrupt the tests use to enter a handler, and a trace of
// when each request came and was taken.
const teletick_test::TempDir traceDir;
const std::string tracePath = traceDir.File("pc");
const bool environment = [] {
    setenv("TELETICK_PC_REALTIME", "1", 1);
    setenv("TELETICK_COM1", "sim", 1);
    setenv("TELETICK_PC_TRACE", tracePath.c_str(), 1);
    return true;
}();

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr int kCom1Vector = 0x0C;
constexpr int kUserTick = 0x1C;

bool MachineIsRealTime() {
    inp(pic_reg::kData);  // the machine is made, and this thread is its main line
    return sched_getscheduler(0) == SCHED_FIFO;
}

long long Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The share of its core that the calling thread used while spinning for span: at most four
// fifths when paced (a loaded host only takes more from it).
double SpinShare(std::chrono::milliseconds span) {
    const long long wall0 = Ns(CLOCK_MONOTONIC), cpu0 = Ns(CLOCK_THREAD_CPUTIME_ID);
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
    }
    return double(Ns(CLOCK_THREAD_CPUTIME_ID) - cpu0) / double(Ns(CLOCK_MONOTONIC) - wall0);
}
const double kPacedShare =
    (double(host::kPaceRunNs) / (host::kPaceRunNs + host::kPaceRestNs) + 1.0) / 2.0;

// A vector of COM1's request line held for a test.
class Hooked {
  public:
    Hooked(int vector, InterruptHandler handler) : vector_(vector), saved_(pc::GetVector(vector)) {
        pc::SetVector(vector, CodeAddress(handler));
    }
    ~Hooked() { pc::SetVector(vector_, saved_); }

  private:
    int vector_;
    FarPtr saved_;
};

// COM1's transmitter holding register is empty: with its interrupt enabled, OUT2 on and IRQ 4
// unmasked, a request comes at once. The handler turns the interrupt off again.
void EnterCom1Handler() {
    outp(kCom1 + uart_reg::kMcr, uart_reg::kMcrOut2);
    outp(pic_reg::kData, inp(pic_reg::kData) & ~0x10);
    outp(kCom1 + uart_reg::kIer, uart_reg::kIerThre);
}
void LeaveCom1() {
    outp(pic_reg::kData, inp(pic_reg::kData) | 0x10);
    outp(kCom1 + uart_reg::kMcr, 0);
}

std::atomic<int> ticks{0};
std::atomic<int> ticksInHandler{0};
std::atomic<bool> inHandler{false};
std::atomic<bool> handlerDone{false};
std::atomic<double> handlerShare{0};
std::atomic<bool> spinInHandler{false};

void CountTick() {
    ++ticks;
    if (inHandler) ++ticksInHandler;
}

// Sets the flag and loops on memory, calling nothing of the machine: until a tick has come, or
// (spinInHandler) for a while, measuring its own share of the core.
void LoopingHandler() {
    inp(kCom1 + uart_reg::kIir);
    outp(kCom1 + uart_reg::kIer, 0);
    enable();
    inHandler = true;
    if (spinInHandler) {
        handlerShare = SpinShare(1000ms);
    } else {
        const int before = ticksInHandler;
        // Only a failure waits this long: a tick is due every 55 ms.
        const auto end = Clock::now() + 5s;
        while (ticksInHandler == before && Clock::now() < end) {
        }
    }
    inHandler = false;
    disable();
    outp(pic_reg::kCommand, pic_reg::kEoi);
    handlerDone = true;
}

bool WaitFor(const std::atomic<bool>& flag) {
    const auto end = Clock::now() + 30s;
    while (!flag && Clock::now() < end) {
    }
    return flag;
}

// How late each tick that came while COM1's handler ran reached its own handler, in seconds
// from the moment it was due, from the machine's trace ("TIME irq0 raise", "TIME int 08
// enter"). The ticks keep their period exactly; a host can only make one late, so the moment
// they were due is found from the least late of all.
std::vector<double> NestedTickLatencies() {
    pc::Machine::Get().trace()->Flush();
    constexpr double kPeriod = double(pc::TimerTick::kDivisor) / pc::TimerTick::kInputHz;
    std::vector<double> raises;
    std::vector<std::pair<double, double>> nested;  // raise, entry
    bool inCom = false;
    double raised = -1;
    std::istringstream lines(teletick_test::ReadFile(tracePath));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const double time = std::atof(line.c_str());
        const std::string what = line.substr(space + 1);
        if (what == "int 0C enter") inCom = true;
        if (what == "int 0C iret") inCom = false;
        if (what == "irq0 raise") {
            raises.push_back(time);
            if (inCom) raised = time;
        }
        if (what == "int 08 enter" && raised >= 0) {
            nested.push_back({raised, time});
            raised = -1;
        }
    }
    if (raises.empty()) return {};
    double first = raises.front();
    for (double r : raises) {
        first = std::min(first, r - std::round((r - raises.front()) / kPeriod) * kPeriod);
    }
    std::vector<double> latencies;
    for (const auto& [raise, entry] : nested) {
        const double due = first + std::round((raise - first) / kPeriod) * kPeriod;
        latencies.push_back(entry - due);
    }
    return latencies;
}

// As on a PC, where a request of higher priority is taken at the next instruction: at once, not
// once the host lets the handler's thread rest.
TEST(RealTimeMachine, ATickStopsAHandlerThatLoopsOnMemory) {
    Hooked tick(kUserTick, &CountTick);
    Hooked com(kCom1Vector, &LoopingHandler);
    const bool realTime = MachineIsRealTime();
    SCOPED_TRACE(realTime ? "real-time" : "ordinary: the host refuses real time");
    for (int i = 0; i < 25; ++i) {
        handlerDone = false;
        const int before = ticksInHandler;
        EnterCom1Handler();
        ASSERT_TRUE(WaitFor(handlerDone));
        ASSERT_GT(ticksInHandler, before) << "try " << i << ": no tick inside the handler";
    }
    LeaveCom1();
    std::vector<double> latencies = NestedTickLatencies();
    ASSERT_GE(latencies.size(), 25u);
    std::sort(latencies.begin(), latencies.end());
    // From the tick's moment: ordinary threads wait for the host's scheduler, real-time ones
    // for nothing but the switches between them; the median only, since the host may still
    // hold the odd one.
    if (realTime) {
        EXPECT_LT(latencies[latencies.size() / 2], 0.0005)
            << "longest " << latencies.back() << " s";
    }
}

void QuickHandler() {
    inp(kCom1 + uart_reg::kIir);
    outp(kCom1 + uart_reg::kIer, 0);
    outp(pic_reg::kCommand, pic_reg::kEoi);
    handlerDone = true;
}

// At a handler's IRET, after its context has ended and before the depth goes back down, the
// host keeps running the handler's thread until it sees a tick's request: the tick's level
// thread, which ranks above it on the same core, finds the handler between two states.
std::atomic<bool> holdAtIret{false};
std::atomic<bool> sawTickAtIret{false};
void HoldAtIretUntilATick(int level, pc::Cpu::Step step) {
    if (level != 1 || step != pc::Cpu::Step::kIret || !holdAtIret.exchange(false)) return;
    // Ticks come every 55 ms; only a failure waits this long.
    const auto end = Clock::now() + 2s;
    while (!sawTickAtIret && Clock::now() < end) {
        sawTickAtIret = (pc::Machine::Get().pic().Requests() & 0x01) != 0;
    }
}

// The level thread above must not keep the core looking while the handler cannot move on. A
// real-time take that spun there held the machine's core until the request went: a tick's, half
// a period later, lost; a UART's, which stays, for good.
TEST(RealTimeMachine, ATakeThatMeetsAHandlerBetweenTwoStatesLetsItMoveOn) {
    Hooked com(kCom1Vector, &QuickHandler);
    std::promise<void> back;
    std::thread watch([done = back.get_future()] {
        if (done.wait_for(60s) == std::future_status::ready) return;
        std::fprintf(stderr, "the machine's core stayed held\n");
        std::_Exit(1);
    });
    pc::Machine::Get().cpu().SetStepHook(&HoldAtIretUntilATick);
    const std::uint32_t ticks = pc::Machine::Get().BiosTicks();
    handlerDone = false;
    holdAtIret = true;
    EnterCom1Handler();
    const bool done = WaitFor(handlerDone);
    const auto end = Clock::now() + 30s;
    while (pc::Machine::Get().BiosTicks() < ticks + 2 && Clock::now() < end) {
    }
    back.set_value();
    watch.join();
    pc::Machine::Get().cpu().SetStepHook(nullptr);
    LeaveCom1();
    EXPECT_TRUE(done);
    EXPECT_FALSE(holdAtIret) << "the hook never held the IRET";
    EXPECT_TRUE(sawTickAtIret) << "the handler never ran on while the tick's request was there";
    EXPECT_GE(pc::Machine::Get().BiosTicks(), ticks + 2);
}

TEST(RealTimeMachine, ASpinOnTheMainLineIsPaced) {
    if (!MachineIsRealTime()) GTEST_SKIP() << "the host refuses real time";
    const double share = SpinShare(1000ms);
    EXPECT_LT(share, kPacedShare) << "of the core";
}

TEST(RealTimeMachine, ASpinInAHandlerIsPaced) {
    if (!MachineIsRealTime()) GTEST_SKIP() << "the host refuses real time";
    Hooked com(kCom1Vector, &LoopingHandler);
    spinInHandler = true;
    handlerDone = false;
    EnterCom1Handler();
    ASSERT_TRUE(WaitFor(handlerDone));
    spinInHandler = false;
    LeaveCom1();
    EXPECT_LT(handlerShare.load(), kPacedShare) << "of the core";
}

}  // namespace
