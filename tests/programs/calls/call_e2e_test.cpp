// Whole calls of both built programs against the simulated far end: the clock set to the
// service's time, the trial run, keys on a real terminal, the capture's limits, the end of the
// call as the far end sees it, the settings in what is dialled and set, and a call through
// telsim on a pseudo-terminal, and calls during which the host's clock steps.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clocks.h"
#include "tests/common/call_harness.h"
#include "tests/common/clock_set.h"
#include "tests/common/wall_step.h"

using namespace std::chrono_literals;
using call_test::PtyChild;
using call_test::ReadFile;
using call_test::ReadTrace;
using call_test::TraceBytes;
using call_test::TraceEvent;
using call_test::WriteFile;
using teletick_test::ClockSet;
using teletick_test::MarkerMatch;
using teletick_test::SentMarker;
namespace fs = std::filesystem;

namespace {

constexpr const char kExampleLine[] = "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) #";

long ReportedDifference(const std::string& out);

class CallTest : public testing::TestWithParam<const char*> {
  protected:
    std::string Program() const { return call_test::ProgramPath(GetParam()); }

    std::map<std::string, std::string> Env(const std::string& com,
                                           const std::string& tz = "EST5EDT") const {
        return {{"TELETICK_CLOCK", clock}, {"TZ", tz}, {"TELETICK_COM1", com}};
    }
    // A far end with a trace, answering after one second.
    std::string Sim(const std::string& options) const {
        return "sim:dialtime=1,trace=" + trace + (options.empty() ? "" : "," + options);
    }
    std::string Script(const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(dir.File("script"), text);
        return "script=" + dir.File("script");
    }
    // Runs to the end on a terminal of its own, no keys typed.
    int Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            std::string* out) {
        PtyChild child(Program(), args, env, dir.File("stderr"));
        EXPECT_TRUE(child.Started());
        int code = child.Finish(90s);
        *out = Screen(child.Output());
        return code;
    }
    // The screen as the program wrote it: the terminal turns each "\n" into "\r\n".
    static std::string Screen(std::string out) {
        for (auto at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
            out.erase(at, 1);
        return out;
    }
    // Each run starts without a trace, and with the clock file given (none: no file).
    void Fresh(const char* clockText = nullptr) {
        fs::remove(trace);
        fs::remove(clock);
        if (clockText) WriteFile(clock, clockText);
    }
    std::string Err() const { return ReadFile(dir.File("stderr")); }
    // The set clock against the far end's markers: the second one of them named, whatever the
    // delay the host put between that marker and the set (bench/call measures a quiet host's).
    MarkerMatch ExpectSetToAMarkedSecond(double offset, double shift = 0) const {
        MarkerMatch match;
        std::optional<ClockSet> set = teletick_test::ReadClockSet(clock);
        EXPECT_TRUE(set) << "no clock was set";
        if (!set) return match;
        match = teletick_test::MatchMarker(Markers(), *set, offset, shift);
        EXPECT_TRUE(match.found) << "set before any marker came";
        EXPECT_NEAR(match.error, 0, kSetResolution) << "set " << set->offset << " at " << set->at;
        return match;
    }
    // The report's whole seconds: the clock read before (its offset from the host `before`),
    // between the marker's arrival and the set, against the whole second set. A clock set early
    // (the service advanced its marker for late echoes) has not reached it yet.
    void ExpectReportedAgainstTheSet(const std::string& out, double before,
                                     const MarkerMatch& match) const {
        std::optional<ClockSet> set = teletick_test::ReadClockSet(clock);
        if (!match.found || !set) return;
        const double readFrom = Markers()[match.index].at - 10.0 / 1200 + before;
        const double readBy = set->at + before;
        const long reported = ReportedDifference(out);
        EXPECT_GE(reported, static_cast<long>(std::floor(readFrom) - match.second)) << out;
        EXPECT_LE(reported, static_cast<long>(std::floor(readBy) - match.second)) << out;
    }
    std::vector<SentMarker> Markers() const { return teletick_test::SentMarkers(ReadTrace(trace)); }

    // A program sets the whole second its marker named; the rest is the doubles' rounding.
    static constexpr double kSetResolution = 1e-5;

    call_test::TempDir dir;
    std::string clock = dir.File("clock");
    std::string trace = dir.File("trace");
};

// The end of the call: a 550 ms break, DTR off, three 550 ms pauses, then the line closed.
// The bounds allow the DOS program's tick-sized delays. A loaded host only lengthens them (a
// tick that the host held past the next is lost, as on a PC with interrupts off that long), so
// the pauses are held to their least, and DTR to going off within the first of them.
void ExpectEndSequence(const std::vector<TraceEvent>& events) {
    const TraceEvent* on = nullptr;
    const TraceEvent* off = nullptr;
    const TraceEvent* dtr = nullptr;
    const TraceEvent* close = nullptr;
    for (const TraceEvent& e : events) {
        if (e.event == "break" && e.value == "1" && !on) on = &e;
        if (e.event == "break" && e.value == "0" && on && !off) off = &e;
        if (e.event == "dtr" && e.value == "0" && off && !dtr) dtr = &e;
        if (e.event == "close") close = &e;
    }
    ASSERT_TRUE(on && off && dtr && close) << "break, break 0, dtr 0 and close in that order";
    EXPECT_GT(off->time - on->time, 0.55 - 0.2);
    EXPECT_GT(close->time - dtr->time, 1.65 - 0.5);
    EXPECT_LT(dtr->time - off->time, (close->time - dtr->time) / 3);
    EXPECT_EQ(close, &events.back());
}

// Whole seconds the report gives, signed as the program computes them (old minus new).
long ReportedDifference(const std::string& out) {
    if (out.find("\nComputer system clock was correct.\n") != std::string::npos) return 0;
    for (const char* word : {"slow", "fast"}) {
        std::string line = std::string("\nComputer system clock was ") + word + " by ";
        auto at = out.find(line);
        if (at == std::string::npos) continue;
        long n = std::atol(out.c_str() + at + line.size());
        return word[0] == 's' ? -n : n;
    }
    return 99999999;
}

TEST_P(CallTest, LiveCallSetsTheClockToTheServiceTime) {
    struct Case {
        double offset;       // the service's time minus the host's
        const char* before;  // the file clock before the call; null: no file
    };
    for (const Case& c : {Case{3.25, nullptr}, Case{-7200.4, nullptr}, Case{0.5, "1000.5"}}) {
        SCOPED_TRACE(c.offset);
        Fresh(c.before);
        std::string out;
        int code = Run({"-Z"}, Env(Sim("offset=" + std::to_string(c.offset))), &out);
        EXPECT_EQ(code, 0) << Err();
        EXPECT_EQ(Err(), "");
        MarkerMatch match = ExpectSetToAMarkedSecond(c.offset);
        std::vector<SentMarker> markers = Markers();
        EXPECT_EQ(match.index, teletick_test::CapturedLineMarker(markers))
            << "not the captured line's second";
        ExpectReportedAgainstTheSet(out, c.before ? std::atof(c.before) : 0, match);
        EXPECT_NE(out.find("\nSystem clock has        been set to          "), std::string::npos);
        ExpectEndSequence(ReadTrace(trace));
    }
}

// Each thread of a process: its scheduling policy and real-time priority, from /proc.
struct ThreadPolicy {
    long tid;
    int policy;
    int priority;
};
std::vector<ThreadPolicy> ThreadPolicies(pid_t pid) {
    std::vector<ThreadPolicy> threads;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string stat = ReadFile(task.path().string() + "/stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // Past the name: field 3 onwards; rt_priority is field 40, policy 41.
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> f{"", "", ""};
        for (std::string w; rest >> w;) f.push_back(w);
        if (f.size() <= 41) continue;
        threads.push_back({std::atol(task.path().filename().c_str()), std::atoi(f[41].c_str()),
                           std::atoi(f[40].c_str())});
    }
    return threads;
}

// Whether this process may make a thread real-time (the privilege, or RLIMIT_RTPRIO).
bool MayRunRealTime() {
    bool may = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        may = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return may;
}

// The call's own thread runs real-time when the host allows, every real-time thread within
// priorities 1 to 10 (what the service grants); without the privilege all stay ordinary, and
// the program says nothing of it either way.
TEST_P(CallTest, ACallRunsRealTimeWhenAllowedAndQuietlyOrdinaryWhenNot) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        if (allowed && !MayRunRealTime()) continue;  // this host refuses every process
        Fresh();
        std::map<std::string, std::string> env = Env(Sim("offset=3.25"));
        env["TELETICK_REALTIME"] = "1";
        std::vector<std::string> args = {"-Z"};
        std::string program = Program();
        if (!allowed) {
            args = {"--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice", program, "-Z"};
            program = "/usr/bin/setpriv";
        }
        PtyChild child(program, args, env, dir.File("stderr"));
        ASSERT_TRUE(child.Started());
        bool mainRealTime = false, anyRealTime = false, allWithin = true;
        std::size_t most = 0;
        while (!child.Exited()) {
            child.WaitFor("\x01", 20ms);  // reads the console meanwhile
            std::vector<ThreadPolicy> threads = ThreadPolicies(child.Pid());
            most = std::max(most, threads.size());
            for (const ThreadPolicy& t : threads) {
                if (t.policy != SCHED_FIFO) continue;
                anyRealTime = true;
                if (t.tid == child.Pid()) mainRealTime = true;
                if (t.priority < 1 || t.priority > 10) allWithin = false;
            }
        }
        EXPECT_EQ(child.Finish(90s), 0) << Err();
        EXPECT_EQ(Err(), "");
        EXPECT_GE(most, 2u) << "the line's thread was seen";
        EXPECT_EQ(mainRealTime, allowed);
        EXPECT_EQ(anyRealTime, allowed);
        EXPECT_TRUE(allWithin);
        ExpectSetToAMarkedSecond(3.25);
    }
}

TEST_P(CallTest, TrialRunLeavesTheClockFileAlone) {
    Fresh("12.5");
    struct stat before {};
    ASSERT_EQ(stat(clock.c_str(), &before), 0);
    std::string out;
    int code = Run({"-Z", "--"}, Env(Sim("offset=3.25")), &out);
    EXPECT_EQ(code, 0) << Err();
    EXPECT_EQ(ReadFile(clock), "12.5");
    struct stat after {};
    ASSERT_EQ(stat(clock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    auto first = out.find("\nPrevious system clock setting was            ");
    ASSERT_NE(first, std::string::npos) << out;
    // The report's second line follows the first directly.
    EXPECT_EQ(out.find("\nSystem clock would have been set to          ", first),
              out.find('\n', first + 1))
        << out;
    // 12.5 ahead of the host, the service 3.25: 9 whole seconds, the clock read between the
    // captured line's marker and the end of the call (a marker advanced for late echoes, or a
    // late read, may move it by one).
    std::vector<TraceEvent> events = ReadTrace(trace);
    std::vector<SentMarker> markers = teletick_test::SentMarkers(events);
    const std::size_t captured = teletick_test::CapturedLineMarker(markers);
    ASSERT_LT(captured, markers.size());
    const long long second = teletick_test::NamedSecond(markers[captured], 3.25);
    auto ended = std::find_if(events.begin(), events.end(),
                              [](const TraceEvent& e) { return e.event == "break"; });
    ASSERT_NE(ended, events.end());
    const long reported = ReportedDifference(out);
    EXPECT_GE(reported,
              static_cast<long>(std::floor(markers[captured].at - 10.0 / 1200 + 12.5) - second))
        << out;
    EXPECT_LE(reported, static_cast<long>(std::floor(ended->time + 12.5) - second)) << out;
}

// A key typed on the program's terminal once its screen shows the phase.
TEST_P(CallTest, KeysOnTheTerminal) {
    const std::vector<std::string> longSecondPhase = {"#", "", "", "", "",          "",
                                                      "",  "", "", "", kExampleLine};
    struct Case {
        const char* name;
        bool liveNoHash;  // live time codes with no '#' (the first phase lasts eleven seconds)
        const char* shown;
        const char* key;
        bool reported;
    };
    const Case cases[] = {
        {"Esc in the first phase", true, "*", "\x1b", false},
        {"Esc in the second phase", false, "#", "\x1b", false},
        {"another key in both phases", false, "#", "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::string com = Sim(c.liveNoHash ? "echoes=100" : Script(longSecondPhase));
        // A host in the default zone's time, so that nothing warns of the zone.
        PtyChild child(Program(), {}, Env(com, "MST7MDT"), dir.File("stderr"));
        ASSERT_TRUE(child.WaitFor("Hit Esc key to abort.", 30s));
        child.Type("q");  // another key in the first phase: read and dropped
        std::size_t dialled = child.Output().size();
        ASSERT_TRUE(child.WaitFor(c.shown, 30s, dialled)) << child.Output();
        child.Type(c.key);
        EXPECT_EQ(child.Finish(60s), 0) << Err();
        EXPECT_EQ(Err(), "");
        const std::string out = Screen(child.Output());
        EXPECT_EQ(out.find("Previous system clock") != std::string::npos, c.reported) << out;
        EXPECT_EQ(fs::exists(clock), c.reported);
        std::vector<TraceEvent> events = ReadTrace(trace);
        ExpectEndSequence(events);
        if (c.liveNoHash) {
            // Esc came before the eleventh '*'; the markers seen went back.
            std::string echoed = TraceBytes(events, "rx");
            auto markers = std::count(echoed.begin(), echoed.end(), '*');
            EXPECT_GE(markers, 1);
            EXPECT_LE(markers, 10);
        }
    }
}

TEST_P(CallTest, ServiceThatNeverSendsHash) {
    std::string out;
    int code = Run({"-Z"}, Env(Sim("offset=3.25,echoes=1000")), &out);
    EXPECT_EQ(code, 0) << Err();
    std::vector<TraceEvent> events = ReadTrace(trace);
    std::string sent = TraceBytes(events, "tx");
    std::string echoed = TraceBytes(events, "rx");
    EXPECT_EQ(sent.find('#'), std::string::npos);
    // Eleven markers went back; the twelfth closed the captured line and stayed.
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '*'), 11) << echoed;
    EXPECT_GE(std::count(sent.begin(), sent.end(), '*'), 12);
    // The line is decoded from its own marker, the twelfth.
    MarkerMatch match = ExpectSetToAMarkedSecond(3.25);
    EXPECT_EQ(match.index, 11u);
    ExpectReportedAgainstTheSet(out, 0, match);
}

TEST_P(CallTest, HundredCharactersWithoutAMarker) {
    // After the '#': CR LF and a line of 120 characters with no marker.
    std::string line = std::string(kExampleLine);
    line.pop_back();  // the '#'
    line += std::string(120 - line.size(), 'x');
    std::string log = dir.File("nist.log");
    std::string out;
    int code = Run({"--", "-l" + log}, Env(Sim(Script({"#", line, kExampleLine}))), &out);
    EXPECT_EQ(code, 0) << Err();
    EXPECT_NE(
        out.find("\nSystem clock would have been set to          Thu 07-04-1991  11:32:10 AM"),
        std::string::npos)
        << out;
    // The log holds exactly the hundred captured characters between the '#' and the report.
    std::string logged = ReadFile(log);
    auto hash = logged.find('#');
    ASSERT_NE(hash, std::string::npos);
    EXPECT_EQ(logged.substr(hash + 1, 101), "\r\n" + line.substr(0, 98) + "\n") << logged;
    EXPECT_EQ(TraceBytes(ReadTrace(trace), "rx").find('*'), std::string::npos);
}

// The service's time at 12:00:00.5 UTC on the 15th of a month of 2027, less the host's: a day
// of winter or summer whatever the day the case runs.
double ServiceOffset(int month) {
    std::tm day{};
    day.tm_year = 127;
    day.tm_mon = month - 1;
    day.tm_mday = 15;
    day.tm_hour = 12;
    return static_cast<double>(timegm(&day) - std::time(nullptr)) + 0.5;
}

TEST_P(CallTest, SettingsInWhatIsDialledAndSet) {
    // The service says daylight saving (50) or standard time (0), on a winter or a summer day;
    // the host's zone is TZ and the computer's clock is right. Settings whose local time is the
    // host's set the clock to the service's time; an hour away from it, nothing is dialled
    // (the day's indicator foreseen) or, when the line's indicator is not the day's, nothing
    // set; a trial run is told and goes on.
    enum Outcome { kSet, kNotDialled, kNotSet, kTrial };
    struct Case {
        std::vector<std::string> args;
        const char* tz;
        int month, dst;
        Outcome outcome;
    };
    const Case cases[] = {
        {{"-T5", "-DN"}, "EST5EDT", 1, 0, kSet},
        // The indicator not honoured in summer, in zones without summer time: the fields the
        // settings make, not an hour moved by the zone's rules.
        {{"-T7", "-DN"}, "America/Phoenix", 6, 50, kSet},
        {{"-T0", "-DN"}, "UTC", 7, 50, kSet},
        {{"-T6", "-DN"}, "EST5EDT", 1, 0, kNotDialled},
        {{"-T5", "-DY"}, "EST5EDT", 7, 50, kSet},
        {{"-T5", "-DN"}, "EST5EDT", 7, 50, kNotDialled},
        {{"-T5", "-DY"}, "EST5EDT", 1, 50, kNotSet},
        {{"-T5", "-DN"}, "CST6CDT", 1, 0, kNotDialled},
        {{"-Z", "-T5", "-DN"}, "CST6CDT", 1, 0, kSet},
        {{"--", "-T6", "-DN"}, "EST5EDT", 1, 0, kTrial},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + c.tz + " month " + std::to_string(c.month) +
                     " dst=" + std::to_string(c.dst));
        double offset = ServiceOffset(c.month);
        std::string before = std::to_string(offset);
        Fresh(before.c_str());
        std::vector<std::string> args = c.args;
        args.push_back("-N1 (303) 494-4774");
        std::string out;
        int code =
            Run(args, Env(Sim("offset=" + before + ",dst=" + std::to_string(c.dst)), c.tz), &out);
        EXPECT_EQ(code, c.outcome == kSet || c.outcome == kTrial ? 0 : 4) << Err();
        bool dialled = TraceBytes(ReadTrace(trace), "rx").find("ATDT1 (303) 494-4774\r\n") !=
                       std::string::npos;
        EXPECT_EQ(dialled, c.outcome != kNotDialled);
        if (c.outcome == kSet) {
            ExpectSetToAMarkedSecond(offset);
            EXPECT_EQ(Err(), "");
            continue;
        }
        EXPECT_EQ(ReadFile(clock), before) << "nothing set";
        const char* said = c.outcome == kTrial    ? "teletick: warning: the settings' zone, "
                           : c.outcome == kNotSet ? ", so nothing is set; -Z takes"
                                                  : ", so nothing is dialled; -Z takes";
        EXPECT_NE(Err().find(said), std::string::npos) << Err();
        EXPECT_NE(Err().find("the clock would be set 1 hour "), std::string::npos) << Err();
    }
}

TEST_P(CallTest, CommandLineOverridesTheConfigurationFile) {
    std::string copy = dir.File("TELETICK.EXE");
    fs::copy_file(Program(), copy);
    WriteFile(dir.File("TELETICK.CFG"), "1\n555-0100\n6\nN\n\n");
    std::map<std::string, std::string> env = Env("/nonexistent/line");
    env["TELETICK_COM2"] = Sim("offset=0.5,dst=0");
    PtyChild child(copy, {"-P2", "-N555-0199", "-T5"}, env, dir.File("stderr"));
    EXPECT_EQ(child.Finish(90s), 0) << Err();
    std::string dialled = TraceBytes(ReadTrace(trace), "rx");
    EXPECT_NE(dialled.find("ATDT555-0199\r\n"), std::string::npos) << dialled;
    EXPECT_EQ(dialled.find("555-0100"), std::string::npos);
    // Zone 5 from the command line, not 6.
    ExpectSetToAMarkedSecond(0.5);
}

TEST_P(CallTest, WholeCallThroughTelsimOnAPseudoTerminal) {
    call_test::Telsim telsim({"offset=-7200.4", "dialtime=1", "trace=" + trace});
    ASSERT_FALSE(telsim.Device().empty());
    std::string out;
    int code = Run({"-Z"}, Env(telsim.Device()), &out);
    EXPECT_EQ(code, 0) << Err();
    EXPECT_EQ(Err(), "");
    ExpectReportedAgainstTheSet(out, 0, ExpectSetToAMarkedSecond(-7200.4));
    std::string dialled = TraceBytes(ReadTrace(trace), "rx");
    EXPECT_NE(dialled.find("ATDT"), std::string::npos) << dialled;
}

// The host's clock steps by an hour either way in the middle of a call, as a time daemon or
// another program may step it, in the program's process and in telsim's (never the machine's):
// the call ends as an unstepped one does. The service's time does not follow the step, so the
// far end's trace stays on the host's unstepped time; the clock is set to the second the
// captured line's marker named, to the microsecond; only the report, which reads the computer's
// clock before the setting, tells of the hour the clock was off.
TEST_P(CallTest, AStepOfTheHostsClockDuringTheCallGoesUnnoticed) {
    struct Case {
        bool telsim;
        double step;
    };
    for (const Case& c :
         {Case{false, 3600}, Case{false, -3600}, Case{true, 3600}, Case{true, -3600}}) {
        SCOPED_TRACE(std::string(c.telsim ? "telsim" : "sim") + " stepped " +
                     std::to_string(c.step));
        Fresh();
        const teletick_test::WallStep wall(dir.File("step"));
        fs::remove(dir.File("step"));
        std::map<std::string, std::string> stepped = wall.Env();
        std::unique_ptr<call_test::Telsim> telsim;
        std::string com = "sim:dialtime=0,trace=" + trace;
        if (c.telsim) {
            telsim = std::make_unique<call_test::Telsim>(
                std::vector<std::string>{"dialtime=0", "trace=" + trace}, stepped);
            ASSERT_FALSE(telsim->Device().empty());
            com = telsim->Device();
        }
        std::map<std::string, std::string> env = Env(com);
        env.insert(stepped.begin(), stepped.end());
        const double from = base::WallNow() / 1e9;
        PtyChild child(Program(), {"-Z"}, env, dir.File("stderr"));
        ASSERT_TRUE(child.Started());
        // The service's first line, well before the calibrated one that the program captures.
        ASSERT_TRUE(child.WaitFor("UTC(NIST) *", 60s)) << child.Output();
        wall.Step(c.step);
        const int code = child.Finish(90s);
        const double to = base::WallNow() / 1e9;
        telsim.reset();
        EXPECT_EQ(code, 0) << Err();
        EXPECT_EQ(Err(), "");
        const std::string out = Screen(child.Output());
        EXPECT_NE(out.find("\nSystem clock has        been set to          "), std::string::npos)
            << out;
        // The far end's time stayed the host's own.
        const std::vector<TraceEvent> events = ReadTrace(trace);
        ASSERT_FALSE(events.empty());
        const auto outside = std::count_if(events.begin(), events.end(), [&](const TraceEvent& e) {
            return e.time < from - 1 || e.time > to + 1;
        });
        EXPECT_EQ(outside, 0) << "of " << events.size() << " events past the call's time";
        if (!c.telsim) ExpectEndSequence(events);  // a pseudo-terminal has no break and no DTR
        // Set after the step, and to the marked second once the step is taken off its instant.
        std::optional<ClockSet> set = teletick_test::ReadClockSet(clock);
        ASSERT_TRUE(set) << "no clock was set";
        ASSERT_NEAR(set->at - c.step, (from + to) / 2, (to - from) / 2 + 1)
            << std::fixed << "set before the step";
        const ClockSet unstepped{set->at - c.step, set->offset + c.step};
        const std::vector<SentMarker> markers = teletick_test::SentMarkers(events);
        const MarkerMatch match = teletick_test::MatchMarker(markers, unstepped, 0);
        ASSERT_TRUE(match.found);
        EXPECT_NEAR(match.error, 0, kSetResolution) << "seconds from the marked one";
        EXPECT_EQ(match.index, teletick_test::CapturedLineMarker(markers));
        EXPECT_NEAR(ReportedDifference(out), c.step, 2) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, CallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
