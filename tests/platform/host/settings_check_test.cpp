#include "platform/host/settings/settings_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

// Sets one variable for a scope and takes it away after.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name_); }

  private:
    const char* name_;
};

std::vector<SettingCheck> AllChecks() {
    std::vector<SettingCheck> checks = CommonSettingChecks();
    for (const SettingCheck& c : PcSettingChecks()) checks.push_back(c);
    return checks;
}

TEST(SettingsCheck, EachBadSettingIsNamedWithWhatItMustBe) {
    testing::TempDir dir;
    std::string directory = dir.Path().string();
    std::string fifo = dir.File("fifo"), far = dir.File("far");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(far) << "9000000000\n"; }
    struct Case {
        const char* name;
        std::string value;
        std::string fault;  // empty: the value is fine
    } cases[] = {
        // A pipe would hold the check for ever; an offset past the clock's years would wrap.
        {"TELETICK_CLOCK", fifo, "cannot read clock file " + fifo + ": a pipe, not a regular file"},
        {"TELETICK_CLOCK", "/dev/zero",
         "cannot read clock file /dev/zero: a device, not a regular file"},
        {"TELETICK_CLOCK", far,
         "cannot read clock file " + far +
             ": its offset puts the clock beyond the years it can hold"},
        {"TELETICK_COM1", "sim", ""},
        {"TELETICK_COM1", "sim:echoes=1000,hangup=3", ""},
        {"TELETICK_COM1", "/dev/ttyS0", ""},
        {"TELETICK_COM1", "rfc2217://127.0.0.1:2217", ""},
        {"TELETICK_COM1", "rfc2217://modems", "\"modems\" is not HOST:PORT"},
        {"TELETICK_COM1", "sim:bogus=1",
         "unknown sim option 'bogus' (offset, delay, echoes, dst, leap, dut1, answer, hangup, "
         "noise, seed, dialtime, trace, script, busyto, service, zone)"},
        {"TELETICK_COM2", "sim:echoes=99999",
         "bad value '99999' for sim option 'echoes' (0 to 1000)"},
        {"TELETICK_COM0", "sim", "there is no such COM port (COM1 to COM99)"},
        {"TELETICK_COMX", "sim", "there is no such COM port (COM1 to COM99)"},
        {"TELETICK_CLOCK", directory + "/none", ""},
        {"TELETICK_CLOCK", directory, "cannot read clock file " + directory + ": Is a directory"},
        {"TELETICK_SAMPLES", "1", ""},
        {"TELETICK_SAMPLES", "60", ""},
        {"TELETICK_SAMPLES", "0", "the time daemon's samples a call, 1 to 60"},
        {"TELETICK_SAMPLES", "61", "the time daemon's samples a call, 1 to 60"},
        {"TELETICK_SAMPLES", "8x", "the time daemon's samples a call, 1 to 60"},
        // Leading zeros are any number of them.
        {"TELETICK_SAMPLES", "0000000000000000000060", ""},
        {"TELETICK_SAMPLES", "0000000000000000000061", "the time daemon's samples a call, 1 to 60"},
        {"TELETICK_STEP", "1", ""},
        {"TELETICK_STEP", "yes", "1 (on) or 0 (off)"},
        {"TELETICK_FOSSIL", "1", ""},
        {"TELETICK_FOSSIL", "yes", "1 (on) or 0 (off)"},
        {"TELETICK_PC_CHECK", "2", "1 (on) or 0 (off)"},
        {"TELETICK_PC_REALTIME", "0", ""},
        {"TELETICK_UART", "16450", ""},
        {"TELETICK_UART", "z80", "unknown UART chip (8250, 16450, 16550, 16550A or none)"},
        {"TELETICK_REALTIME", "2", "1 (on) or 0 (off)"},
        {"TELETICK_LOCKDIR", "/tmp/locks", ""},
        {"TELETICK_CLOCK", "shm:300", "shm: needs a unit from 0 to 255, not \"300\""},
        // Variables of others, and empty ones, are no settings of the stand-ins; nor are the
        // programs' own, which the programs read and refuse themselves.
        {"TELETICK_SOMETHING_ELSE", "x", ""},
        {"TELETICK_SAMPLES", "", ""},
        {"TELETICK_TIMEOUT", "soon", ""},
        {"TELETICK_NUMBERS", std::string(200, '5'), ""},
    };
    for (const Case& c : cases) {
        ScopedVariable variable(c.name, c.value);
        std::string fault;
        HostSettings settings;
        bool ok = ReadSettings(AllChecks(), &settings, &fault);
        EXPECT_EQ(ok, c.fault.empty()) << c.name << "=" << c.value;
        if (!c.fault.empty()) {
            EXPECT_EQ(fault, std::string("teletick: ") + c.name + "=" + c.value + ": " + c.fault);
        }
    }
}

TEST(SettingsCheck, EndsTheProcessWithOneLineAndStatusOne) {
    ScopedVariable variable("TELETICK_SAMPLES", "soon");
    EXPECT_EXIT(ParseSettingsOrExit(CommonSettingChecks()), ::testing::ExitedWithCode(1),
                "^teletick: TELETICK_SAMPLES=soon: the time daemon's samples a call, 1 to 60\n$");
}

// A value with a newline or an escape sequence in it stays on one line and cannot reach the
// terminal: the fault shows such bytes escaped, the value's and those the reason repeats.
TEST(SettingsCheck, ControlBytesInAValueAreShownEscaped) {
    struct Case {
        const char* name;
        std::string value;
        std::string fault;
    } cases[] = {
        {"TELETICK_SAMPLES", "1\x1b[31m\n2",
         "teletick: TELETICK_SAMPLES=1\\e[31m\\n2: the time daemon's samples a call, 1 to 60"},
        {"TELETICK_COM1", "sim:echoes=\r\t\x7f",
         "teletick: TELETICK_COM1=sim:echoes=\\r\\t\\x7F: bad value '\\r\\t\\x7F' for sim option "
         "'echoes' (0 to 1000)"},
        {"TELETICK_FOSSIL", "\x01\xc3\xa9",
         "teletick: TELETICK_FOSSIL=\\x01\xc3\xa9: 1 (on) or 0 (off)"},
    };
    for (const Case& c : cases) {
        ScopedVariable variable(c.name, c.value);
        std::string fault;
        HostSettings settings;
        EXPECT_FALSE(ReadSettings(AllChecks(), &settings, &fault));
        EXPECT_EQ(fault, c.fault);
    }
}

// A check of a new variable is one more entry.
TEST(SettingsCheck, AListIsEasyToExtend) {
    std::vector<SettingCheck> checks = {
        {"TELETICK_LOCKDIR",
         [](const std::string&, const std::string& value, HostSettings*, std::string* why) {
             *why = "an absolute path";
             return value[0] == '/';
         }}};
    ScopedVariable variable("TELETICK_LOCKDIR", "run/lock");
    std::string fault;
    HostSettings settings;
    EXPECT_FALSE(ReadSettings(checks, &settings, &fault));
    EXPECT_EQ(fault, "teletick: TELETICK_LOCKDIR=run/lock: an absolute path");
}

// What each usable value becomes in the typed settings, and what none gives.
TEST(SettingsCheck, EachValueIsParsedIntoItsSetting) {
    using Get = std::string (*)(const HostSettings&);
    struct Case {
        const char* name;
        const char* value;  // empty: the default
        Get get;
        std::string want;
    } cases[] = {
        {"TELETICK_SAMPLES", "", [](const HostSettings& s) { return std::to_string(s.samples); },
         "8"},
        {"TELETICK_SAMPLES", "12", [](const HostSettings& s) { return std::to_string(s.samples); },
         "12"},
        {"TELETICK_STEP", "", [](const HostSettings& s) { return std::to_string(s.step); }, "0"},
        {"TELETICK_STEP", "1", [](const HostSettings& s) { return std::to_string(s.step); }, "1"},
        {"TELETICK_REALTIME", "", [](const HostSettings& s) { return std::to_string(s.realTime); },
         "1"},
        {"TELETICK_REALTIME", "0", [](const HostSettings& s) { return std::to_string(s.realTime); },
         "0"},
        {"TELETICK_LOCKDIR", "", [](const HostSettings& s) { return s.lockDir; }, "/run/lock"},
        {"TELETICK_LOCKDIR", "/tmp/l", [](const HostSettings& s) { return s.lockDir; }, "/tmp/l"},
        {"TELETICK_CLOCK", "", [](const HostSettings& s) { return std::to_string(s.clock.kind); },
         "0"},
        {"TELETICK_CLOCK", "/tmp/c",
         [](const HostSettings& s) { return std::to_string(s.clock.kind) + s.clock.path; },
         "1/tmp/c"},
        {"TELETICK_CLOCK", "shm:3",
         [](const HostSettings& s) {
             return std::to_string(s.clock.kind) + ":" + std::to_string(s.clock.unit);
         },
         "3:3"},
        {"TELETICK_COM3", "",
         [](const HostSettings& s) { return std::to_string(s.Com(3).kind) + s.Com(3).path; },
         "0/dev/ttyS2"},
        {"TELETICK_COM3", "/dev/ttyUSB0",
         [](const HostSettings& s) { return std::to_string(s.Com(3).kind) + s.Com(3).path; },
         "0/dev/ttyUSB0"},
        {"TELETICK_COM3", "sim:echoes=7",
         [](const HostSettings& s) {
             return std::to_string(s.Com(3).kind) + std::to_string(s.Com(3).options.echoes);
         },
         "17"},
        {"TELETICK_COM3", "rfc2217://h:99",
         [](const HostSettings& s) {
             return std::to_string(s.Com(3).kind) + s.Com(3).host + s.Com(3).port;
         },
         "2h99"},
        {"TELETICK_UART", "",
         [](const HostSettings& s) { return std::to_string(static_cast<int>(s.pc.uart)); }, "3"},
        {"TELETICK_UART", "8250",
         [](const HostSettings& s) { return std::to_string(static_cast<int>(s.pc.uart)); }, "0"},
        {"TELETICK_UART", "None",
         [](const HostSettings& s) { return std::to_string(static_cast<int>(s.pc.uart)); }, "4"},
        {"TELETICK_FOSSIL", "1", [](const HostSettings& s) { return std::to_string(s.pc.fossil); },
         "1"},
        {"TELETICK_PC_CHECK", "1", [](const HostSettings& s) { return std::to_string(s.pc.check); },
         "1"},
        {"TELETICK_PC_REALTIME", "1",
         [](const HostSettings& s) { return std::to_string(s.pc.realTime); }, "1"},
        {"TELETICK_PC_TRACE", "/tmp/t", [](const HostSettings& s) { return s.pc.trace; }, "/tmp/t"},
    };
    for (const Case& c : cases) {
        HostSettings settings;
        std::string fault;
        ASSERT_TRUE(ParseSettings(AllChecks(), {{c.name, c.value}}, &settings, &fault)) << fault;
        EXPECT_EQ(c.get(settings), c.want) << c.name << "=" << c.value;
    }
}

// The process's settings are those it took: a variable changed afterwards changes nothing,
// and the computer's clock keeps the setting it was handed.
TEST(SettingsCheck, AVariableChangedAfterTheStartHasNoEffect) {
    testing::TempDir dir;
    std::string first = dir.File("first"), second = dir.File("second");
    { std::ofstream(first) << "3600\n"; }
    { std::ofstream(second) << "-3600\n"; }
    HostSettings settings;
    std::string fault;
    ASSERT_TRUE(ParseSettings(AllChecks(), {{"TELETICK_CLOCK", first}, {"TELETICK_SAMPLES", "3"}},
                              &settings, &fault))
        << fault;
    std::shared_ptr<const HostSettings> before = StartSettings();
    UseSettings(settings);
    ScopedVariable clock("TELETICK_CLOCK", second);
    ScopedVariable samples("TELETICK_SAMPLES", "9");
    EXPECT_EQ(StartSettings()->clock.path, first);
    EXPECT_EQ(StartSettings()->samples, 3);
    EXPECT_EQ(SystemClock::Get().Setting().path, first);
    EXPECT_GT(SystemClock::Get().Now() - base::WallNow(), 3000 * 1000000000LL);
    UseSettings(*before);
}

}  // namespace
}  // namespace host
