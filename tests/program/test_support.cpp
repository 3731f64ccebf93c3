/*
 * Points TELETICK_CLOCK at a file in a temporary directory during static initialization, and swaps
 * TZ for a scope. The clock functions share one FileClock, so they all use the same path.
 */
#include "tests/program/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace teletick_test {

namespace {

// Made before main, so that nothing in the tests ever reaches the host's real clock.
struct FileClock {
    FileClock() { setenv("TELETICK_CLOCK", dir.File("clock").c_str(), 1); }
    TempDir dir;
};
FileClock& TheFileClock() {
    static FileClock clock;
    return clock;
}
// Forces construction at startup; a static initializer that calls ClockFile earlier still gets the
// finished object.
[[maybe_unused]] const bool clockReady = (TheFileClock(), true);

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

ScopedTz::ScopedTz(const char* value) {
    const char* current = std::getenv("TZ");
    had = current != nullptr;
    // Copied because the setenv or unsetenv below may invalidate the pointer from getenv.
    if (had) old = current;
    if (value)
        setenv("TZ", value, 1);
    else
        unsetenv("TZ");
    tzset();
}

ScopedTz::~ScopedTz() {
    if (had)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace teletick_test
