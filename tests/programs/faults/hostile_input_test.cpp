// Both built programs given hostile settings, one table per family: paths that would hold the
// run before it dials (pipes, endless devices), values outside what the clock or the Earth's
// zones allow, and messages that lied, garbled the terminal or said nothing. Each row ends on
// its own, with its status and its words on standard error.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/zones.h"
#include "tests/programs/faults/fault_child.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using faults::Ending;
using faults::FaultChild;
using faults::ReadFile;
using faults::WriteFile;

namespace {

constexpr char kLine[] = "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #";
constexpr char kZone[] = " is not from -14 to 12 hours behind universal time \n";

struct Row {
    std::string what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // over the fixture's
    int exitCode;
    std::vector<std::string> err;  // each in standard error, in this order
    bool dialled = false;          // false: the far end heard nothing
    std::string program = "";      // a copy of the program, or empty for the built one
    std::function<void(const std::string& err)> after = nullptr;
};

class HostileInputTest : public testing::TestWithParam<const char*> {
  protected:
    bool IsDos() const { return std::string(GetParam()) == "dos"; }
    std::string Program() const {
        return teletick_test::BuiltPath(std::string(GetParam()) + "/teletick");
    }
    // A copy of the program in a folder of its own, beside the settings file it reads.
    std::string CopyWithConfig(const std::string& folder,
                               const std::function<void(std::string)>& make) {
        fs::create_directory(dir.File(folder));
        std::string copy = dir.File(folder + "/teletick");
        fs::copy_file(Program(), copy);
        make(dir.File(folder + "/teletick.CFG"));
        return copy;
    }
    std::string Fifo(const std::string& name) const {
        std::string path = dir.File(name);
        if (!fs::exists(path)) {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        return path;
    }
    // A far end that sends a marker line and a time code, then hangs up: a whole call.
    std::string Call() {
        WriteFile(dir.File("script"), std::string("#\n") + kLine + "\n");
        return "sim:script=" + dir.File("script");
    }

    // Runs every row at once, then checks each.
    void Run(std::vector<Row>& rows) {
        std::vector<std::unique_ptr<FaultChild>> children;
        std::vector<std::string> traces, clocks;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            traces.push_back(dir.File("trace-" + std::to_string(i)));
            clocks.push_back(dir.File("clock-" + std::to_string(i)));
            std::map<std::string, std::string> env = {{"TELETICK_CLOCK", clocks.back()},
                                                      {"TZ", teletick_test::kDefaultSettingsZone},
                                                      {"TELETICK_PC_CHECK", "1"}};
            for (const auto& [name, value] : rows[i].env) env[name] = value;
            std::string& com = env["TELETICK_COM1"];
            if (com.empty())
                com = "sim:trace=" + traces.back();
            else if (com.rfind("sim:", 0) == 0 && com.find("trace=") == std::string::npos)
                com += ",trace=" + traces.back();
            children.push_back(
                std::make_unique<FaultChild>(rows[i].program.empty() ? Program() : rows[i].program,
                                             rows[i].args, env, dir.Path()));
        }
        // One limit for all, so that every row that hangs is told, each once.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(row.what);
            auto left = std::chrono::duration_cast<std::chrono::seconds>(
                deadline - std::chrono::steady_clock::now());
            Ending e = children[i]->Wait(std::max(left, std::chrono::seconds(1)));
            if (!e.ended) {
                ADD_FAILURE() << "still running: " << children[i]->Err();
                continue;
            }
            std::string err = children[i]->Err();
            EXPECT_EQ(e.exitCode, row.exitCode) << err;
            std::size_t at = 0;
            for (const std::string& words : row.err) {
                std::size_t found = err.find(words, at);
                EXPECT_NE(found, std::string::npos) << "[" << words << "] in\n" << err;
                if (found != std::string::npos) at = found + words.size();
            }
            EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
            if (!row.dialled) {
                EXPECT_EQ(ReadFile(traces[i]).find(" rx "), std::string::npos)
                    << ReadFile(traces[i]);
                EXPECT_FALSE(fs::exists(clocks[i]));
            }
            if (row.after) row.after(err);
        }
    }

    teletick_test::TempDir dir;
};

// Each path a setting names is opened without waiting: a pipe that nobody serves, or a device
// that never ends, is refused at once with its name, or (a log) given up as any log that
// cannot be opened. Each of these held the program for ever, before it dialled.
TEST_P(HostileInputTest, PathsThatWouldHoldTheRun) {
    // A pipe of its own for each row: two rows' opens of one pipe would meet and let both go.
    auto fifo = [this](const std::string& row) { return Fifo("fifo-" + row); };
    std::string large = dir.File("large");
    WriteFile(large, std::string(2 << 20, '\n'));
    std::vector<Row> rows = {
        {"clock file",
         {},
         {{"TELETICK_CLOCK", fifo("clock")}},
         1,
         {"teletick: TELETICK_CLOCK=" + fifo("clock") + ": cannot read clock file " +
          fifo("clock") + ": a pipe, not a regular file\n"}},
        {"log",
         {"-l" + fifo("log"), "--"},
         {{"TELETICK_COM1", Call()}},
         0,
         {"Log::Open failed \n"},
         true},
        {"settings file",
         {},
         {},
         1,
         {"ReadConfigFile : the configuration file " + dir.File("cfgfifo/teletick.CFG") +
          " is a pipe, not a regular file \n"},
         false,
         CopyWithConfig("cfgfifo",
                        [](std::string path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); })},
        {"zone file",
         {},
         {{"TZ", ":" + fifo("zone")}},
         1,
         {"teletick: TZ=:" + fifo("zone") + ": the zone file " + fifo("zone") +
          " is a pipe, not a regular file\n"}},
        {"sim trace",
         {},
         {{"TELETICK_COM1", "sim:trace=" + fifo("trace")}},
         1,
         {"cannot open sim trace '" + fifo("trace") + "': a pipe that nobody reads\n"}},
        {"sim script",
         {},
         {{"TELETICK_COM1", "sim:script=" + fifo("script")}},
         1,
         {"cannot read sim script '" + fifo("script") + "': a pipe, not a regular file\n"}},
        {"sim script /dev/zero",
         {},
         {{"TELETICK_COM1", "sim:script=/dev/zero"}},
         1,
         {"cannot read sim script '/dev/zero': a device, not a regular file\n"}},
        {"sim script of 2 MiB",
         {},
         {{"TELETICK_COM1", "sim:script=" + large}},
         1,
         {"sim script '" + large + "' is longer than 1048576 bytes\n"}},
    };
    if (IsDos()) {
        rows.push_back({"emulated PC's trace",
                        {},
                        {{"TELETICK_PC_TRACE", fifo("pc")}},
                        1,
                        {"TELETICK_PC_TRACE=" + fifo("pc") + ": a pipe that nobody reads\n"}});
    }
    Run(rows);
}

// Zones are the Earth's, -14 to 12 hours behind universal time, from the option or the file;
// a clock offset is one the file clock can hold. -T100 set the clock 100 hours back, -T-32768
// to 2030, and an offset of 9e9 s wrapped to 1727.
TEST_P(HostileInputTest, ValuesOutsideWhatTheClockAndTheEarthHold) {
    std::string far = dir.File("far-clock");
    WriteFile(far, "9000000000\n");
    std::vector<Row> rows = {
        {"-T100", {"-T100"}, {}, 1, {std::string("CheckSettings : the time zone -T100") + kZone}},
        {"-T-32768",
         {"-T-32768"},
         {},
         1,
         {std::string("CheckSettings : the time zone -T-32768") + kZone}},
        {"-T13", {"-T13"}, {}, 1, {std::string("CheckSettings : the time zone -T13") + kZone}},
        {"-T-15", {"-T-15"}, {}, 1, {std::string("CheckSettings : the time zone -T-15") + kZone}},
        {"zone in the settings file",
         {},
         {},
         1,
         {"CheckSettings : the time zone 100 in " + dir.File("cfgzone/teletick.CFG") + kZone},
         false,
         CopyWithConfig("cfgzone",
                        [](std::string path) { WriteFile(path, "1\n555-0100\n100\n"); })},
        {"clock offset 9e9 s",
         {},
         {{"TELETICK_CLOCK", far}},
         1,
         {"teletick: TELETICK_CLOCK=" + far + ": cannot read clock file " + far +
          ": its offset puts the clock beyond the years it can hold\n"},
         false,
         "",
         [far](const std::string&) { EXPECT_EQ(ReadFile(far), "9000000000\n"); }},
    };
    Run(rows);
}

// Every number the run would dial, the first (-N or the settings file) and each further one
// (TELETICK_NUMBERS), is checked before anything is dialled and shown as settings are: a ';'
// sent the modem back to command mode with the rest of the number as commands (5;H0Z sent
// ATDT5;H0Z; the outcomes table has it in -N and TELETICK_NUMBERS), a further number's escape
// reached the terminal raw and its backspaces edited the modem's command line. And the settings
// file's edges: a folder at its path was read as no file, a port past the int was clamped to one no
// line has.
TEST_P(HostileInputTest, NumbersThatCannotMakeACallAndTheSettingsFilesEdges) {
    const std::string semicolon =
        " holds a ';', after which the modem takes the rest as commands \n";
    const std::string control = " holds a control character \n";
    std::vector<Row> rows = {
        {"a ';' in the settings file",
         {},
         {},
         1,
         {"CheckSettings : the telephone number 5;H0Z in " + dir.File("cfgsemi/teletick.CFG") +
          semicolon},
         false,
         CopyWithConfig("cfgsemi", [](std::string path) { WriteFile(path, "1\n5;H0Z\n5\n"); })},
        {"an escape sequence and backspaces in a further number",
         {"-N555-0101"},
         {{"TELETICK_NUMBERS", "12\x1b[31m34\b\bZ"}},
         1,
         {"CheckSettings : the telephone number 12\\e[31m34\\x08\\x08Z in TELETICK_NUMBERS" +
          control}},
        {"a further number too long, with an escape sequence",
         {},
         {{"TELETICK_NUMBERS", "\x1b[31m" + std::string(127, '5')}},
         1,
         {"teletick: TELETICK_NUMBERS=\\e[31m" + std::string(127, '5') +
          ": numbers of at most 126 characters, blanks between\n"}},
        {"a settings file that is a folder",
         {},
         {},
         1,
         {"ReadConfigFile : the configuration file " + dir.File("cfgdir/teletick.CFG") +
          " is a directory, not a regular file \n"},
         false,
         CopyWithConfig("cfgdir", [](std::string path) { fs::create_directory(path); })},
        {"a port in the settings file that no int holds",
         {},
         {},
         1,
         {"CheckSettings : the port 99999999999999999999 in " + dir.File("cfgport/teletick.CFG") +
          " is not a number \n"},
         false,
         CopyWithConfig(
             "cfgport",
             [](std::string path) { WriteFile(path, "99999999999999999999\n555-0100\n5\n"); })},
    };
    Run(rows);
}

// A hostile line dated where the computer's clock cannot go (2100, 1970) sets nothing at all:
// not the time of day on today's date, as the DOS program's two calls did, and no sample for
// a time daemon.
TEST_P(HostileInputTest, ADateTheClockCannotHoldSetsNothing) {
    std::string socketPath = dir.File("refclock.sock");
    int daemon = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(daemon, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto call = [this](const std::string& name, const std::string& line) {
        WriteFile(dir.File(name), "#\n" + line + "\n");
        return "sim:script=" + dir.File(name);
    };
    const std::string in2100 = "88069 00-01-01 12:00:00 00 0 +.3 045.0 UTC(NIST) #";
    const std::string in1970 = "40588 70-01-02 12:00:00 00 0 +.3 045.0 UTC(NIST) #";
    std::vector<Row> rows;
    for (const auto& [what, line] : {std::pair{"2100", in2100}, std::pair{"1970", in1970}}) {
        std::string clock = dir.File(std::string("clock-") + what);
        WriteFile(clock, "0\n");
        rows.push_back({std::string("a clock file, ") + what,
                        {},
                        {{"TELETICK_CLOCK", clock},
                         {"TELETICK_COM1", call(std::string("script-") + what, line)}},
                        1,
                        {"TimeStamp::SetSystemClock : the system clock could not be set \n"},
                        true,
                        "",
                        [clock](const std::string&) { EXPECT_EQ(ReadFile(clock), "0\n"); }});
    }
    rows.push_back({"a time daemon, 2100",
                    {},
                    {{"TELETICK_CLOCK", "sock:" + socketPath},
                     {"TELETICK_COM1", call("script-daemon", in2100)}},
                    1,
                    {"TimeStamp::SetSystemClock : the system clock could not be set \n"},
                    true});
    Run(rows);
    char sample[256];
    EXPECT_LT(recv(daemon, sample, sizeof sample, 0), 0) << "a sample reached the daemon";
    close(daemon);
}

// Messages name what they are about, on one line, and say what was lost.
TEST_P(HostileInputTest, MessagesThatNameTheirCause) {
    fs::create_directory(dir.File("real"));
    std::string link = dir.File("link-clock"), target = dir.File("real/clock");
    WriteFile(target, "0\n");
    fs::create_symlink("real/clock", link);
    // A line that another process holds under the older, binary form of the lock.
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string lockDir = dir.File("locks");
    fs::create_directory(lockDir);
    std::string lockName = std::string(name).substr(5);
    for (char& c : lockName)
        if (c == '/') c = '_';
    std::string lock = lockDir + "/LCK.." + lockName;
    std::int32_t holder = static_cast<std::int32_t>(getpid());
    WriteFile(lock, std::string(reinterpret_cast<const char*>(&holder), sizeof holder));

    std::vector<Row> rows = {
        {"a value with an escape sequence and a newline",
         {},
         {{"TELETICK_TIMEOUT", "1\x1b[31m\n2"}},
         1,
         {"teletick: TELETICK_TIMEOUT=1\\e[31m\\n2: seconds from 0 to 86400 (0: no limit)\n"},
         false,
         "",
         [](const std::string& err) { EXPECT_EQ(err.find('\n'), err.size() - 1) << err; }},
        {"a log that cannot take a byte",
         {"-l/dev/full", "--"},
         {{"TELETICK_COM1", Call()}},
         0,
         {"Log::Put : the log file could not be written: No space left on device \n"},
         true,
         "",
         [](const std::string& err) {
             EXPECT_EQ(err.find("Log::Put"), err.rfind("Log::Put")) << "told more than once";
         }},
        {"-P that is no number",
         {"-Pfoo"},
         {},
         1,
         {"CheckSettings : the port -Pfoo is not a number \n"}},
        {"-P that no driver serves",
         {"-P0"},
         {},
         1,
         {"ParseCommandLine : no serial driver serves the port -P0 \n",
          "SerialPort::SerialPort : unknown initializer for portnum \n"}},
        {"a carriage return in -N",
         {"-N5\rATZ\r"},
         {},
         1,
         {"CheckSettings : the telephone number -N5\\rATZ\\r holds a control character \n"}},
        {"a clock file that is a symbolic link",
         {},
         {{"TELETICK_CLOCK", link}, {"TELETICK_COM1", Call()}},
         0,
         {},
         true,
         "",
         [link, target](const std::string&) {
             EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
             EXPECT_EQ(ReadFile(target).rfind("-", 0), 0u) << ReadFile(target);  // set to 1991
         }},
        {"a binary lock of a live process",
         {},
         {{"TELETICK_COM1", name}, {"TELETICK_LOCKDIR", lockDir}},
         1,
         {"is in use: the lock " + lock + " is held by process " + std::to_string(holder)},
         true,
         "",
         [lock, holder](const std::string&) {
             EXPECT_EQ(ReadFile(lock),
                       std::string(reinterpret_cast<const char*>(&holder), sizeof holder));
         }},
        {"a time limit with ten digits",
         {},
         {{"TELETICK_TIMEOUT", "0000000005"}, {"TELETICK_COM1", "sim:echoes=1000"}},
         2,
         {"teletick: no time code within 5 s (TELETICK_TIMEOUT)"},
         true},
    };
    if (IsDos()) {
        // The port layer hands 5 to 99 to the UART driver, which serves only 1 to 4.
        rows.push_back({"-P that the UART driver refuses",
                        {"-P5"},
                        {},
                        1,
                        {"ParseCommandLine : no serial driver serves the port -P5 \n",
                         "Uart::Uart--illegal portnum \n"}});
    }
    Run(rows);
    close(master);
    close(slave);
}

// A log named through a symbolic link that another user planted in a sticky folder anyone may
// write to is not followed, whatever the host's fs.protected_symlinks: it is given up as any
// log that cannot be opened, naming the link, and the file it names is left as it was (the
// outcomes table has the clock file's, refused before anything is dialled). The program's own
// link there is followed. The test gives its links to another user (nobody), which needs the
// privilege to do so; without it, the rule and its walk are tested with the owners given
// (followed_links_test, log_test).
TEST_P(HostileInputTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    const std::string sticky = dir.File("sticky");
    fs::create_directory(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    WriteFile(dir.File("kept"), "kept\n");
    ASSERT_EQ(symlink("../kept", (sticky + "/nist.log").c_str()), 0);
    ASSERT_EQ(symlink("../mine", (sticky + "/mine").c_str()), 0);
    constexpr uid_t kNobody = 65534;
    if (lchown((sticky + "/nist.log").c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "no privilege to give a link to another user";
    auto says = [&](const std::string& link) {
        return "the symbolic link " + link +
               " belongs to another user in a folder anyone may write to (" + sticky +
               "): it is not followed";
    };
    auto kept = [&](const std::string&) { EXPECT_EQ(ReadFile(dir.File("kept")), "kept\n"); };
    std::vector<Row> rows = {
        {"log",
         {"-L" + sticky + "/nist.log", "--"},
         {{"TELETICK_COM1", Call()}},
         0,
         {"Log::Open : " + says(sticky + "/nist.log") + "\nLog::Open failed \n"},
         true,
         "",
         kept},
        {"the program's own link",
         {"-Z"},
         {{"TELETICK_CLOCK", sticky + "/mine"}, {"TELETICK_COM1", Call()}},
         0,
         {},
         true,
         "",
         [&](const std::string&) { EXPECT_TRUE(fs::is_regular_file(dir.File("mine"))); }},
    };
    Run(rows);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HostileInputTest, testing::Values("dos", "os2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
