#include "platform/pc/cpu/cpu.h"

#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>

#include "platform/host/process/real_time.h"
#include "platform/pc/clock/thread_priority.h"

namespace pc {

namespace {

void FutexWait(std::atomic<int>& word, int expected, const timespec* limit = nullptr) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr,
            0);
}
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}
template <typename T>
void FutexWakeAll(std::atomic<T>& word) {
    static_assert(sizeof(T) == 4);
    syscall(SYS_futex, reinterpret_cast<T*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0);
}

// The level thread this is, of which CPU: level threads know themselves; every other thread
// is the main line of the CPU that it started, or no thread of any CPU.
thread_local const void* tCpuOfLevel = nullptr;
thread_local int tLevel = 0;

// The context whose spins this thread's SpinTimer paces, or null.
thread_local void* tPacedContext = nullptr;

}  // namespace

// A real-time signal: the host delivers it at once (also to a thread in a system call), and
// ThreadSanitizer, which holds signals back to a point where its own state is safe, takes it
// there also in a loop that only reads an atomic. The sanitizers treat a few signals (SIGSYS,
// SIGTRAP and the like) as faults and run their handler at once, inside the sanitizer's own
// code; a stop there can deadlock, so those are not used.
int Cpu::StopSignal() {
    return SIGRTMIN + 4;
}

int Cpu::PaceSignal() {
    return SIGRTMIN + 5;
}

Cpu::Cpu(Pic& pic, Deliver deliver) : pic_(pic), deliver_(std::move(deliver)) {
    for (Context& c : contexts_) c.cpu = this;
    restFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pic_.SetNotify([this] { Poke(); });
}

Cpu::~Cpu() {
    if (mainLineSpins_) {
        mainLineSpins_.reset();
        tPacedContext = nullptr;
    }
    pic_.SetNotify(nullptr);
    stopping_.store(true);
    for (int level = 1; level <= kMaxDepth; ++level) {
        wake_[level].fetch_add(1);
        FutexWakeAll(wake_[level]);
    }
    for (Context& c : contexts_) FutexWakeAll(c.stop);
    for (std::thread& t : levels_) {
        if (t.joinable()) t.join();
    }
    if (restFd_ >= 0) close(restFd_);
}

void Cpu::InstallSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = &Cpu::OnStopSignal;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&sa.sa_mask);  // nothing else runs on top of a stop
        sigaction(StopSignal(), &sa, nullptr);
        // A stop may land in a pace's rest: it ends the rest, and parks the context there.
        struct sigaction pace {};
        pace.sa_sigaction = &Cpu::OnPaceSignal;
        pace.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&pace.sa_mask);
        sigaction(PaceSignal(), &pace, nullptr);
    });
}

void Cpu::PaceSpins(Context& c, std::unique_ptr<SpinTimer>& timer) {
    timer = std::make_unique<SpinTimer>(PaceSignal(), host::kPaceRunNs);
    if (timer->Armed()) tPacedContext = &c;
}

// A real-time context that spins without a machine call (a loop on memory, waiting for a tick
// count or a queue) would hold its core for as long as it spins. Paced where a stop could take
// it, which no machine call, no lock of the machine's and no step of a take can be: a rest there
// is the host holding the context, as a stop is.
void Cpu::OnPaceSignal(int, siginfo_t* info, void*) {
    if (info->si_code != SI_TIMER) return;
    auto* c = static_cast<Context*>(tPacedContext);
    if (c == nullptr) return;
    if (c->calls.load(std::memory_order_relaxed) > 0 || !c->cpu->flag_.load() ||
        c->stop.load(std::memory_order_acquire) != kRun) {
        return;
    }
    const int saved = errno;
    host::PaceSpin();
    errno = saved;
}

void Cpu::Start() {
    if (started_.exchange(true)) return;
    InstallSignal();
    Context& main = contexts_[0];
    main.thread = pthread_self();
    if (RaiseThreadPriority(MachineThread::kMainLine)) PaceSpins(main, mainLineSpins_);
    main.stop.store(kRun);
    for (int level = 1; level <= kMaxDepth; ++level) {
        levels_[level] = std::thread([this, level] { LevelLoop(level); });
    }
}

bool Cpu::OnInterruptThread() const {
    return tCpuOfLevel == this && tLevel > 0;
}

int Cpu::LevelOfThisThread() const {
    if (tCpuOfLevel == this) return tLevel;
    if (started_.load(std::memory_order_relaxed) &&
        pthread_equal(contexts_[0].thread, pthread_self())) {
        return 0;
    }
    return -1;
}

// ---- the stopped side, on the context's own thread ----

void Cpu::OnStopSignal(int, siginfo_t* info, void*) {
    if (info->si_code != SI_QUEUE || !info->si_value.sival_ptr) return;
    // Only the machine's own threads stop it. A copy of the process (a fork, or the clone of a
    // death test before its exec) can still be handed a stop that was on its way to the
    // original when a sanitizer defers signals; parked there, it would wait for ever for a
    // level thread the copy does not have.
    if (info->si_pid != getpid()) return;
    const int saved = errno;
    Answer(*static_cast<Context*>(info->si_value.sival_ptr));
    errno = saved;
}

void Cpu::Answer(Context& c) {
    if (c.stop.load(std::memory_order_acquire) != kAsk) return;  // declined already
    if (c.calls.load(std::memory_order_relaxed) > 0 || !c.cpu->flag_.load()) {
        c.pending.store(true);  // the end of the call or the STI takes it
        return;
    }
    // The request may have gone meanwhile; a stop that begins is acknowledged all the same,
    // and the 8259 then answers with IRQ 7, as a real one does.
    c.stoppedAtOnce.store(true);
    Park(c);
}

void Cpu::Park(Context& c) {
    // Claimed, not stored: a stop signal answered on top of TakePending may have taken the
    // ask already, and a context parked with no one asking would never go on.
    int asked = kAsk;
    if (!c.stop.compare_exchange_strong(asked, kParked, std::memory_order_acq_rel)) return;
    FutexWakeAll(c.stop);
    // Let go (kGo) it goes on, unless another interrupt was taken from it meanwhile.
    for (;;) {
        int s = c.stop.load(std::memory_order_acquire);
        if (s == kGo && c.stop.compare_exchange_strong(s, kRun)) return;
        if (c.cpu->stopping_.load()) return;
        if (s != kGo) FutexWait(c.stop, s);
    }
}

void Cpu::Decline(Context& c) {
    c.pending.store(false);
    int asked = kAsk;
    if (!c.stop.compare_exchange_strong(asked, kRun, std::memory_order_acq_rel)) return;
    FutexWakeAll(c.stop);
}

void Cpu::TakePending(Context& c) {
    if (!c.pending.load(std::memory_order_relaxed)) return;
    if (c.calls.load(std::memory_order_relaxed) > 0 || !flag_.load()) return;
    c.pending.store(false);
    if (c.stop.load(std::memory_order_acquire) != kAsk) return;
    // Not a signal handler here: the same steps as one would take. What ran since the ask,
    // with the flag clear or in a call, was the program's. The look at the PIC counts as a
    // call: it takes the PIC's lock, and a stop answered inside it (ThreadSanitizer hands a
    // held signal over as the lock is taken) would park the context holding the lock that
    // the take needs.
    c.calls.fetch_add(1, std::memory_order_relaxed);
    const bool requested = pic_.Intr();
    c.calls.fetch_sub(1, std::memory_order_relaxed);
    HostStep(static_cast<int>(&c - contexts_), Step::kLooked);
    if (requested) {
        c.stoppedAtOnce.store(false);
        Park(c);
    } else {
        Decline(c);  // withdrawn while the flag was clear: the CPU never saw it
    }
}

Cpu::Call::Call(Cpu& cpu) : cpu_(cpu), level_(cpu.LevelOfThisThread()) {
    if (level_ < 0) return;
    Context& c = cpu_.contexts_[level_];
    if (c.calls.fetch_add(1, std::memory_order_relaxed) == 0) {
        c.pokesAtCall = cpu_.pokes_.load(std::memory_order_acquire);
    }
}

Cpu::Call::~Call() {
    if (level_ < 0) return;
    Context& c = cpu_.contexts_[level_];
    if (c.calls.fetch_sub(1, std::memory_order_relaxed) == 1) {
        cpu_.TakePending(c);
        cpu_.TakeDue(c);
    }
}

void Cpu::TakeDue(Context& c) {
    const bool enabled = c.enabledInCall;
    c.enabledInCall = false;
    if (!flag_.load()) return;
    // Nothing changed at the 8259 during the call and the flag was set before it: whatever
    // waits is the level thread's to take, as it was before the call.
    if (!enabled && pokes_.load(std::memory_order_acquire) == c.pokesAtCall) return;
    YieldToRequest(c);
}

void Cpu::YieldToRequest(Context& c) {
    constexpr timespec kLookAgain{0, 1'000'000};
    while (flag_.load() && !stopping_.load() && pic_.Intr()) {
        int expected = kRun;
        if (!c.stop.compare_exchange_strong(expected, kHalted)) {
            // Asked already: the stop signal parks this thread where it is (no call is in
            // progress and the flag is set), or the ask waits as pending. Waiting in the
            // kernel lets a signal that the host (or ThreadSanitizer) holds back land.
            if (expected != kAsk) return;
            TakePending(c);
            if (c.stop.load(std::memory_order_acquire) == kAsk)
                FutexWait(c.stop, kAsk, &kLookAgain);
            continue;
        }
        // Stopped here as at rest: the level thread takes the request without a signal. A
        // handler is done in microseconds: look a while before sleeping, which would cost
        // this thread a wake-up on top of the level thread's.
        const std::uint64_t before = finished_.load();
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (;;) {
            const int s = c.stop.load(std::memory_order_acquire);
            if (s != kHaltTaken && (finished_.load() != before || stopping_.load())) break;
            if (std::chrono::steady_clock::now() < spinUntil) continue;
            if (s == kHaltTaken) {
                FutexWait(c.stop, s);
                continue;
            }
            if (!pic_.Intr()) break;
            Poke();
            FutexWait(c.stop, s, &kLookAgain);
        }
        for (;;) {
            expected = kHalted;
            if (c.stop.compare_exchange_strong(expected, kRun)) break;
            FutexWait(c.stop, expected);
        }
    }
}

// ---- the flag ----

void Cpu::Disable() {
    flag_.store(false);
}

void Cpu::Enable() {
    Call call(*this);  // STI: what waits is taken as the call ends
    const int level = LevelOfThisThread();
    if (!flag_.exchange(true) && level >= 0) contexts_[level].enabledInCall = true;
}

void Cpu::CallAsInterrupt(void (*handler)()) {
    const bool saved = flag_.exchange(false);
    const int level = LevelOfThisThread();
    // The handler is program code: interrupts may stop it once it sets the flag.
    const int calls = level >= 0 ? contexts_[level].calls.exchange(0) : 0;
    handler();
    if (level >= 0) {
        contexts_[level].calls.store(calls);
        contexts_[level].enabledInCall = saved;  // IRET may set the flag again
    }
    flag_.store(saved);
}

void Cpu::CallSaved(void (*handler)()) {
    const bool saved = flag_.load();
    const int level = LevelOfThisThread();
    const int calls = level >= 0 ? contexts_[level].calls.exchange(0) : 0;
    handler();
    if (level >= 0) {
        contexts_[level].calls.store(calls);
        contexts_[level].enabledInCall = saved;
    }
    flag_.store(saved);
}

// ---- the taking side, on the level threads ----

namespace {
std::int64_t Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

void Cpu::Poke() {
    // The level thread serving the present depth looks; one that changes the depth looks
    // again itself afterwards, so a poke that reaches the wrong level is not lost.
    pokes_.fetch_add(1, std::memory_order_release);
    const int depth = depth_.load();
    const int level = depth + 1;
    if (level > kMaxDepth) return;
    // A real CPU takes the request at the next instruction: what the handler runs until the
    // level thread gets the host's processor to ask is not the handler's own time.
    if (depth > 0 && flag_.load() && pic_.Intr()) {
        Context& c = contexts_[depth];
        std::int64_t none = -1;
        c.deliverableCpu.compare_exchange_strong(none, Ns(c.cpuClock.load()));
    }
    wake_[level].fetch_add(1, std::memory_order_release);
    FutexWakeAll(wake_[level]);
}

namespace {}  // namespace

bool Cpu::HeldByHost(int irq, std::int64_t room) const {
    if (!started_.load(std::memory_order_acquire) || stopping_.load()) return false;
    if (flag_.load() && pic_.Waiting(irq)) return true;
    // Taking an interrupt and its IRET are a few of a real CPU's cycles: only the host can
    // make them last.
    if (transit_.load() > 0) return true;
    // The handlers in service keep the request waiting, whether it is their own, of lower
    // priority, or held off by a clear flag. What they ran since their take (or, for one
    // that serves this device, since it last did) is the program's; their time off the
    // host's processor is not. Contexts below the innermost are stopped and add nothing.
    const int depth = depth_.load();
    if (depth <= 0) return false;
    std::int64_t ran = 0;
    for (int level = 1; level <= depth; ++level) {
        const Context& c = contexts_[level];
        ran += Ns(c.cpuClock.load()) - c.cpuMark.load();
    }
    return ran < room;
}

void Cpu::Progress() {
    if (tCpuOfLevel != this || tLevel <= 0) return;
    contexts_[tLevel].cpuMark.store(Ns(CLOCK_THREAD_CPUTIME_ID));
    delivered_.fetch_add(1, std::memory_order_release);
}

void Cpu::NoteInput(int n) {
    if (n <= 0) return;
    delivered_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
    // As the interrupt a byte raises on a PC: a resting main line looks at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(restFd_, &one, sizeof one);
}

void Cpu::HostStep(int level, Step step) {
    if (StepHook hook = stepHook_.load(std::memory_order_relaxed)) hook(level, step);
}

void Cpu::LevelLoop(int level) {
    tCpuOfLevel = this;
    tLevel = level;
    Context& own = contexts_[level];
    own.thread = pthread_self();
    std::unique_ptr<SpinTimer> spins;
    if (RaiseThreadPriority(MachineThread::kInterrupts, level)) {
        levelsShareACore_.store(true);
        PaceSpins(own, spins);
    }
    clockid_t cpuClock;
    if (pthread_getcpuclockid(own.thread, &cpuClock) == 0) own.cpuClock.store(cpuClock);
    while (!stopping_.load()) {
        const std::uint32_t seen = wake_[level].load(std::memory_order_acquire);
        // A take that found the context between two states (going to rest or back from it)
        // is tried again: no poke may come for a request that is already there. Under the
        // real-time policy the context ranks below this thread and may share its core, where it
        // cannot move on while this thread runs: the next look waits for it to move, or a short
        // while for a move that wakes nobody.
        if (depth_.load() == level - 1 && pic_.Intr()) {
            HostStep(level, Step::kTake);
            std::atomic<int>& stop = contexts_[level - 1].stop;
            const int state = stop.load(std::memory_order_acquire);
            if (!TakeFrom(level - 1) && levelsShareACore_.load(std::memory_order_relaxed)) {
                constexpr timespec kLookAgain{0, 50'000};
                FutexWait(stop, state, &kLookAgain);
            }
            continue;
        }
        if (stopping_.load()) break;
        FutexWait(wake_[level], seen);
    }
}

// Stops the context of the given depth, takes the interrupt and lets the context go on.
// False when no stop came about.
bool Cpu::TakeFrom(int depth) {
    Context& c = contexts_[depth];
    int expected = kRun;
    if (!c.stop.compare_exchange_strong(expected, kAsk)) {
        if (expected == kGo && c.stop.compare_exchange_strong(expected, kTaken)) {
            // Let go but not gone on yet: still stopped, so no stop is needed.
            Serve(depth);
            c.stop.store(kGo, std::memory_order_release);
            FutexWakeAll(c.stop);
            return true;
        }
        expected = kHalted;
        if (!c.stop.compare_exchange_strong(expected, kHaltTaken)) return false;
        Serve(depth);
        c.stop.store(kHalted, std::memory_order_release);  // back at rest, woken
        FutexWakeAll(c.stop);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(restFd_, &one, sizeof one);
        return true;
    }
    // A handler that runs on after the ask until its stop does so on the machine's time (a
    // real CPU takes the interrupt at the next instruction; here the signal takes a while,
    // under ThreadSanitizer milliseconds).
    std::int64_t askedAt = depth > 0 ? Ns(c.cpuClock.load()) : 0;
    if (depth > 0) {
        const std::int64_t deliverable = c.deliverableCpu.exchange(-1);
        if (deliverable >= 0 && deliverable < askedAt) askedAt = deliverable;
    }
    sigval value;
    value.sival_ptr = &c;
    if (pthread_sigqueue(c.thread, StopSignal(), value) != 0) {
        c.stop.store(kRun);
        return false;
    }
    // A running context answers within microseconds: look a while before sleeping, unless it
    // is a handler on this thread's own core, which cannot run until this thread blocks. One
    // that has not answered for a while is asked again: ThreadSanitizer holds a signal back
    // until the thread reaches a point of its choosing and may merge it with another, so
    // one signal is not always one answer (an answer is the same for any number of them).
    const bool sameCore = depth > 0 && levelsShareACore_.load(std::memory_order_relaxed);
    const auto spinUntil =
        std::chrono::steady_clock::now() +
        (sameCore ? std::chrono::microseconds(0) : std::chrono::microseconds(50));
    constexpr timespec kAskAgain{0, 2'000'000};
    int s;
    while ((s = c.stop.load(std::memory_order_acquire)) != kParked) {
        // Declined: it went on (kRun), its handler ended (kIdle), or it went on and then
        // to rest or handed itself over (kHalted), where the next look takes it at once.
        // Waiting here for a park that cannot come would hold the request for as long.
        if (s != kAsk || stopping_.load()) return false;
        if (std::chrono::steady_clock::now() < spinUntil) continue;
        FutexWait(c.stop, s, &kAskAgain);
        if (c.stop.load(std::memory_order_acquire) == kAsk) {
            pthread_sigqueue(c.thread, StopSignal(), value);
        }
    }
    if (depth > 0 && c.stoppedAtOnce.load()) {
        c.cpuMark.fetch_add(Ns(c.cpuClock.load()) - askedAt);
    }

    Serve(depth);
    // Not waited for: the next interrupt may be taken before the context goes on.
    c.stop.store(kGo, std::memory_order_release);
    FutexWakeAll(c.stop);
    return true;
}

// With the context of the given depth stopped: INTA, then the handler of depth + 1 on this
// thread, then IRET.
void Cpu::Serve(int depth) {
    transit_.fetch_add(1);
    const int irq = pic_.Acknowledge();
    const bool saved = flag_.exchange(false);
    Context& own = contexts_[depth + 1];
    own.cpuMark.store(Ns(CLOCK_THREAD_CPUTIME_ID));
    own.deliverableCpu.store(-1);
    own.irq.store(irq);
    own.pending.store(false);
    own.stop.store(kRun, std::memory_order_release);
    HostStep(depth + 1, Step::kEnter);
    depth_.store(depth + 1);
    const Observer observer = observer_.load();
    const int vector = pic_.VectorFor(irq);
    if (observer) observer(vector, true);
    transit_.fetch_sub(1);
    deliver_(irq);
    transit_.fetch_add(1);
    if (observer) observer(vector, false);

    // The handler's last instruction is done: an ask for it now finds it gone.
    own.irq.store(-1);
    own.stop.store(kIdle, std::memory_order_release);
    FutexWakeAll(own.stop);
    own.pending.store(false);
    HostStep(depth + 1, Step::kIret);
    flag_.store(saved);
    depth_.store(depth);
    finished_.fetch_add(1, std::memory_order_release);
    transit_.fetch_sub(1);
}

// ---- resting ----

bool Cpu::Halt(std::chrono::microseconds max) {
    return HaltOrReadable(-1, max);
}

bool Cpu::HaltOrReadable(int fd, std::chrono::microseconds max) {
    const int level = LevelOfThisThread();
    if (level != 0) return true;  // in a handler, or not the CPU's thread
    // A real PC idles only once the program has nothing left to do. What it has, as far as
    // the machine can tell: every byte a handler or a resident driver took in for it, one
    // look each (it may take one byte per look), and a turn after each interrupt or arrival.
    const std::uint64_t finished = finished_.load();
    const std::uint64_t delivered = delivered_.load(std::memory_order_acquire);
    if (finished != haltSeen_ || delivered != deliveredSeen_) {
        looksOwed_ =
            std::min(looksOwed_ + (delivered - deliveredSeen_) + kLooksAfterEvent, kMostLooksOwed);
        haltSeen_ = finished;
        deliveredSeen_ = delivered;
    }
    if (looksOwed_ > 0) {
        --looksOwed_;
        return true;
    }
    // HLT: at rest the main line is stopped already, so an interrupt is taken without
    // stopping it; the level thread ends the wait through the eventfd, as does an arrival.
    // With the flag clear nothing could end the rest.
    Context& c = contexts_[0];
    int expected = kRun;
    if (!flag_.load() || restFd_ < 0) return true;
    if (!c.stop.compare_exchange_strong(expected, kHalted)) return true;  // asked: taken at the end
    bool restedOut = false;
    if (!(flag_.load() && pic_.Intr())) {
        std::uint64_t count;
        while (read(restFd_, &count, sizeof count) > 0) {
        }
        if (finished_.load() == haltSeen_ && delivered_.load() == deliveredSeen_) {
            pollfd p[2] = {{restFd_, POLLIN, 0}, {fd, POLLIN, 0}};
            timespec limit{static_cast<time_t>(max.count() / 1000000),
                           static_cast<long>(max.count() % 1000000) * 1000};
            resting_.store(true, std::memory_order_release);
            restedOut = ppoll(p, fd >= 0 ? 2 : 1, &limit, nullptr) == 0;
            resting_.store(false, std::memory_order_release);
        }
    }
    // The rest ends; an interrupt being taken from it finishes first.
    for (;;) {
        expected = kHalted;
        if (c.stop.compare_exchange_strong(expected, kRun)) break;
        FutexWait(c.stop, expected);
    }
    return !restedOut;
}

}  // namespace pc
