// Gives every test executable the build and source folders in its environment, however it is
// started (ctest, by hand, under a debugger), unless the caller set them already; and a lock
// folder of the build's own, so that the lines that tests open leave the machine's alone. The
// programs the tests run stay under the ordinary policy: a suite runs many calls at once, and
// real-time programs that poll, more of them than cores, would starve each other and the
// tests that read them (a test of the real-time setup sets the switch itself).
#include <sys/stat.h>

#include <cstdlib>

namespace {
const bool environmentSet = [] {
    setenv("TELETICK_BUILD_DIR", TELETICK_TEST_BUILD_DIR, 0);
    setenv("TELETICK_SOURCE_DIR", TELETICK_TEST_SOURCE_DIR, 0);
    mkdir(TELETICK_TEST_BUILD_DIR "/test-locks", 0755);
    setenv("TELETICK_LOCKDIR", TELETICK_TEST_BUILD_DIR "/test-locks", 0);
    setenv("TELETICK_REALTIME", "0", 0);
    return true;
}();
}  // namespace
