#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/host/lines/serial_line.h"
#include "platform/host/settings/settings_check.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

// A value that is not a line is refused as the settings are taken; one that is, when its line
// opens. Either way the fault names the variable.
TEST(ComLine, FaultsNameTheVariable) {
    struct Case {
        int port;
        const char* value;
        std::string error;
    } cases[] = {
        {5, "sim:foo=1",
         "teletick: TELETICK_COM5=sim:foo=1: unknown sim option 'foo'"
         " (offset, delay, echoes, dst, leap, dut1, answer, hangup, noise, seed, dialtime, trace, "
         "script, busyto, service, zone)"},
        {6, "sim:delay=x",
         "teletick: TELETICK_COM6=sim:delay=x: bad value 'x' for sim option 'delay' (ms from 0 to "
         "10000)"},
        // A path of its own: the device line's tests open /nonexistent/tty, and two opens of one
        // path at once meet at its lock file.
        {7, "/nonexistent/com7", "TELETICK_COM7=/nonexistent/com7: No such file or directory"},
        {8, "sim:trace=/nonexistent/t",
         "TELETICK_COM8=sim:trace=/nonexistent/t: cannot open sim trace '/nonexistent/t': No "
         "such file or directory"},
        // The cause names the value again: shown as the value is.
        {9, "sim:trace=/nonexistent/\x1b[31m",
         "TELETICK_COM9=sim:trace=/nonexistent/\\e[31m: cannot open sim trace "
         "'/nonexistent/\\e[31m': No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string name = "TELETICK_COM" + std::to_string(c.port);
        std::string error;
        if (HandSetting(name, c.value, &error)) {
            EXPECT_EQ(OpenComLine(c.port, *StartSettings(), &error), nullptr) << c.value;
        }
        EXPECT_EQ(error, c.error);
    }
    ComLineSpec sim;
    std::string why;
    ASSERT_TRUE(ParseComLineSpec("sim", &sim, &why)) << why;
    std::string error;
    EXPECT_EQ(OpenComLine(0, sim, kDefaultLockDir, &error), nullptr);
    EXPECT_EQ(error, "TELETICK_COM0=sim: there is no COM0");
}

// The settings are taken once: a variable changed afterwards changes no line.
TEST(ComLine, VariableIsReadOnce) {
    setenv("TELETICK_COM9", "sim:echoes=1", 1);
    HostSettings settings;
    std::string fault;
    ASSERT_TRUE(ParseSettings(CommonSettingChecks(), EnvironmentSettings(), &settings, &fault))
        << fault;
    std::shared_ptr<const HostSettings> before = StartSettings();
    UseSettings(settings);
    std::string error;
    auto line = OpenComLine(9, *StartSettings(), &error);
    ASSERT_TRUE(line) << error;
    line.reset();
    setenv("TELETICK_COM9", "sim:foo=1", 1);
    EXPECT_TRUE(OpenComLine(9, *StartSettings(), &error)) << "the first reading stands";
    unsetenv("TELETICK_COM9");
    UseSettings(*before);
}

TEST(ComLine, DefaultIsTheMatchingHostPort) {
    std::string error;
    auto line = OpenComLine(12, *StartSettings(), &error);
    if (!line) {
        EXPECT_EQ(error.rfind("TELETICK_COM12: ", 0), 0u) << error;
        EXPECT_NE(error.find("/dev/ttyS11"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace host
