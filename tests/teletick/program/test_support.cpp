#include "tests/teletick/program/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "tests/common/setting.h"

namespace teletick_test {

namespace {

// Made before main, so that nothing in the tests ever reaches the host's real clock.
struct FileClock {
    FileClock() { teletick_test::SetSetting("TELETICK_CLOCK", dir.File("clock").c_str()); }
    TempDir dir;
};
FileClock& TheFileClock() {
    static FileClock clock;
    return clock;
}
[[maybe_unused]] const bool clockReady = (TheFileClock(), true);

// Loading a zone probes the library for a while; each zone is loaded once.
const host::HostZone& Zone(const char* tz) {
    static std::map<std::string, host::HostZone> zones;
    std::string key = tz ? std::string("=") + tz : "";
    auto it = zones.find(key);
    if (it == zones.end()) it = zones.emplace(key, host::HostZone::Load(tz)).first;
    return it->second;
}

}  // namespace

std::string ClockFile() {
    return TheFileClock().dir.File("clock");
}

double ClockOffset() {
    std::string text = ReadFile(ClockFile());
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

void ResetClock() {
    std::error_code ignored;
    std::filesystem::remove(ClockFile(), ignored);
}

ScopedTz::ScopedTz(const char* value) : oldZone(host::HostZone::Get()) {
    host::HostZone::Use(Zone(value));
    const char* current = std::getenv("TZ");
    had = current != nullptr;
    if (had) old = current;
    if (value)
        setenv("TZ", value, 1);
    else
        unsetenv("TZ");
    tzset();
}

ScopedTz::~ScopedTz() {
    host::HostZone::Use(oldZone);
    if (had)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

ScopedRealClock::ScopedRealClock() {
    if (const char* clock = std::getenv("TELETICK_CLOCK")) saved = clock;
    SetSetting("TELETICK_CLOCK", "");
    host::UseKernelClock(&kernel);
}

ScopedRealClock::~ScopedRealClock() {
    host::UseKernelClock(nullptr);
    SetSetting("TELETICK_STEP", "");
    if (saved) SetSetting("TELETICK_CLOCK", *saved);
}

}  // namespace teletick_test
