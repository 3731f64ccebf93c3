// Gives every test executable the build and source folders in its environment, however it is
// started (ctest, by hand, under a debugger), unless the caller set them already; and a lock
// folder of the build's own, so that the lines that tests open leave the machine's alone.
#include <sys/stat.h>

#include <cstdlib>

namespace {
const bool environmentSet = [] {
    setenv("TELETICK_BUILD_DIR", TELETICK_TEST_BUILD_DIR, 0);
    setenv("TELETICK_SOURCE_DIR", TELETICK_TEST_SOURCE_DIR, 0);
    mkdir(TELETICK_TEST_BUILD_DIR "/test-locks", 0755);
    setenv("TELETICK_LOCKDIR", TELETICK_TEST_BUILD_DIR "/test-locks", 0);
    return true;
}();
}  // namespace
