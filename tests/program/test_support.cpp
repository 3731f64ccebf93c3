#include "tests/program/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace teletick_test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "teletick-program-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
