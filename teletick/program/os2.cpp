// The OS/2 program's own steps: unbuffered screen output, the clock through
// DosGetDateTime/DosSetDateTime, the keyboard through KbdPeek/KbdCharIn.
#include "interfaces/os2.h"

#include <cstdio>
#include <cstring>

#include "teletick/program/system.h"

namespace {
constexpr HKBD kDefaultKeyboard = 0;
}

// Each received character shows at once.
void StartSystem() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void EndSystem() {}

bool ReadSystemClock(std::tm& local) {
    int hundredths = 0;
    return ReadSystemClock(local, hundredths);
}

bool ReadSystemClock(std::tm& local, int& hundredths) {
    DATETIME dt{};
    if (DosGetDateTime(&dt) != NO_ERROR) return false;
    hundredths = dt.hundredths;
    local = std::tm{};
    local.tm_year = dt.year - 1900;
    local.tm_mon = dt.month - 1;
    local.tm_mday = dt.day;
    local.tm_hour = dt.hours;
    local.tm_min = dt.minutes;
    local.tm_sec = dt.seconds;
    local.tm_isdst = -1;
    return true;
}

bool WriteSystemClock(const std::tm& local) {
    long year = local.tm_year + 1900L;
    if (year < 0 || year > 0xFFFF) return false;
    // Start from the system's own record so that its other fields, the zone among them, stay.
    DATETIME dt{};
    DosGetDateTime(&dt);
    dt.hours = static_cast<UCHAR>(local.tm_hour);
    dt.minutes = static_cast<UCHAR>(local.tm_min);
    dt.seconds = static_cast<UCHAR>(local.tm_sec);
    dt.hundredths = 0;
    dt.day = static_cast<UCHAR>(local.tm_mday);
    dt.month = static_cast<UCHAR>(local.tm_mon + 1);
    dt.year = static_cast<USHORT>(year);
    dt.weekday = static_cast<UCHAR>(local.tm_wday);
    return DosSetDateTime(&dt) == NO_ERROR;
}

// The time daemon's service block, when a service has published one (os2.h).
int ClockLines() {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ) != NO_ERROR) return 1;
    const CLOCKSERVICE* service = static_cast<const CLOCKSERVICE*>(block);
    int lines = service->cb >= sizeof *service && service->lines >= 1
                    ? static_cast<int>(service->lines)
                    : 1;
    DosFreeMem(block);
    return lines;
}

void TellLeapWarning(int leap) {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ | PAG_WRITE) != NO_ERROR) return;
    CLOCKSERVICE* service = static_cast<CLOCKSERVICE*>(block);
    if (service->cb >= sizeof *service) service->leap = static_cast<ULONG>(leap);
    DosFreeMem(block);
}

// As on DOS, the counts come only from a block whose clock hands its settings to a daemon (a
// call's lines above zero).
bool DaemonSamples(long& taken, bool& waiting) {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ) != NO_ERROR) return false;
    const CLOCKSERVICE* service = static_cast<const CLOCKSERVICE*>(block);
    bool told = service->cb >= sizeof *service && service->lines >= 1;
    taken = told ? static_cast<long>(service->taken) : 0;
    waiting = told && service->waiting != 0;
    DosFreeMem(block);
    return told;
}

// The use is written into the block, and the next look answers it.
ClockAnswer AskClockUse(ClockUse use) {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ | PAG_WRITE) != NO_ERROR)
        return ClockAnswer::kServes;
    CLOCKSERVICE* service = static_cast<CLOCKSERVICE*>(block);
    bool asked = service->cb >= sizeof *service;
    if (asked) service->use = use == ClockUse::kSet ? CLOCKUSE_SET : CLOCKUSE_READ;
    DosFreeMem(block);
    if (!asked || DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ) != NO_ERROR)
        return ClockAnswer::kServes;
    service = static_cast<CLOCKSERVICE*>(block);
    ULONG answer = service->useAnswer;
    DosFreeMem(block);
    if (answer == CLOCKANSWER_UNUSABLE) return ClockAnswer::kUnusable;
    if (answer == CLOCKANSWER_NOT_SETTABLE) return ClockAnswer::kNotSettable;
    return ClockAnswer::kServes;
}

ClockKeeper AskClockKeeper() {
    ClockKeeper keeper;
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kClockServiceName, PAG_READ) != NO_ERROR) return keeper;
    const CLOCKSERVICE* service = static_cast<const CLOCKSERVICE*>(block);
    if (service->cb >= sizeof *service &&
        (service->keeper == CLOCKKEEPER_FILE || service->keeper == CLOCKKEEPER_DAEMON)) {
        keeper.kind =
            service->keeper == CLOCKKEEPER_FILE ? ClockKeeper::kFile : ClockKeeper::kDaemon;
        keeper.name.assign(service->keeperName,
                           strnlen(service->keeperName, sizeof service->keeperName));
    }
    DosFreeMem(block);
    return keeper;
}

bool ReadComputerZone(ComputerZone& zone) {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kZoneServiceName, PAG_READ) != NO_ERROR) return false;
    const ZONETABLE* table = static_cast<const ZONETABLE*>(block);
    bool read = table->cb >= sizeof *table && ZoneOfTable(*table, zone);
    DosFreeMem(block);
    return read;
}

bool KeyWaiting() {
    KBDKEYINFO key{};
    KbdPeek(&key, kDefaultKeyboard);
    return (key.fbStatus & KBDTRF_FINAL_CHAR_IN) != 0;
}

int ReadKey() {
    KBDKEYINFO key{};
    KbdCharIn(&key, IO_WAIT, kDefaultKeyboard);
    return key.chChar;
}

// A process with no keyboard to read (detached, or its input at an end) is told so by the
// keyboard subsystem itself.
bool ConsoleEnded() {
    KBDKEYINFO key{};
    return KbdPeek(&key, kDefaultKeyboard) == ERROR_KBD_DETACHED;
}
