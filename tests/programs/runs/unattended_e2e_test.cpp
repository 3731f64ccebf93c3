// The built programs run as nobody watches them (standard input at its end): further numbers
// dialled in turn, the journal a line at a time, bad lines and bad settings ending the run at
// once with exit status 1 and a message naming the variable. And with a console that stays
// open, a failed call still waits for Esc. How each kind of failure ends, with further numbers
// or not, is the outcomes table's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/child_runner.h"
#include "tests/common/clock_set.h"
#include "tests/common/fake_server.h"
#include "tests/common/files.h"
#include "tests/common/raw_pty.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"
#include "tests/common/zones.h"

using teletick_test::ReadFile;
using teletick_test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Pty = teletick_test::RawPtyPair;

// The program run in a test's folder: output in out, errors in err (or, merged, in out, as
// the journal takes a unit's); standard input ended unless a console is given.
class ProgramRun : public teletick_test::ChildRunner {
  public:
    ProgramRun(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& dir,
               int console = -1, bool merged = false)
        : ChildRunner(
              program, args, env, dir + "/out", merged ? dir + "/out" : dir + "/err",
              console >= 0
                  ? teletick_test::ChildConsole{teletick_test::ChildConsole::kTerminal, console}
                  : teletick_test::ChildConsole{teletick_test::ChildConsole::kNull}) {}
};

template <typename Check>
bool WaitFor(Check check, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return check();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The end sequence of an Esc in the far end's trace, after the event given: a break (on,
// then off), then DTR dropped.
bool EndSequenceAfter(const std::string& trace, const std::string& after) {
    std::vector<teletick_test::TraceEvent> events = teletick_test::ReadTrace(trace);
    std::size_t i = 0;
    if (!after.empty()) {
        std::string seen;
        for (; i < events.size(); ++i) {
            if (events[i].event == "tx")
                seen += static_cast<char>(std::stoi(events[i].value, nullptr, 16));
            if (seen.find(after) != std::string::npos) break;
        }
    }
    const std::pair<const char*, const char*> wanted[] = {
        {"break", "1"}, {"break", "0"}, {"dtr", "0"}};
    std::size_t next = 0;
    for (; i < events.size() && next < 3; ++i) {
        if (events[i].event == wanted[next].first && events[i].value == wanted[next].second) ++next;
    }
    return next == 3;
}

class UnattendedTest : public testing::TestWithParam<const char*> {
  protected:
    std::string Program() const { return teletick_test::ProgramPath(GetParam()); }
    bool IsDos() const { return std::string(GetParam()) == "dos"; }
    std::map<std::string, std::string> Env(const std::string& com,
                                           std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> env = {{"TELETICK_CLOCK", clock},
                                                  {"TZ", teletick_test::kDefaultSettingsZone},
                                                  {"TELETICK_COM1", com},
                                                  {"TELETICK_PC_CHECK", "1"}};
        for (auto& [k, v] : extra) env[k] = v;
        return env;
    }

    TempDir dir;
    std::string clock = dir.File("clock");
    std::string trace = dir.File("trace");
    std::string log = dir.File("nist.log");
};

// The dial commands the far end heard, in order.
std::vector<std::string> Dialled(const std::string& trace) {
    std::string heard = teletick_test::TraceBytes(teletick_test::ReadTrace(trace), "rx");
    std::vector<std::string> dials;
    for (std::size_t at = heard.find("ATDT"); at != std::string::npos;
         at = heard.find("ATDT", at + 4))
        dials.push_back(heard.substr(at + 4, heard.find('\r', at) - at - 4));
    return dials;
}

// Busy numbers are followed by the next of TELETICK_NUMBERS, until a call gets its time
// code: the numbers after it are left alone. When every one is busy the last says so.
TEST_P(UnattendedTest, FurtherNumbersAreTriedInTurnWhileTheLineIsBusy) {
    const std::string busy = "teletick: the line was busy\n";
    struct Case {
        const char* numbers;  // TELETICK_NUMBERS
        std::vector<std::string> dialled;
        int exitCode;
        std::string err;
    } cases[] = {
        {"555-0102 555-0103 555-0104",
         {"555-0101", "555-0102", "555-0103"},
         0,
         busy + "teletick: calling the next number, 555-0102\n" + busy +
             "teletick: calling the next number, 555-0103\n"},
        {" 555-0102\t",
         {"555-0101", "555-0102"},
         2,
         busy + "teletick: calling the next number, 555-0102\n" + busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        fs::remove(trace);
        fs::remove(clock);
        ProgramRun run(Program(), {"-N555-0101"},
                       Env("sim:busyto=5550101/5550102,dialtime=1,trace=" + trace,
                           {{"TELETICK_NUMBERS", c.numbers},
                            {"TELETICK_CLOCK", c.exitCode == 0 ? clock : dir.File("unset")}}),
                       dir.Path().string());
        teletick_test::Ending e = run.Wait(120s);
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.exitCode, c.exitCode) << run.Err();
        EXPECT_EQ(Dialled(trace), c.dialled);
        EXPECT_EQ(run.Err(), c.err);
        EXPECT_EQ(fs::exists(clock), c.exitCode == 0);
    }
}

// The numbers dialled in what a line heard: each ATDT up to its carriage return.
std::vector<std::string> DialsIn(const std::string& heard) {
    std::vector<std::string> dials;
    for (std::size_t at = heard.find("ATDT"); at != std::string::npos;
         at = heard.find("ATDT", at + 4)) {
        std::size_t end = heard.find('\r', at);
        if (end == std::string::npos) break;
        dials.push_back(heard.substr(at + 4, end - at - 4));
    }
    return dials;
}

// The last line of a text that ends its lines.
std::string LastLine(const std::string& text) {
    if (text.empty()) return "";
    std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// A serial server that drops the connection between two calls, after the first call's busy
// line has ended (DTR off): the next number is dialled on a fresh connection, as each call
// starts with a fresh port. The OS/2 program opens the line for each call; the emulated PC
// opens a line that is gone afresh when the program raises DTR. Before, the DOS program's
// next call kept the dead line, sent its dial nowhere and waited out its whole limit.
TEST_P(UnattendedTest, AfterALineDroppedBetweenCallsTheNextNumberIsDialledOnAFreshLine) {
    rfc2217_test::FakeServer server(rfc2217_test::FakeServer::Policy{.again = true});
    const std::string dtrOff = rfc2217_test::ComPort({5, 9});
    ProgramRun run(Program(), {"-N555-0101"},
                   Env("rfc2217://127.0.0.1:" + std::to_string(server.Port()),
                       {{"TELETICK_NUMBERS", "555-0102"}, {"TELETICK_TIMEOUT", "15"}}),
                   dir.Path().string());
    // Each dial is answered BUSY; after the first call's DTR goes off, the server drops it.
    std::size_t from = 0;
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(server.WaitFor("ATD", from, 60s)) << run.Err();
        std::string heard = server.Received();
        std::size_t dial = heard.find("ATD", from);
        ASSERT_TRUE(server.WaitFor("\r", dial, 30s));
        from = server.Received().size();
        server.Send("\r\nBUSY\r\n");
        if (call == 0) {
            ASSERT_TRUE(server.WaitFor(dtrOff, from, 30s)) << run.Err();
            from = server.Received().size();
            server.Drop();
        }
    }
    teletick_test::Ending e = run.Wait(60s);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 2) << run.Err();
    EXPECT_EQ(DialsIn(server.Received()), (std::vector<std::string>{"555-0101", "555-0102"}));
    EXPECT_EQ(server.Accepted(), 2);
    EXPECT_EQ(LastLine(run.Err()), "teletick: the line was busy\n") << run.Err();
}

// With a person at the console a failed call is theirs to judge: no next number.
TEST_P(UnattendedTest, WithAConsoleNoFurtherNumberIsDialled) {
    Pty console;
    ASSERT_GE(console.master, 0);
    // The default zone is the tests' TZ, so that no zone warning comes first.
    ProgramRun run(Program(), {"-N555-0101"},
                   Env("sim:answer=busy,dialtime=1,trace=" + trace,
                       {{"TELETICK_NUMBERS", "555-0102"}, {"TELETICK_TIMEOUT", "3"}}),
                   dir.Path().string(), console.slave);
    teletick_test::Ending e = run.Wait(60s);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 2) << run.Err();
    EXPECT_EQ(run.Err(), "teletick: no time code within 3 s (TELETICK_TIMEOUT)\n");
    EXPECT_EQ(Dialled(trace), std::vector<std::string>{"555-0101"});
}

// What the journal gets, standard output and error in one: the reason on a line of its own
// after the modem's word; after a call that worked, one last line with the step, the line
// delay the service measured and where the time went.
TEST_P(UnattendedTest, TheJournalReadsALineAtATime) {
    {
        ProgramRun run(Program(), {}, Env("sim:answer=busy,dialtime=1"), dir.Path().string(), -1,
                       true);
        teletick_test::Ending e = run.Wait(60s);
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.exitCode, 2);
        std::string journal = run.Out();
        EXPECT_NE(journal.find("BUSY\r\nteletick: the line was busy\n"), std::string::npos)
            << journal;
    }
    struct Case {
        std::vector<std::string> args;
        std::string goesTo;
        bool set;
    } cases[] = {
        {{"-Z"}, "set the clock file " + clock, true},
        {{"--", "-Z"}, "set nothing (a trial run)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goesTo);
        fs::remove(clock);
        fs::remove(trace);
        teletick_test::WriteFile(clock, "-2.5");
        ProgramRun run(Program(), c.args, Env("sim:dialtime=1,delay=40,trace=" + trace),
                       dir.Path().string(), -1, true);
        teletick_test::Ending e = run.Wait(60s);
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.exitCode, 0) << run.Out();
        std::string journal = run.Out();
        ASSERT_GE(journal.size(), 2u);
        std::size_t lastStart = journal.rfind('\n', journal.size() - 2) + 1;
        std::string last = journal.substr(lastStart);
        // The clock was 2.5 s behind: a step of about +2500 ms, the second set less the clock
        // in hundredths, read between the captured line's marker and the end sequence's
        // break (a host that holds the program after the marker sets that much later, and the
        // step shrinks with it); the line delays each way by 40 ms, and the service's measure
        // adds half the program's turn-round.
        const std::string head = "teletick: " + c.goesTo + ": step +";
        ASSERT_EQ(last.rfind(head, 0), 0u) << journal;
        long long ms = std::stoll(last.substr(head.size()));
        const std::vector<teletick_test::TraceEvent> events = teletick_test::ReadTrace(trace);
        const std::vector<teletick_test::SentMarker> markers = teletick_test::SentMarkers(events);
        const std::size_t captured = teletick_test::CapturedLineMarker(markers);
        ASSERT_LT(captured, markers.size()) << ReadFile(trace);
        const double set = static_cast<double>(teletick_test::NamedSecond(markers[captured], 0));
        auto ended =
            std::find_if(events.begin(), events.end(),
                         [](const teletick_test::TraceEvent& e) { return e.event == "break"; });
        ASSERT_NE(ended, events.end()) << ReadFile(trace);
        const double readFrom = markers[captured].at - 10.0 / 1200;
        EXPECT_GE(ms, std::floor((set + 2.5 - ended->time) * 1000) - 1) << last;
        EXPECT_LE(ms, std::ceil((set + 2.5 - readFrom) * 1000) + 10 + 1) << last;
        EXPECT_LE(ms, 3500) << last;
        std::size_t delay = last.find(" ms, line delay ");
        ASSERT_NE(delay, std::string::npos) << last;
        double delayMs = std::stod(last.substr(delay + 16));
        EXPECT_GE(delayMs, 40.0) << last;
        EXPECT_EQ(last.substr(last.size() - 4), " ms\n") << last;
        EXPECT_EQ(teletick_test::ReadFile(clock) != "-2.5", c.set);
    }
    // With a person at the console the report is the last word.
    Pty console;
    ASSERT_GE(console.master, 0);
    ProgramRun run(Program(), {"-Z"}, Env("sim:dialtime=1"), dir.Path().string(), console.slave,
                   true);
    teletick_test::Ending e = run.Wait(60s);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 0) << run.Out();
    std::string journal = run.Out();
    EXPECT_EQ(journal.find("teletick: "), std::string::npos) << journal;
    EXPECT_EQ(journal.substr(journal.rfind("\nComputer system clock was ")).back(), '\n')
        << journal;
}

// A person at a terminal sees the modem's word and presses Esc: the busy call waits for it.
TEST_P(UnattendedTest, WithAConsoleTheBusyCallWaitsForEsc) {
    Pty console;
    ASSERT_GE(console.master, 0);
    // The default zone is the test host's, so that nothing warns of the zone.
    ProgramRun run(Program(), {}, Env("sim:answer=busy,dialtime=1,trace=" + trace),
                   dir.Path().string(), console.slave);
    ASSERT_TRUE(WaitFor(
        [&] {
            return teletick_test::TraceBytes(teletick_test::ReadTrace(trace), "tx").find("BUSY") !=
                   std::string::npos;
        },
        30s))
        << ReadFile(trace);
    // The call goes on a while after the word (the DOS program's screen output to a file is
    // buffered, so the far end's trace tells when the word went out).
    EXPECT_FALSE(WaitFor([&] { return !run.Running(); }, 1500ms)) << run.Err();
    ASSERT_EQ(write(console.master, "\x1b", 1), 1);
    teletick_test::Ending e = run.Wait(30s);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 0) << run.Err();
    EXPECT_EQ(run.Err(), "");
    EXPECT_TRUE(EndSequenceAfter(trace, "BUSY")) << ReadFile(trace);
    EXPECT_FALSE(fs::exists(clock));
}

// Each bad line or bad setting ends the run at once, exit status 1, its first line on
// standard error naming the variable; with the DOS exit check on, nothing is left hooked.
// "At once": before the line is opened, and long before a call could end. The far end takes
// a minute to answer, so that a run that went on to dial outlasts the bound many times over.
TEST_P(UnattendedTest, BadLinesAndBadSettingsEndTheRunAtOnce) {
    teletick_test::WriteFile(dir.File("plain"), "");
    fs::create_directory(dir.File("adir"));
    struct Case {
        const char* name;
        std::string value;
        std::string first;  // the first line of standard error
        bool dosOnly;
    } cases[] = {
        {"TELETICK_COM1", "/nonexistent/ttyX",
         "teletick: TELETICK_COM1=/nonexistent/ttyX: No such file or directory", false},
        {"TELETICK_COM1", dir.File("adir"),
         "teletick: TELETICK_COM1=" + dir.File("adir") + ": Is a directory", false},
        {"TELETICK_COM1", dir.File("plain"),
         "teletick: TELETICK_COM1=" + dir.File("plain") + ": " + dir.File("plain") +
             " is not a serial device",
         false},
        {"TELETICK_COM1", "sim:bogus=1",
         "teletick: TELETICK_COM1=sim:bogus=1: unknown sim option 'bogus' (offset, delay, echoes, "
         "dst, leap, dut1, answer, hangup, noise, seed, dialtime, trace, script, busyto, service, "
         "zone)",
         false},
        {"TELETICK_COM1", "sim:echoes=99999",
         "teletick: TELETICK_COM1=sim:echoes=99999: bad value '99999' for sim option 'echoes' (0 "
         "to 1000)",
         false},
        {"TELETICK_COM3", "sim:answer=maybe",
         "teletick: TELETICK_COM3=sim:answer=maybe: bad value 'maybe' for sim option 'answer' "
         "(connect, busy, noanswer or nocarrier)",
         false},
        {"TELETICK_TIMEOUT", "86401",
         "teletick: TELETICK_TIMEOUT=86401: seconds from 0 to 86400 (0: no limit)", false},
        {"TELETICK_TIMEOUT", "soon",
         "teletick: TELETICK_TIMEOUT=soon: seconds from 0 to 86400 (0: no limit)", false},
        {"TELETICK_CLOCK", dir.File("adir"),
         "teletick: TELETICK_CLOCK=" + dir.File("adir") + ": cannot read clock file " +
             dir.File("adir") + ": Is a directory",
         false},
        {"TELETICK_NUMBERS", "555-0102 " + std::string(127, '5'),
         "teletick: TELETICK_NUMBERS=555-0102 " + std::string(127, '5') +
             ": numbers of at most 126 characters, blanks between",
         false},
        {"TELETICK_FOSSIL", "yes", "teletick: TELETICK_FOSSIL=yes: 1 (on) or 0 (off)", true},
        {"TELETICK_UART", "8251",
         "teletick: TELETICK_UART=8251: unknown UART chip (8250, 16450, 16550, 16550A or none)",
         true},
    };
    for (const Case& c : cases) {
        if (c.dosOnly && !IsDos()) continue;
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        fs::remove(trace);
        std::map<std::string, std::string> env =
            Env("sim:answer=noanswer,dialtime=60,trace=" + trace);
        env[c.name] = c.value;
        ProgramRun run(Program(), {}, env, dir.Path().string());
        teletick_test::Ending e = run.Wait(60s);
        ASSERT_TRUE(e.ended) << "the run went on";
        EXPECT_EQ(e.exitCode, 1) << run.Err();
        EXPECT_LT(run.Took(), 20s);
        EXPECT_EQ(ReadFile(trace).find(" open"), std::string::npos) << ReadFile(trace);
        std::string err = run.Err();
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first) << err;
        EXPECT_EQ(err.find("exit check"), std::string::npos) << err;
        EXPECT_EQ(run.Out().find("Dialing"), std::string::npos) << run.Out();
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, UnattendedTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
