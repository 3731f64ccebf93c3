#include "tests/common/wall_step.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/common/files.h"

namespace teletick_test {

std::map<std::string, std::string> WallStep::Env() const {
    // The shim is loaded before the sanitizer's runtime, which would refuse to start otherwise.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    return {{"LD_PRELOAD", BuiltPath("tests/common/libtest_wall_step.so")},
            {"TELETICK_TEST_WALL_STEP", file_},
            {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

// Written beside and renamed over, so that a child never reads half a number.
void WallStep::Step(double seconds) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f\n", seconds);
    WriteFile(file_ + ".new", text);
    std::filesystem::rename(file_ + ".new", file_);
}

}  // namespace teletick_test
