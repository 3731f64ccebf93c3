#include "platform/pc/dos.h"
#include "support/timer.h"

namespace {

// The tick rate as the two constants the conversions multiply by. The stored double is
// slightly below 18.2, so the truncated extended product is one short of the exact one, which
// turns truncation plus one into rounding up.
constexpr double ticksPerSecond = 18.2;
constexpr float msPerSecond = 1000.0f;

constexpr int tickVector = 0x1C;

ULong TicksPerMillionMs() {
    return static_cast<ULong>(static_cast<long double>(ticksPerSecond) * msPerSecond);
}

}  // namespace

std::atomic<std::uint32_t> TickHook::count{0};
std::atomic<std::uint32_t> TickHook::savedVector{0};

TickHook::TickHook() {
    count = 0;
    REGS regs{};
    SREGS segs{};
    segread(&segs);
    regs.h.ah = 0x35;
    regs.h.al = tickVector;
    int86x(0x21, &regs, &regs, &segs);
    savedVector = MK_FP(segs.es, regs.x.bx);

    const FarPtr handler = CodeAddress(&TickHook::Handler);
    segread(&segs);
    regs.h.ah = 0x25;
    regs.h.al = tickVector;
    segs.ds = FP_SEG(handler);
    regs.x.dx = FP_OFF(handler);
    int86x(0x21, &regs, &regs, &segs);
}

TickHook::~TickHook() {
    const FarPtr saved = savedVector;
    REGS regs{};
    SREGS segs{};
    segread(&segs);
    regs.h.ah = 0x25;
    regs.h.al = tickVector;
    segs.ds = FP_SEG(saved);
    regs.x.dx = FP_OFF(saved);
    int86x(0x21, &regs, &regs, &segs);
}

void TickHook::Handler() {
    count.fetch_add(1);
    CallInterruptHandler(savedVector);
}

ULong TickHook::Count() {
    return count.load();
}

ULong TickHook::MsToTicks(TimerMs ms) {
    const long double product = static_cast<long double>(ms) * ticksPerSecond * msPerSecond;
    return static_cast<ULong>(product) / 1000000u + 1;
}

ULong TickHook::TicksToMs(ULong ticks) {
    return static_cast<ULong>(ticks * 1000000u) / TicksPerMillionMs();
}

// Made among the static initialisations, before the main flow; its constructor is what first
// makes the emulated machine, which outlives the static destructions.
static TickHook tickHook;

Timer::Timer(TimerMs ms) {
    Set(ms);
}

void Timer::Set(TimerMs ms) {
    start = TickHook::Count();
    deadline = start + TickHook::MsToTicks(ms);
}

bool Timer::NotExpired() const {
    return deadline > TickHook::Count();
}

bool Timer::Expired() const {
    return !NotExpired();
}

ULong Timer::Remaining() const {
    const ULong now = TickHook::Count();
    return deadline > now ? TickHook::TicksToMs(deadline - now) : 0;
}

ULong Timer::Elapsed() const {
    return TickHook::TicksToMs(TickHook::Count() - start);
}
