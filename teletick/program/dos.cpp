// The DOS program's own steps: Ctrl-C and Ctrl-Break handling, the clock through INT 21h,
// the console through INT 21h.
#include "interfaces/dos.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "teletick/program/system.h"
#include "teletick/support/vectors.h"

namespace {

constexpr int kDos = 0x21;
// The years INT 21h 2Bh takes.
constexpr long kDosFirstYear = 1980;
constexpr long kDosLastYear = 2099;
constexpr std::uint8_t kBreakVector = 0x23;

// What the entry found at start; put back by the exit steps. Process-wide, as the vector
// table it mirrors.
struct EntryState {
    bool held = false;
    std::uint8_t breakChecking = 0;
    FarPtr breakVector = 0;
};
EntryState entryState;

void ExitSteps() {
    EndSystem();
}

}  // namespace

void BreakHandler() {}

void StartSystem() {
    if (entryState.held) return;
    REGS r{};
    r.x.ax = 0x3300;
    int86(kDos, &r, &r);
    entryState.breakChecking = r.h.dl;

    entryState.breakVector = GetVector(kBreakVector);
    entryState.held = true;

    // A fatal report ends the program through exit(); the exit routine puts things back then.
    static bool registered = false;
    if (!registered) {
        std::atexit(ExitSteps);
        registered = true;
    }
    SetVector(kBreakVector, CodeAddress(BreakHandler));
}

void EndSystem() {
    if (!entryState.held) return;
    entryState.held = false;
    SetVector(kBreakVector, entryState.breakVector);
    REGS r{};
    r.x.ax = 0x3301;
    r.h.dl = entryState.breakChecking;
    int86(kDos, &r, &r);
}

bool ReadSystemClock(std::tm& local) {
    int hundredths = 0;
    return ReadSystemClock(local, hundredths);
}

bool ReadSystemClock(std::tm& local, int& hundredths) {
    // Read the date on both sides of the time, so that a midnight in between is not missed.
    REGS date{}, time{}, again{};
    for (int tries = 0; tries < 3; ++tries) {
        if (tries > 0 && (date.x.cflag || time.x.cflag || again.x.cflag)) break;
        date = REGS{};
        date.h.ah = 0x2A;
        int86(kDos, &date, &date);
        time = REGS{};
        time.h.ah = 0x2C;
        int86(kDos, &time, &time);
        again = REGS{};
        again.h.ah = 0x2A;
        int86(kDos, &again, &again);
        if (again.x.cx == date.x.cx && again.x.dx == date.x.dx) break;
    }
    // This DOS reports a clock that cannot be read with the carry flag.
    if (date.x.cflag || time.x.cflag || again.x.cflag) return false;
    local = std::tm{};
    local.tm_year = date.x.cx - 1900;
    local.tm_mon = date.h.dh - 1;
    local.tm_mday = date.h.dl;
    local.tm_hour = time.h.ch;
    local.tm_min = time.h.cl;
    local.tm_sec = time.h.dh;
    local.tm_isdst = -1;
    hundredths = time.h.dl;
    return true;
}

// DOS sets the date (2Bh) and the time (2Dh) in two calls: a date it would refuse is found
// before either is made, and a refused date leaves the time alone, so that the clock is never
// set to today's date with the new time of day.
bool WriteSystemClock(const std::tm& local) {
    long year = local.tm_year + 1900L;
    int month = local.tm_mon + 1;
    if (year < kDosFirstYear || year > kDosLastYear || month < 1 || month > 12 ||
        local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour < 0 || local.tm_hour > 23 ||
        local.tm_min < 0 || local.tm_min > 59 || local.tm_sec < 0 || local.tm_sec > 59)
        return false;
    REGS date{};
    date.h.ah = 0x2B;
    date.x.cx = static_cast<std::uint16_t>(year);
    date.h.dh = static_cast<std::uint8_t>(month);
    date.h.dl = static_cast<std::uint8_t>(local.tm_mday);
    int86(kDos, &date, &date);
    if (date.h.al == 0xFF) return false;
    REGS time{};
    time.h.ah = 0x2D;
    time.h.ch = static_cast<std::uint8_t>(local.tm_hour);
    time.h.cl = static_cast<std::uint8_t>(local.tm_min);
    time.h.dh = static_cast<std::uint8_t>(local.tm_sec);
    time.h.dl = 0;
    int86(kDos, &time, &time);
    return time.h.al != 0xFF;
}

namespace {

// The time daemon's resident service on the multiplex interrupt, when it answers with its
// signature (dos.h).
bool ClockServiceThere(REGS& answer) {
    answer = REGS{};
    answer.h.ah = kClockMultiplex;
    answer.h.al = 0x00;
    int86(0x2F, &answer, &answer);
    return answer.h.al == 0xFF && answer.x.bx == kClockSignature;
}

}  // namespace

int ClockLines() {
    REGS r{};
    if (!ClockServiceThere(r) || r.x.cx < 1) return 1;
    return r.x.cx;
}

void TellLeapWarning(int leap) {
    REGS r{};
    if (!ClockServiceThere(r)) return;
    r = REGS{};
    r.h.ah = kClockMultiplex;
    r.h.al = 0x01;
    r.h.bl = static_cast<std::uint8_t>(leap);
    int86(0x2F, &r, &r);
}

// The counts come only from a service that hands the settings to a daemon (a call's lines, CX,
// above zero): a clock file's or the system clock's service answers zeros.
bool DaemonSamples(long& taken, bool& waiting) {
    REGS r{};
    if (!ClockServiceThere(r) || r.x.cx < 1) return false;
    r = REGS{};
    r.h.ah = kClockMultiplex;
    r.h.al = kClockSamplesFunction;
    int86(0x2F, &r, &r);
    taken = r.x.cx;
    waiting = r.h.dl != 0;
    return true;
}

ClockAnswer AskClockUse(ClockUse use) {
    REGS r{};
    if (!ClockServiceThere(r)) return ClockAnswer::kServes;
    r = REGS{};
    r.h.ah = kClockMultiplex;
    r.h.al = kClockUseFunction;
    r.h.bl = use == ClockUse::kSet ? kClockUseSet : kClockUseRead;
    int86(0x2F, &r, &r);
    if (r.h.al != 0xFF) return ClockAnswer::kServes;
    if (r.h.bl == kClockAnswerUnusable) return ClockAnswer::kUnusable;
    if (r.h.bl == kClockAnswerNotSettable) return ClockAnswer::kNotSettable;
    return ClockAnswer::kServes;
}

ClockKeeper AskClockKeeper() {
    ClockKeeper keeper;
    REGS r{};
    if (!ClockServiceThere(r)) return keeper;
    char name[256] = {};
    FarPtr at = DataAddress(name);
    SREGS s{};
    segread(&s);
    r = REGS{};
    r.h.ah = kClockMultiplex;
    r.h.al = kClockKeeperFunction;
    r.x.cx = sizeof name;
    s.es = FP_SEG(at);
    r.x.di = FP_OFF(at);
    int86x(0x2F, &r, &r, &s);
    if (r.h.al != 0xFF) return keeper;
    name[sizeof name - 1] = '\0';
    if (r.h.bl == kClockKeeperFile) {
        keeper.kind = ClockKeeper::kFile;
    } else if (r.h.bl == kClockKeeperDaemon) {
        keeper.kind = ClockKeeper::kDaemon;
    } else {
        return keeper;
    }
    keeper.name = name;
    return keeper;
}

bool ReadComputerZone(ComputerZone& zone) {
    REGS r{};
    if (!ClockServiceThere(r)) return false;
    auto table = std::make_unique<ZONETABLE>();
    FarPtr at = DataAddress(table.get());
    REGS regs{};
    SREGS segs{};
    segread(&segs);
    regs.h.ah = kClockMultiplex;
    regs.h.al = kClockZoneFunction;
    regs.x.cx = sizeof(ZONETABLE);
    regs.x.di = FP_OFF(at);
    segs.es = FP_SEG(at);
    int86x(0x2F, &regs, &regs, &segs);
    return regs.x.ax == sizeof(ZONETABLE) && ZoneOfTable(*table, zone);
}

bool KeyWaiting() {
    REGS r{};
    r.h.ah = 0x0B;
    int86(kDos, &r, &r);
    return r.h.al == 0xFF;
}

int ReadKey() {
    REGS r{};
    r.h.ah = 0x07;
    int86(kDos, &r, &r);
    return r.h.al;
}

// DOS's device information for standard input: a character device whose input has reached
// its end has bit 6 clear; a file redirected in reads as ended when its input status says
// it has nothing more.
bool ConsoleEnded() {
    constexpr std::uint16_t kDevice = 0x80, kNotAtEnd = 0x40;
    REGS r{};
    r.x.ax = 0x4400;
    r.x.bx = 0;
    int86(kDos, &r, &r);
    if (r.x.cflag) return false;
    if (r.x.dx & kDevice) return (r.x.dx & kNotAtEnd) == 0;
    REGS status{};
    status.x.ax = 0x4406;
    status.x.bx = 0;
    int86(kDos, &status, &status);
    return !status.x.cflag && status.h.al == 0;
}
