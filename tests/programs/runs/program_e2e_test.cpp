// The built programs, run whole: usage text, calls against the simulated far end with
// scripted and live time codes, the log, the file clock, Esc, and the DOS exit check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/call_harness.h"
#include "tests/common/clock_set.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"
#include "tests/common/zones.h"
#include "tests/programs/runs/child_process.h"

using teletick_test::ChildProcess;
using teletick_test::ChildResult;
using teletick_test::ReadFile;
using teletick_test::RunChild;
using teletick_test::TempDir;
using teletick_test::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ExpectedUsage(const std::string& program) {
    std::string config = program;
    auto dot = config.rfind('.');
    if (dot != std::string::npos && dot < config.rfind('/') + 1) dot = std::string::npos;
    config = (dot == std::string::npos ? config + "." : config.substr(0, dot + 1)) + "CFG";
    return "teletick: sets the computer's clock from the NIST telephone time service\n"
           "*** Usage:\n" +
           program +
           " -Pport -Nnumber -Llog file\n"
           "    -Ttimezone -Dy --DoNotSet  -Z\n"
           "Example:  " +
           program +
           " -p1 -n1-303-494-4774 -lnist.log -t5 -dy\n"
           "will call using port COM1, dial number 1-303-494-4774,\n"
           "and set the clock after adjusting for\n"
           "Eastern Standard Time (-t5) and Daylight Savings Time (-dy),\n"
           "and log results to file nist.log.\n"
           "\n"
           "The -Z means use the Unix style TZ environment variable to determine\n"
           "the time zone and whether daylight savings time is applicable\n"
           "(defaults to SET TZ=EST5EDT).\n"
           "The file " +
           config +
           ", if present, is used as a\n"
           "configuration file as follows:\n"
           "First line: port number(1-4)\n"
           "Second line: telephone number\n"
           "Third line: time zone(5 EST, 6 CST, 7 MST, 8 PST)\n"
           "Fourth line: N if Daylight Savings Time not to be used.\n"
           "Fifth line: log file path name(blank if none).\n"
           "\n"
           "Required:  DOS version >= 3.0 and a 1200 baud or better\n"
           "Hayes AT command set-compatible modem.";
}

constexpr const char kExampleLine[] = "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #";
constexpr const char kDialing[] =
    "Dialing for NIST Telephone Time Service.  Hit Esc key to abort.\n";

// Runs one of the two programs, always on a file clock of the test's own.
class ProgramTest : public testing::TestWithParam<const char*> {
  protected:
    std::string Program() const { return teletick_test::ProgramPath(GetParam()); }
    bool IsDos() const { return std::string(GetParam()) == "dos"; }

    std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> env = {{"TELETICK_CLOCK", clock},
                                                  {"TZ", teletick_test::kDefaultSettingsZone},
                                                  {"TELETICK_COM1", "sim"}};
        for (auto& [k, v] : extra) env[k] = v;
        return env;
    }
    // A far end that sends the given lines instead of live time codes.
    std::string Scripted(const std::vector<std::string>& lines, const std::string& more = "") {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(dir.File("script"), text);
        return "sim:script=" + dir.File("script") + more;
    }

    TempDir dir;
    std::string clock = dir.File("clock");
};

TEST_P(ProgramTest, UsageTextToTheByte) {
    std::string trace = dir.File("trace");
    for (const char* option : {"-?", "/?"}) {
        ChildResult r =
            RunChild(Program(), {"-p2", option, "-p1"},
                     Env({{"TELETICK_PC_CHECK", "1"}, {"TELETICK_COM1", "sim:trace=" + trace}}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, ExpectedUsage(Program()));
        // The DOS exit check finds the Ctrl-Break vector as it was.
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(clock));
    // The modem was never opened: no DTR, nothing sent.
    std::string events = ReadFile(trace);
    EXPECT_EQ(events.find(" dtr "), std::string::npos) << events;
    EXPECT_EQ(events.find(" rx "), std::string::npos) << events;
}

TEST_P(ProgramTest, OverlongNumberIsRefusedBeforeDialling) {
    std::string trace = dir.File("trace");
    ChildResult r = RunChild(Program(), {"-N" + std::string(127, '5')},
                             Env({{"TELETICK_COM1", "sim:trace=" + trace}}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("longer than 126 characters"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Dialing"), std::string::npos);
    EXPECT_EQ(ReadFile(trace).find(" rx "), std::string::npos);
}

TEST_P(ProgramTest, ScriptedCallReportsWithoutSettingAndLogsEveryByte) {
    std::string log = dir.File("nist.log");
    // The first line carries a zero byte and a carriage return; its '#' starts the capture.
    std::string first = std::string("hello\0there\rfriend #", 20);
    std::string com = Scripted({first, kExampleLine});
    ChildResult one = RunChild(Program(), {"--", "-l" + log}, Env({{"TELETICK_COM1", com}}));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_NE(one.out.find(kDialing), std::string::npos);
    EXPECT_NE(
        one.out.find("\nSystem clock would have been set to          Thu 07-04-1991  11:32:10 AM"
                     "\nComputer system clock was fast by "),
        std::string::npos)
        << one.out;
    EXPECT_FALSE(fs::exists(clock));

    std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("\r\n" + first + "\r\n" + kExampleLine), std::string::npos);
    std::string tail = "\r\n" + std::string(kExampleLine) + "\nPrevious system clock setting was  ";
    auto at = logged.find(tail);
    ASSERT_NE(at, std::string::npos) << logged;
    EXPECT_NE(logged.find("\nSystem clock set to                Thu 07-04-1991  11:32:10 AM"
                          "\nComputer system clock was fast by ",
                          at),
              std::string::npos);

    // A second run appends to the same log.
    ChildResult two = RunChild(Program(), {"--", "-l" + log}, Env({{"TELETICK_COM1", com}}));
    EXPECT_EQ(two.exitCode, 0);
    std::string both = ReadFile(log);
    EXPECT_EQ(both.substr(0, logged.size()), logged);
    EXPECT_NE(both.find(tail, logged.size()), std::string::npos);
}

TEST_P(ProgramTest, LiveCallSetsTheFileClock) {
    // The service runs 40000 seconds (over eleven hours) ahead of the computer.
    std::string log = dir.File("nist.log");
    std::string trace = dir.File("trace");
    ChildResult r = RunChild(Program(), {"-Z", "-l" + log},
                             Env({{"TELETICK_COM1", "sim:offset=40000,trace=" + trace}}), 120s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nSystem clock has        been set to          "), std::string::npos)
        << r.out;
    long long slow = 0;
    auto at = r.out.find("slow by ");
    ASSERT_NE(at, std::string::npos) << r.out;
    slow = std::atoll(r.out.c_str() + at + 8);
    // The second its marker named, however late the host let the program set it.
    std::optional<teletick_test::ClockSet> set = teletick_test::ReadClockSet(clock);
    ASSERT_TRUE(set);
    const std::vector<teletick_test::SentMarker> markers =
        teletick_test::SentMarkers(teletick_test::ReadTrace(trace));
    teletick_test::MarkerMatch match = teletick_test::MatchMarker(markers, *set, 40000);
    ASSERT_TRUE(match.found);
    EXPECT_NEAR(match.error, 0, 1e-5) << "set " << set->offset;
    // That second against the whole seconds of the clock (the host's, no file before), read
    // between the marker's arrival and the set.
    const double readFrom = markers[match.index].at - 10.0 / 1200;
    EXPECT_GE(slow, match.second - static_cast<long long>(std::floor(set->at))) << r.out;
    EXPECT_LE(slow, match.second - static_cast<long long>(std::floor(readFrom))) << r.out;
    EXPECT_NE(ReadFile(log).find("slow by "), std::string::npos);
}

TEST_P(ProgramTest, RefusedClockSettingIsReported) {
    // The clock file lies under a plain file, so it can be read (no file: no offset) but never
    // written.
    WriteFile(dir.File("plain"), "");
    clock = dir.File("plain") + "/clock";
    std::string log = dir.File("nist.log");
    ChildResult r =
        RunChild(Program(), {"-l" + log}, Env({{"TELETICK_COM1", Scripted({"#", kExampleLine})}}));
    EXPECT_EQ(r.exitCode, 1);
    // The system's refusal carries no cause: the stand-in's line before it does, and the
    // failed run's last line says it again.
    const std::string cause = "teletick: TELETICK_CLOCK=" + clock + ": cannot write clock file " +
                              clock + ": Not a directory\n";
    EXPECT_EQ(r.err,
              cause + "TimeStamp::SetSystemClock : the system clock could not be set \n" + cause);
    EXPECT_NE(
        r.out.find("\nSystem clock would have been set to          Thu 07-04-1991  11:32:10 AM"),
        std::string::npos)
        << r.out;
    std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("\nSystem clock set to                Thu 07-04-1991  11:32:10 AM"),
              std::string::npos);
    EXPECT_NE(logged.find("sec.\nTimeStamp::SetSystemClock : the system clock could not be set\n"),
              std::string::npos)
        << logged;
}

TEST_P(ProgramTest, UnusableLineSetsNothing) {
    std::string log = dir.File("nist.log");
    ChildResult r = RunChild(Program(), {"-l" + log},
                             Env({{"TELETICK_COM1", Scripted({"#", "NO TIME HERE #"})}}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "TimeCode::Decode : no usable time code in the captured line \n");
    EXPECT_EQ(r.out.find("Previous system clock"), std::string::npos);
    EXPECT_FALSE(fs::exists(clock));
    std::string logged = ReadFile(log);
    EXPECT_NE(logged.find(
                  "NO TIME HERE #\nTimeCode::Decode : no usable time code in the captured line\n"),
              std::string::npos)
        << logged;
}

TEST_P(ProgramTest, LogThatCannotBeOpenedIsAWarning) {
    ChildResult r = RunChild(Program(), {"--", "-l" + dir.File("missing/nist.log")},
                             Env({{"TELETICK_COM1", Scripted({"#", kExampleLine})}}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Log::Open failed \n");
    EXPECT_NE(r.out.find("would have been set to"), std::string::npos);
}

TEST_P(ProgramTest, EscAbortsASilentCall) {
    std::string trace = dir.File("trace");
    std::map<std::string, std::string> env =
        Env({{"TELETICK_COM1", "sim:answer=noanswer,trace=" + trace}, {"TELETICK_PC_CHECK", "1"}});
    ChildProcess child(Program(), {}, env);
    // The DOS program's screen output to a pipe is buffered; the far end sees the dialling.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadFile(trace).find("NO ANSWER") == std::string::npos &&
           ReadFile(trace).find(" rx 0A") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never dialled";
        std::this_thread::sleep_for(50ms);
    }
    child.Type("x");     // any other key is read and dropped
    child.Type("\x03");  // Ctrl-C: the DOS program's handler ignores it
    std::this_thread::sleep_for(300ms);
    child.Type("\x1b");
    ChildResult r = child.Finish(30s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Previous system clock"), std::string::npos);
    EXPECT_FALSE(fs::exists(clock));
    // The end of the call: a break, then DTR dropped.
    std::string events = ReadFile(trace);
    auto brk = events.find(" break 1");
    ASSERT_NE(brk, std::string::npos) << events;
    EXPECT_NE(events.find(" dtr 0", brk), std::string::npos) << events;
}

TEST_P(ProgramTest, EscWhileCapturingDecodesNothing) {
    // The far end sends the marker, then hangs up: the capture waits for a line that never
    // comes.
    std::string trace = dir.File("trace");
    // On a terminal of its own, so that the screen shows each byte as the program reads it:
    // it logs a byte before it shows it, and looks for a key only after. The default zone is
    // the test's TZ, so that no zone warning comes first.
    call_test::PtyChild child(
        Program(), {"-l" + dir.File("nist.log")},
        Env({{"TELETICK_COM1", Scripted({"#"}, ",trace=" + trace)}, {"TELETICK_PC_CHECK", "1"}}),
        dir.File("stderr"));
    ASSERT_TRUE(child.Started());
    // The modem's NO CARRIER read, so that the log holds it before Esc.
    ASSERT_TRUE(child.WaitFor("NO CARRIER", 60s)) << child.Output() << ReadFile(trace);
    child.Type("\x1b");
    EXPECT_EQ(child.Finish(30s), 0) << ReadFile(dir.File("stderr"));
    EXPECT_EQ(ReadFile(dir.File("stderr")), "");
    EXPECT_EQ(child.Output().find("Previous system clock"), std::string::npos) << child.Output();
    EXPECT_FALSE(fs::exists(clock));
    std::string logged = ReadFile(dir.File("nist.log"));
    // The line's CR LF right after its marker, then the modem's result.
    EXPECT_NE(logged.find("#\r\n\r\nNO CARRIER"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("TimeCode::Decode"), std::string::npos) << logged;
    std::string events = ReadFile(trace);
    EXPECT_NE(events.find(" break 1", events.find(" hangup")), std::string::npos) << events;
}

TEST_P(ProgramTest, ConfigurationFileBesideTheProgram) {
    // A copy of the program in a directory of its own, with its configuration file.
    std::string copy = dir.File("TELETICK.EXE");
    fs::copy_file(Program(), copy);
    std::string log = dir.File("from-config.log");
    WriteFile(dir.File("TELETICK.CFG"), "2\n555-0100\n5\nN\n" + log + "\n");
    ChildResult usage = RunChild(copy, {"-?"}, Env());
    EXPECT_EQ(usage.out, ExpectedUsage(copy));

    std::string trace = dir.File("trace");
    ChildResult r =
        RunChild(copy, {"--"},
                 Env({{"TELETICK_COM1", "/nonexistent/line"},
                      {"TELETICK_COM2", Scripted({"#", kExampleLine}, ",trace=" + trace)}}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Zone 5, daylight saving not used: 17:32 universal time less five hours.
    EXPECT_NE(r.out.find("would have been set to          Thu 07-04-1991  12:32:10 PM"),
              std::string::npos)
        << r.out;
    EXPECT_NE(ReadFile(log).find("System clock set to"), std::string::npos);
    // The number from the file was dialled.
    std::string dialled;
    std::istringstream events(ReadFile(trace));
    for (std::string line; std::getline(events, line);) {
        std::istringstream fields(line);
        std::string time, event, value;
        fields >> time >> event >> value;
        if (event == "rx") dialled += static_cast<char>(std::stoi(value, nullptr, 16));
    }
    EXPECT_NE(dialled.find("ATDT555-0100\r\n"), std::string::npos) << dialled;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
