// The PC's one processor: its interrupt flag and the taking of hardware interrupts.
//
// At any moment one context runs: the main line (the thread that started the CPU) or the
// innermost hardware interrupt handler. Each nesting level of handlers has a thread of its
// own, waiting until it is needed. To take an interrupt, the thread of the next level stops
// the running context's thread: it sends that thread a signal whose handler parks it, runs
// the interrupt handler meanwhile, and lets the stopped thread go on after the IRET. So the
// stopped context stays stopped wherever it was, also in a loop that calls nothing.
//
// A machine call (IN, OUT, INT n, CLI, STI; see Call) is one instruction: a stop that finds
// one in progress, or the flag clear, is left pending, and the end of the call or the STI
// takes it; a request that the call itself made deliverable (STI, an unmask, a line it
// raised) is taken before the call returns, as at the next instruction. The signal handler only
// reads and writes atomics of its own context and waits on a futex, so a stopped context may hold
// any lock or be inside the allocator: nothing that runs while it is stopped needs what it holds
// (the chips' locks are taken only inside machine calls). The stop is the only handover between
// threads, through release and acquire on the context's state, so what the stopped context wrote is
// seen by the handler and what the handler wrote is seen by the context when it goes on.
#pragma once
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/pc/chips/pic.h"
#include "platform/pc/cpu/spin_timer.h"

namespace pc {

class Cpu {
  public:
    // Runs the handler of an acknowledged request (its vector is pic.VectorFor(irq)), on the
    // thread of the handler's level.
    using Deliver = std::function<void(int irq)>;
    // Nesting depth: the eight request levels of the 8259, and a spurious IRQ 7 on top.
    static constexpr int kMaxDepth = 9;

    Cpu(Pic& pic, Deliver deliver);
    // On the main line (or with the CPU never started).
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // The calling thread becomes the main line; the flag is set, as DOS runs a program.
    void Start();

    // CLI and STI, not nested. STI takes a request that waits.
    void Disable();
    void Enable();
    bool InterruptsEnabled() const { return flag_.load(std::memory_order_acquire); }
    // True on the thread of a hardware handler's level.
    bool OnInterruptThread() const;
    // How many hardware handlers are in progress (0: the main line runs).
    int Depth() const { return depth_.load(std::memory_order_acquire); }

    // A machine call in progress on this thread: an interrupt waits until it has returned.
    // Nested calls count as one. On a thread that is not the CPU's, it does nothing.
    class Call {
      public:
        explicit Call(Cpu& cpu);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

      private:
        Cpu& cpu_;
        int level_;
    };

    // Runs a program handler as INT does: the flag cleared for it and put back after, as
    // IRET pops it. CallSaved keeps the flag as it is on entry (a chained far call after
    // PUSHF) and puts it back after. The handler is program code, so it runs as such, not
    // as part of the calling machine call.
    void CallAsInterrupt(void (*handler)());
    void CallSaved(void (*handler)());

    // A look of a program that polls (for a key, a byte): rests the main line as STI and HLT
    // until an interrupt has been taken, input has arrived (NoteInput), or max has passed.
    // No rest is taken while the program may still have work that a real PC would be doing
    // instead of idling: for one look per byte that handlers have read from a receiver
    // (Progress) or a resident driver has taken in (NoteInput), since the program may take
    // one byte per look, and for a few looks after every interrupt and arrival. Returns at once in
    // a handler. False only when it rested the whole of max.
    bool Halt(std::chrono::microseconds max);
    // As Halt, but also ends when fd (if not -1) turns readable: a rest that a key can end.
    bool HaltOrReadable(int fd, std::chrono::microseconds max);
    std::uint64_t HandlersFinished() const { return finished_.load(std::memory_order_acquire); }
    // For tests: the main line is in a rest, waiting for an interrupt, an arrival or its end.
    bool Resting() const { return resting_.load(std::memory_order_acquire); }
    // Any thread: a resident driver has taken in n bytes for the program, or a UART that the
    // program polls without interrupts has a byte or room. As the interrupt of their arrival
    // on a PC (or the next look of a polling loop), this ends a rest at once.
    void NoteInput(int n);

    // Something changed at the 8259; a request may be deliverable. Any thread.
    void Poke();

    // True while only the host holds request irq up (room, in nanoseconds, is what a real
    // handler may take before its device loses data): it is deliverable (the flag set, the
    // 8259 would give it) and not yet taken; or a take or an IRET is under way; or the
    // handlers in service, its own or others that keep it waiting, have had less of the
    // host's processor than room, counted from each one's take or its last Progress. Any
    // thread.
    bool HeldByHost(int irq, std::int64_t room) const;
    // On a handler's thread: the handler has served its device (a receiver read), so the
    // device's room starts again from here, and the byte it read waits for the main line.
    // Elsewhere it does nothing.
    void Progress();

    // For tests: called on a level thread at each step of its own, and on a context's thread
    // at kLooked. A hook that waits plays a host that schedules the thread late there.
    enum class Step {
        kTake,    // a request is there, the take not yet begun
        kEnter,   // acknowledged, the handler not yet entered
        kIret,    // the handler has returned, its IRET not yet done
        kLooked,  // the end of a call has looked at the 8259 for a pending stop, no call in
                  // progress, the park or decline not yet begun: a stop signal may land here
    };
    using StepHook = void (*)(int level, Step step);
    void SetStepHook(StepHook hook) { stepHook_.store(hook); }
    // The signal that stops a running context; a test that blocks it plays a host slow to
    // deliver it.
    static int StopSignal();
    // The signal by which a real-time context that spins without a machine call is paced: its
    // own processor time's timer (SpinTimer) sends it, and where a stop could take the context,
    // it rests as host::PaceSpin says.
    static int PaceSignal();

    // Called when an interrupt is entered and when its IRET is done (vector); for the trace.
    using Observer = void (*)(int vector, bool enter);
    void SetObserver(Observer observer) { observer_.store(observer); }

  private:
    // A context's stop state. The level thread that serves the next depth asks (kAsk); the
    // context parks (kParked) or, when the stop can no longer be taken, goes on (kRun); the
    // level thread lets it go (kGo) after the IRET. A level whose thread runs no handler is
    // idle and cannot be asked. A main line at rest (HLT) is stopped already: the level
    // thread takes the interrupt at once (kHaltTaken) and leaves it at rest after the IRET,
    // with the rest's wait woken. A context let go that has not yet gone on is still parked:
    // another interrupt is taken from it at once (kTaken), as after an IRET.
    enum Stop : int { kRun, kAsk, kParked, kGo, kIdle, kHalted, kHaltTaken, kTaken };

    struct Context {
        Cpu* cpu = nullptr;
        pthread_t thread{};
        std::atomic<int> stop{kIdle};
        std::atomic<int> calls{0};         // machine calls in progress, written by its own thread
        std::atomic<bool> pending{false};  // an ask came while it could not stop
        // Its last stop was the answer to an ask, not left pending: the time from the ask to
        // the stop was the machine's.
        std::atomic<bool> stoppedAtOnce{false};
        // A handler's context: the request it serves (-1: none), and its thread's processor
        // time at the take or its last Progress, on the thread's own clock.
        std::atomic<int> irq{-1};
        std::atomic<std::int64_t> cpuMark{0};
        // This context's processor time when a request that stops it became deliverable (-1:
        // none since its last take): what it runs until the ask is the host's lateness.
        std::atomic<std::int64_t> deliverableCpu{-1};
        std::atomic<clockid_t> cpuClock{CLOCK_THREAD_CPUTIME_ID};
        // Written and read by its own thread only: the 8259's changes counted when its
        // outermost call began, and whether the call set the flag (STI).
        std::uint64_t pokesAtCall = 0;
        bool enabledInCall = false;
    };

    static void OnStopSignal(int, siginfo_t* info, void*);
    static void OnPaceSignal(int, siginfo_t* info, void*);
    static void InstallSignal();
    // On a context's thread that went real-time: its spins are paced from now on.
    void PaceSpins(Context& c, std::unique_ptr<SpinTimer>& timer);
    // On the context's own thread: parks it, or leaves the ask pending, or declines it.
    static void Answer(Context& c);
    static void Park(Context& c);
    static void Decline(Context& c);
    // On the context's own thread at the end of a call or at STI: a pending ask is taken.
    void TakePending(Context& c);
    // On the context's own thread at the end of its outermost call: a request that the call
    // made deliverable (STI, an unmask, a line it raised) is taken before the call returns,
    // as a real CPU takes it at the next instruction.
    void TakeDue(Context& c);
    // Hands the context, stopped where it is, to the level thread and waits until the
    // interrupt that waits has been taken (or has gone).
    void YieldToRequest(Context& c);
    int LevelOfThisThread() const;

    void LevelLoop(int level);
    void HostStep(int level, Step step);
    bool TakeFrom(int depth);
    void Serve(int depth);

    Pic& pic_;
    Deliver deliver_;
    std::atomic<bool> flag_{true};
    std::atomic<int> depth_{0};
    // Level threads inside a take's or an IRET's own steps (Serve outside the handler).
    std::atomic<int> transit_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<std::uint64_t> pokes_{0};      // changes at the 8259
    std::atomic<std::uint64_t> delivered_{0};  // bytes handed to the program (Progress, NoteInput)
    std::atomic<Observer> observer_{nullptr};
    std::atomic<StepHook> stepHook_{nullptr};
    Context contexts_[kMaxDepth + 1];  // 0: the main line; n: the handler of depth n
    std::atomic<std::uint32_t> wake_[kMaxDepth + 1] = {};  // futex words of the level threads
    std::thread levels_[kMaxDepth + 1];                    // index 0 unused
    // The level threads went real-time, and so share one host core with the event thread: a
    // context asked to stop there cannot run until the asking level thread blocks.
    std::atomic<bool> levelsShareACore_{false};
    std::unique_ptr<SpinTimer> mainLineSpins_;
    std::atomic<bool> resting_{false};
    int restFd_ = -1;  // eventfd that ends the main line's rest: an interrupt, an arrival
    // The main line's own: what its looks have seen, and the looks still owed before a rest.
    std::uint64_t haltSeen_ = 0;
    std::uint64_t deliveredSeen_ = 0;
    std::uint64_t looksOwed_ = 0;
    // Looks answered at once after any interrupt or arrival: the program's own loop may
    // need a turn or two to see what came (a tick, a status change).
    static constexpr std::uint64_t kLooksAfterEvent = 2;
    static constexpr std::uint64_t kMostLooksOwed = 1 << 16;
};

}  // namespace pc
