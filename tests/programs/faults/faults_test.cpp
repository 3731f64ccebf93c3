// Both built programs under faults, run whole as children on file clocks: far ends that never
// connect, noisy lines, hang-ups, floods, pseudo-terminals closed under the program, logs that
// cannot be written, and signals. Nothing may crash, hang beyond Esc, leave the terminal or
// the port changed, or set the clock from a bad line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/call_harness.h"
#include "tests/common/clock_set.h"
#include "tests/common/fake_server.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"
#include "tests/common/zones.h"
#include "tests/programs/faults/fault_child.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using faults::Ending;
using faults::FaultChild;
using faults::ReadFile;
using faults::WaitFor;
using faults::WriteFile;

namespace {

constexpr char kNoTimeCode[] = "TimeCode::Decode : no usable time code in the captured line \n";
constexpr char kEarlyMarker[] =
    "TimeCode::Decode : the on-time marker came before the end of its line \n";
constexpr char kDisagrees[] =
    "TimeCode::Decode : the captured line disagrees with the line before it \n";

using teletick_test::TempDir;

// A pseudo-terminal pair, both ends held by the test until it closes them.
struct Pty {
    Pty() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slavePath = name;
    }
    ~Pty() {
        CloseMaster();
        if (slave >= 0) close(slave);
    }
    void CloseMaster() {
        if (master >= 0) close(master);
        master = -1;
    }
    termios Mode() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // What the other side wrote so far (the master does not block the test).
    std::string Drain() {
        std::string got;
        char buffer[512];
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        fcntl(master, F_SETFL, flags);
        return got;
    }
    int master = -1, slave = -1;
    std::string slavePath;
};

bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The trace's events as "EVENT VALUE" after their time.
std::vector<std::string> Events(const std::string& trace) {
    std::vector<std::string> events;
    std::istringstream in(ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
        auto space = line.find(' ');
        if (space != std::string::npos) events.push_back(line.substr(space + 1));
    }
    return events;
}

bool Has(const std::string& trace, const std::string& event) {
    for (const auto& e : Events(trace))
        if (e == event) return true;
    return false;
}

// The caller ended the call: DTR went down, or its side of the line was closed.
bool HungUp(const std::string& trace) {
    return Has(trace, "dtr 0") || Has(trace, "close");
}

// The bytes the far end sent to the caller.
std::string Sent(const std::string& trace) {
    return teletick_test::TraceBytes(teletick_test::ReadTrace(trace), "tx");
}

class FaultTest : public testing::TestWithParam<const char*> {
  protected:
    std::string Program() const { return Built(std::string(GetParam()) + "/teletick"); }
    static std::string Built(const std::string& name) { return teletick_test::BuiltPath(name); }
    bool IsDos() const { return std::string(GetParam()) == "dos"; }

    std::map<std::string, std::string> Env(const std::string& com) const {
        return {{"TELETICK_CLOCK", clock},
                {"TZ", teletick_test::kDefaultSettingsZone},
                {"TELETICK_COM1", com},
                {"TELETICK_PC_CHECK", "1"}};
    }
    std::string Script(const std::vector<std::string>& lines, const std::string& more = "") {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(dir.File("script"), text);
        return "sim:script=" + dir.File("script") + ",trace=" + trace + more;
    }
    // Waits until the far end has heard the end of the dial command.
    void AwaitDialled() const {
        ASSERT_TRUE(WaitFor([&] { return Has(trace, "rx 0A"); }, 30s)) << ReadFile(trace);
    }
    // Esc ends the call with exit 0 and without touching the clock.
    void EscEndsIt(FaultChild& child, int console = -1) const {
        ASSERT_TRUE(child.Running()) << child.Err();
        if (console >= 0)
            ASSERT_EQ(write(console, "\x1b", 1), 1);
        else
            child.Type("\x1b");
        Ending e = child.Wait(30s);
        EXPECT_TRUE(e.ended) << "Esc did not end it";
        EXPECT_EQ(e.exitCode, 0) << child.Err();
        EXPECT_EQ(child.Out().find("Previous system clock"), std::string::npos);
        EXPECT_FALSE(fs::exists(clock));
    }

    TempDir dir;
    std::string clock = dir.File("clock");
    std::string trace = dir.File("trace");
};

TEST_P(FaultTest, FarEndThatNeverConnectsWaitsForEsc) {
    for (const char* answer : {"busy", "noanswer", "nocarrier"}) {
        SCOPED_TRACE(answer);
        fs::remove(trace);
        FaultChild child(Program(), {},
                         Env("sim:dialtime=1,answer=" + std::string(answer) + ",trace=" + trace),
                         dir.Path());
        AwaitDialled();
        // The modem's answer has come and gone, and with a console there no word of the
        // modem ends the call: it is still running a while after.
        const std::string word = std::string(answer) == "busy"       ? "BUSY\r\n"
                                 : std::string(answer) == "noanswer" ? "NO ANSWER\r\n"
                                                                     : "NO CARRIER\r\n";
        ASSERT_TRUE(WaitFor([&] { return Sent(trace).find(word) != std::string::npos; }, 30s))
            << ReadFile(trace);
        EXPECT_FALSE(WaitFor([&] { return !child.Running(); }, 1500ms)) << child.Err();
        EscEndsIt(child);
        EXPECT_TRUE(Has(trace, "dtr 0")) << ReadFile(trace);
    }
}

// A serial server that drops the connection mid-call, or breaks the Telnet protocol so that
// the line ends it, takes the line with it: the call ends at once, with a console or without
// and with no time limit, as a failed call (exit 2) that says why; the clock is left alone.
TEST_P(FaultTest, ADroppedServerEndsTheCallAtOnce) {
    const std::string oversized = std::string("\xff\xfa\x2c\x6b") + std::string(1 << 20, 'A');
    struct Case {
        bool console;
        bool broken;  // an oversized subnegotiation instead of a dropped connection
        const char* says;
    } cases[] = {
        {true, false, "the server dropped the connection"},
        {false, false, "the server dropped the connection"},
        {true, true, "the server broke the Telnet protocol (subnegotiation buffer size limit"},
        {false, true, "the server broke the Telnet protocol (subnegotiation buffer size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.console ? "a console, " : "standard input at its end, ") +
                     c.says);
        rfc2217_test::FakeServer server({});
        std::string address = "127.0.0.1:" + std::to_string(server.Port());
        auto env = Env("rfc2217://" + address);
        env["TELETICK_TIMEOUT"] = "0";
        FaultChild child(Program(), {}, env, dir.Path());
        if (!c.console) child.EndInput();
        ASSERT_TRUE(server.WaitFor("ATD", 0, 60s)) << child.Err();
        if (c.broken)
            server.Flood(oversized, oversized.size());
        else
            server.Drop();
        Ending e = child.Wait(60s);
        ASSERT_TRUE(e.ended) << "the call went on without its line";
        EXPECT_EQ(e.exitCode, 2) << child.Err();
        EXPECT_NE(child.Err().find("rfc2217://" + address + ": " + c.says), std::string::npos)
            << child.Err();
        EXPECT_NE(child.Err().find("teletick: the line to the modem was lost"), std::string::npos)
            << child.Err();
        EXPECT_FALSE(fs::exists(clock));
    }
}

// A time daemon that has stopped reading its socket, its queue full: the run still ends, and
// says that the daemon did not take the sample, instead of waiting in the send for ever.
TEST_P(FaultTest, ADaemonThatStopsReadingDoesNotHoldTheRun) {
    std::string path = dir.File("refclock.sock");
    int daemon = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int feeder = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(connect(feeder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char datagram[40] = {};
    while (send(feeder, datagram, sizeof datagram, 0) > 0) {
    }
    auto env = Env("sim:dialtime=1");
    env["TELETICK_CLOCK"] = "sock:" + path;
    FaultChild child(Program(), {"-Z"}, env, dir.Path());
    child.EndInput();
    Ending e = child.Wait(120s);
    EXPECT_TRUE(e.ended) << "the run waited on the daemon";
    EXPECT_NE(child.Err().find("TELETICK_CLOCK: the time daemon on " + path +
                               " did not take the sample (it has not read its socket for 2 s)"),
              std::string::npos)
        << child.Err();
    close(feeder);
    close(daemon);
}

TEST_P(FaultTest, NoisyLineSetsTheClockRightOrNotAtAll) {
    // Seed 31 at 0.01 garbles a seconds digit on the captured line, seed 38 turns one of its
    // colons into a marker, seed 4 at 0.05 has made a marker of a byte in the middle of the
    // captured line (which, taken as the on-time marker, set the clock 158 ms off); other
    // seeds garble the line before it, or nothing that matters.
    const struct {
        const char* noise;
        int seed;
    } cases[] = {{"0.01", 31}, {"0.01", 38}, {"0.01", 4}, {"0.05", 2},
                 {"0.05", 4},  {"0.05", 5},  {"0.3", 1},  {"0.3", 2}};
    const double offset = 1000.25;
    std::vector<std::unique_ptr<FaultChild>> children;
    std::vector<std::string> clocks, traces;
    for (const auto& c : cases) {
        const std::string name = std::string(c.noise) + "-" + std::to_string(c.seed);
        clocks.push_back(dir.File("clock-" + name));
        traces.push_back(dir.File("trace-" + name));
        auto env = Env("sim:offset=1000.25,noise=" + std::string(c.noise) +
                       ",seed=" + std::to_string(c.seed) + ",trace=" + traces.back());
        env["TELETICK_CLOCK"] = clocks.back();
        children.push_back(std::make_unique<FaultChild>(Program(), std::vector<std::string>{"-Z"},
                                                        env, dir.Path()));
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].noise) + " seed " + std::to_string(cases[i].seed));
        Ending e = children[i]->Wait(120s);
        ASSERT_TRUE(e.ended);
        if (e.exitCode == 0) {
            ASSERT_TRUE(fs::exists(clocks[i])) << children[i]->Out();
            // Eight calls at once: each holds the second its marker named, however late the
            // host let it set.
            std::optional<teletick_test::ClockSet> set = teletick_test::ReadClockSet(clocks[i]);
            ASSERT_TRUE(set);
            teletick_test::MarkerMatch match = teletick_test::MatchMarker(
                teletick_test::SentMarkers(teletick_test::ReadTrace(traces[i])), *set, offset);
            EXPECT_TRUE(match.found);
            EXPECT_NEAR(match.error, 0, 1e-5) << "set " << set->offset << " at " << set->at;
        } else {
            EXPECT_EQ(e.exitCode, 1);
            const std::string err = children[i]->Err();
            EXPECT_TRUE(err == kNoTimeCode || err == kDisagrees || err == kEarlyMarker) << err;
            EXPECT_FALSE(fs::exists(clocks[i]));
        }
    }
}

TEST_P(FaultTest, HangUpDuringTheCaptureWaitsForEsc) {
    const struct {
        const char* name;
        bool scripted;
        const char* options;
    } cases[] = {
        {"script ends mid-line", true, ""},
        {"service hangs up during its header", false, "sim:hangup=1,dialtime=1,trace="},
        {"service hangs up after its first lines", false, "sim:hangup=5,dialtime=1,trace="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(trace);
        std::string com =
            c.scripted ? Script({"#", "61396 26-12-22 03:0"}) : std::string(c.options) + trace;
        FaultChild child(Program(), {"-Z"}, Env(com), dir.Path());
        ASSERT_TRUE(WaitFor([&] { return Has(trace, "hangup"); }, 60s)) << ReadFile(trace);
        std::this_thread::sleep_for(1500ms);
        EscEndsIt(child);
    }
}

TEST_P(FaultTest, FloodWithoutMarkersIsBoundedAndLogged) {
    std::string log = dir.File("flood.log");
    std::vector<std::string> lines(4, std::string(110, 'A') + "0123456789");
    // On a terminal of its own, whose screen shows each byte as the program reads it (and
    // logs it first): Esc comes once three of the lines have been read.
    call_test::PtyChild child(Program(), {"-l" + log}, Env(Script(lines)), dir.File("stderr"));
    ASSERT_TRUE(child.Started());
    std::size_t from = 0;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(child.WaitFor("0123456789", 60s, from)) << child.Output();
        from = child.Output().find("0123456789", from) + 10;
    }
    std::size_t shown = child.Output().size();
    child.Type("\x1b");
    EXPECT_EQ(child.Finish(30s), 0) << ReadFile(dir.File("stderr"));
    EXPECT_EQ(child.Output().find("Previous system clock"), std::string::npos);
    EXPECT_FALSE(fs::exists(clock));
    // Every byte the program read is in the log, in order: a prefix of what was sent.
    std::string logged = ReadFile(log), sent = Sent(trace);
    EXPECT_GT(logged.size(), 3 * 120u);
    EXPECT_EQ(sent.compare(0, logged.size(), logged), 0);
    // The screen shows what came and no more.
    EXPECT_LE(shown, sent.size() + 200);
}

// Garbled bytes may, by chance, form markers and a line that the program then refuses; or it
// may wait on. Either way nothing is set. The test waits for the far end to have sent eight
// seconds of lines (or the program to end), not for a time.
TEST_P(FaultTest, EveryByteGarbledSetsNothing) {
    FaultChild child(Program(), {"-Z"}, Env("sim:noise=1,dialtime=1,trace=" + trace), dir.Path());
    AwaitDialled();
    constexpr std::size_t kEightLines = 8 * 52;
    ASSERT_TRUE(WaitFor([&] { return !child.Running() || Sent(trace).size() >= kEightLines; }, 60s))
        << ReadFile(trace);
    // Esc may cross the program's own end; both ends are checked below.
    if (child.Running()) child.Type("\x1b");
    Ending e = child.Wait(30s);
    ASSERT_TRUE(e.ended);
    if (e.exitCode != 0) {
        EXPECT_EQ(e.exitCode, 1) << child.Err();
        EXPECT_TRUE(child.Err() == kNoTimeCode || child.Err() == kDisagrees ||
                    child.Err() == kEarlyMarker)
            << child.Err();
    }
    EXPECT_EQ(child.Out().find("Previous system clock"), std::string::npos);
    EXPECT_FALSE(fs::exists(clock));
}

// The far end gone under the program, telsim killed or the pseudo-terminal's master closed:
// the device is hung up for good and the query of its modem inputs fails (EIO), which is a
// lost line. The call ends on its own, with a console too: the end sequence, the lost line's
// reason as the run's last line, exit 2, nothing set. Before, the failed query read as a line
// without modem lines, and the call waited quietly for Esc.
TEST_P(FaultTest, AFarEndGoneUnderTheProgramIsALostLine) {
    for (bool telsimKilled : {true, false}) {
        SCOPED_TRACE(telsimKilled ? "telsim killed" : "the master closed");
        fs::remove(trace);
        std::optional<FaultChild> telsim;
        std::optional<Pty> line;
        std::string path;
        if (telsimKilled) {
            telsim.emplace(Built("tools/telsim"), std::vector<std::string>{"trace=" + trace},
                           std::map<std::string, std::string>{}, dir.Path());
            ASSERT_TRUE(WaitFor(
                [&] {
                    std::string out = telsim->Out();
                    auto end = out.find('\n');
                    if (end == std::string::npos) return false;
                    path = out.substr(0, end);
                    return true;
                },
                30s));
        } else {
            line.emplace();
            ASSERT_GE(line->master, 0);
            path = line->slavePath;
        }
        FaultChild child(Program(), {"-Z"}, Env(path), dir.Path());
        if (telsimKilled) {
            AwaitDialled();
            kill(telsim->Pid(), SIGKILL);
            EXPECT_TRUE(telsim->Wait(10s).ended);
        } else {
            std::string heard;
            ASSERT_TRUE(WaitFor(
                [&] {
                    heard += line->Drain();
                    return heard.find("ATDT") != std::string::npos &&
                           heard.find('\n') != std::string::npos;
                },
                30s))
                << heard;
            line->CloseMaster();
        }
        Ending e = child.Wait(60s);
        ASSERT_TRUE(e.ended) << "the call went on without its line";
        EXPECT_EQ(e.exitCode, 2) << child.Err();
        const std::string reason = "teletick: the line to the modem was lost\n";
        const std::string err = child.Err();
        ASSERT_GE(err.size(), reason.size()) << err;
        EXPECT_EQ(err.substr(err.size() - reason.size()), reason) << err;
        EXPECT_EQ(child.Out().find("Previous system clock"), std::string::npos);
        EXPECT_FALSE(fs::exists(clock));
    }
}

// A byte garbled into a marker in the middle of the captured line: the line before it decodes,
// but the instant it gives is early by the characters still to come. Nothing is set.
TEST_P(FaultTest, AMarkerInTheMiddleOfTheLineSetsNothing) {
    FaultChild child(
        Program(), {"-Z"},
        Env(Script({"#", "61396 26-12-22 12:28:41 00 0$+*", "61396 26-12-22 12:28:42"})),
        dir.Path());
    Ending e = child.Wait(60s);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(child.Err(), kEarlyMarker);
    EXPECT_FALSE(fs::exists(clock));
}

TEST_P(FaultTest, LogThatCannotBeWrittenIsOneWarning) {
    WriteFile(dir.File("plain"), "");
    fs::create_directory(dir.File("folder"));
    for (const std::string& log : {dir.File("folder"), dir.File("plain") + "/nist.log"}) {
        SCOPED_TRACE(log);
        FaultChild child(Program(), {"--", "-l" + log},
                         Env(Script({"#", "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #"})),
                         dir.Path());
        Ending e = child.Wait(60s);
        EXPECT_EQ(e.exitCode, 0);
        EXPECT_EQ(child.Err(), "Log::Open failed \n");
        EXPECT_NE(child.Out().find("would have been set to"), std::string::npos);
        EXPECT_TRUE(fs::is_directory(dir.File("folder")));
    }
}

// A signal from outside during a call, with the console and the COM line both terminals: the
// process ends by that signal after putting both modes back.
TEST_P(FaultTest, SignalPutsTerminalAndDeviceBack) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Pty console, line;
        ASSERT_GE(console.master, 0);
        ASSERT_GE(line.master, 0);
        termios consoleFound = console.Mode(), lineFound = line.Mode();
        FaultChild child(Program(), {}, Env(line.slavePath), dir.Path(), console.slave);
        std::string heard;
        ASSERT_TRUE(WaitFor(
            [&] {
                heard += line.Drain();
                return heard.find("ATDT") != std::string::npos &&
                       (console.Mode().c_lflag & ICANON) == 0;
            },
            30s))
            << heard;
        EXPECT_FALSE(SameMode(line.Mode(), lineFound));  // raw while the call runs
        kill(child.Pid(), sig);
        Ending e = child.Wait(30s);
        EXPECT_TRUE(e.ended);
        EXPECT_EQ(e.signal, sig) << "exit " << e.exitCode << " " << child.Err();
        EXPECT_TRUE(SameMode(console.Mode(), consoleFound));
        EXPECT_TRUE(SameMode(line.Mode(), lineFound));
        EXPECT_FALSE(fs::exists(clock));
    }
}

TEST_P(FaultTest, SignalHangsUpTheSimulatedLine) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(trace);
        FaultChild child(Program(), {"-Z"}, Env("sim:trace=" + trace), dir.Path());
        AwaitDialled();
        ASSERT_TRUE(WaitFor([&] { return Has(trace, "connect"); }, 30s));
        kill(child.Pid(), sig);
        Ending e = child.Wait(30s);
        EXPECT_EQ(e.signal, sig);
        EXPECT_TRUE(HungUp(trace)) << ReadFile(trace);
    }
}

// Ctrl-C typed at the console: the DOS program's own handler ignores it; the OS/2 program's
// terminal raises SIGINT, which ends it as a signal from outside does.
TEST_P(FaultTest, CtrlCTypedAtTheConsole) {
    Pty console;
    ASSERT_GE(console.master, 0);
    termios found = console.Mode();
    // The default zone is the test host's, so that nothing warns of the zone.
    FaultChild child(Program(), {}, Env("sim:answer=noanswer,trace=" + trace), dir.Path(),
                     console.slave);
    AwaitDialled();
    ASSERT_TRUE(WaitFor([&] { return (console.Mode().c_lflag & ICANON) == 0; }, 30s));
    ASSERT_EQ(write(console.master, "\x03", 1), 1);
    std::this_thread::sleep_for(1s);
    if (IsDos()) {
        EscEndsIt(child, console.master);
        EXPECT_EQ(child.Err(), "");  // the exit check found the vectors as they were
    } else {
        Ending e = child.Wait(30s);
        EXPECT_EQ(e.signal, SIGINT);
        EXPECT_TRUE(HungUp(trace)) << ReadFile(trace);
    }
    EXPECT_TRUE(SameMode(console.Mode(), found));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FaultTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
