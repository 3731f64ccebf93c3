// Both programs with a time daemon that is not there, a trial run, which sends nothing, and the
// samples of one call: how many, and their leap warning.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/clock/daemon_clock.h"
#include "platform/host/clock/refclock_sock.h"
#include "tests/common/child_runner.h"
#include "tests/common/clock_set.h"
#include "tests/common/files.h"
#include "tests/common/trace.h"
#include "tests/programs/daemon/daemon_call.h"

using daemon_test::DaemonCallTest;
namespace fs = std::filesystem;

namespace {

TEST_P(DaemonCallTest, ADaemonThatIsNotThereIsAnErrorBeforeAnythingIsDialled) {
    teletick_test::ShmUnit unit;
    ASSERT_GE(unit.Number(), 0);
    std::string cases[] = {"sock:" + dir.File("none.sock"), "shm:" + std::to_string(unit.Number())};
    for (const std::string& clock : cases) {
        fs::remove(trace);
        EXPECT_EQ(RunProgram({"-Z"}, Env(clock)), 1) << clock;
        EXPECT_NE(Err().find("TELETICK_CLOCK=" + clock + ": "), std::string::npos) << Err();
        EXPECT_FALSE(fs::exists(trace)) << clock << ": the line was opened";
    }
}

// The test's own socket in the daemon's place: whatever a run sent is waiting there once it
// has ended, since a program hands over its sample at the latest when it exits.
class SampleSocket {
  public:
    explicit SampleSocket(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SampleSocket() { close(fd_); }
    bool Bound() const { return bound_; }
    std::vector<host::SockSample> Waiting() {
        std::vector<host::SockSample> samples;
        host::SockSample s{};
        for (ssize_t n; (n = recv(fd_, &s, sizeof s, MSG_DONTWAIT)) >= 0;)
            if (n == static_cast<ssize_t>(sizeof s)) samples.push_back(s);
        return samples;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// Each sample's time: the whole second its line named (the program's delay after the marker is
// in the instant and the offset alike).
long long SetSecond(const host::SockSample& s) {
    return std::llround(static_cast<double>(s.tv.tv_sec) + s.tv.tv_usec * 1e-6 + s.offset);
}

// The calls whose service reads its lines from a script.
class ScriptedDaemonCallTest : public DaemonCallTest {
  protected:
    // A call that wants six samples of the lines in text, service the simulated line's options
    // before the script's (each followed by a comma): the samples the daemon got.
    std::vector<host::SockSample> SixSamplesOfScript(const std::string& text,
                                                     const std::string& service) {
        teletick_test::WriteFile(dir.File("script"), text);
        std::string path = dir.File("refclock.sock");
        SampleSocket daemon(path);
        EXPECT_TRUE(daemon.Bound());
        auto env = Env("sock:" + path, service + "script=" + dir.File("script") + ",");
        env["TELETICK_SAMPLES"] = "6";
        EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
        return daemon.Waiting();
    }
};

TEST_P(DaemonCallTest, ATrialRunSendsNothing) {
    SampleSocket daemon(dir.File("refclock.sock"));
    ASSERT_TRUE(daemon.Bound());
    EXPECT_EQ(RunProgram({"-Z", "--"}, Env("sock:" + dir.File("refclock.sock"))), 0) << Err();
    EXPECT_TRUE(daemon.Waiting().empty()) << "a trial run sent a sample";
}

// One sample per calibrated line, TELETICK_SAMPLES of them (kDefaultSamples without it), a
// second apart, each with the service's leap warning; the report stays the first line's.
TEST_P(DaemonCallTest, ACallHandsOverASampleForEachLineWithItsLeapWarning) {
    struct Case {
        const char* samples;  // TELETICK_SAMPLES, "" for none
        int leap;             // the service's field L
        std::size_t expected;
    } cases[] = {{"", 0, host::kDefaultSamples}, {"1", 1, 1}, {"3", 2, 3}};
    std::string path = dir.File("refclock.sock");
    SampleSocket daemon(path);
    ASSERT_TRUE(daemon.Bound());
    for (const Case& c : cases) {
        auto env = Env("sock:" + path, "leap=" + std::to_string(c.leap) + ",");
        env["TELETICK_SAMPLES"] = c.samples;
        EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
        std::vector<host::SockSample> samples = daemon.Waiting();
        ASSERT_EQ(samples.size(), c.expected) << "TELETICK_SAMPLES=" << c.samples;
        // The seconds one after another, each the one its marker named, however late the
        // host let the program set it.
        const std::vector<teletick_test::SentMarker> markers =
            teletick_test::SentMarkers(teletick_test::ReadTrace(trace));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const teletick_test::ClockSet set{
                static_cast<double>(samples[i].tv.tv_sec) + samples[i].tv.tv_usec * 1e-6,
                samples[i].offset};
            const teletick_test::MarkerMatch match = teletick_test::MatchMarker(markers, set, 0.25);
            EXPECT_TRUE(match.found) << i;
            EXPECT_NEAR(match.error, 0, 1e-5) << i;
            EXPECT_EQ(samples[i].leap, c.leap) << i;
            if (i > 0) {
                EXPECT_EQ(SetSecond(samples[i]), SetSecond(samples[i - 1]) + 1) << i;
            }
        }
    }
}

// A leap warning goes over only when the line before carries the same: one garbled digit would
// make the daemon insert or delete a second. A line closed by '*' is not calibrated and gives no
// sample. The first line closes the first phase.
TEST_P(ScriptedDaemonCallTest, OnlyCalibratedLinesAreSamplesAndALeapWarningNeedsTheLineBefore) {
    struct Line {
        int leap;
        char marker;
    } lines[] = {{0, '#'}, {1, '#'}, {1, '#'}, {2, '#'}, {1, '#'}, {1, '*'}, {1, '#'}, {1, '#'}};
    const int sampleLeap[] = {0, 1, 0, 0, 1, 1};
    const int sampleLine[] = {1, 2, 3, 4, 6, 7};
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "61400 26-12-26 12:00:%02d 00 %d +.0 045.0 UTC(NIST) %c",
                      10 + i, lines[i].leap, lines[i].marker);
        text += std::string(line) + "\n";
    }
    std::vector<host::SockSample> samples = SixSamplesOfScript(text, "");
    ASSERT_EQ(samples.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(samples[i].leap, sampleLeap[i]) << i;
        EXPECT_EQ(SetSecond(samples[i]) - SetSecond(samples[0]), sampleLine[i] - 1) << i;
    }
}

// The European line's leap field counts only in the month it names and, as NIST's, only when
// the line before says the same; a line closed by '*' gives no sample.
TEST_P(ScriptedDaemonCallTest, EuropeanLinesGiveSamplesWithTheLeapOfTheirMonth) {
    struct Line {
        const char* leap;
        char marker;
    } lines[] = {{"+00", '#'}, {"+12", '#'}, {"+12", '#'}, {"-12", '#'},
                 {"+01", '#'}, {"+01", '#'}, {"+12", '*'}, {"+12", '#'}};
    // January's second, announced in December, is no warning yet.
    const int sampleLeap[] = {0, 1, 0, 0, 0, 1};
    const int sampleLine[] = {1, 2, 3, 4, 5, 7};
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "2026-12-26 13:00:%02d MEZ  65236003280220261226120061400+0%s0451SIMULATED "
                      "LINE%c",
                      10 + i, lines[i].leap, lines[i].marker);
        text += std::string(line) + "\n";
    }
    std::vector<host::SockSample> samples = SixSamplesOfScript(text, "service=european,");
    ASSERT_EQ(samples.size(), 6u);
    const std::vector<teletick_test::TraceEvent> events = teletick_test::ReadTrace(trace);
    const std::vector<teletick_test::SentMarker> markers = teletick_test::SentMarkers(events);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(samples[i].leap, sampleLeap[i]) << i;
        EXPECT_EQ(SetSecond(samples[i]) - SetSecond(samples[0]), sampleLine[i] - 1) << i;
        // Each taken as the CR after its line's marker had come, as the second began.
        ASSERT_EQ(markers.size(), 8u);
        const double at = static_cast<double>(samples[i].tv.tv_sec) + samples[i].tv.tv_usec * 1e-6;
        auto marker = std::find_if(events.begin(), events.end(), [&](const auto& e) {
            return e.event == "tx" && e.time == markers[sampleLine[i]].at;
        });
        auto cr = std::find_if(marker, events.end(),
                               [](const auto& e) { return e.event == "tx" && e.value == "0D"; });
        ASSERT_NE(cr, events.end()) << i;
        EXPECT_GE(at, cr->time - 1e-3) << i << ": set before its second began";
    }
}

// More lines wanted than the service sends before it hangs up: the call ends with the hang-up,
// the samples it had handed over.
TEST_P(DaemonCallTest, TheServiceHangingUpEndsTheLines) {
    std::string path = dir.File("refclock.sock");
    SampleSocket daemon(path);
    ASSERT_TRUE(daemon.Bound());
    auto env = Env("sock:" + path, "hangup=9,");
    env["TELETICK_SAMPLES"] = "60";
    EXPECT_EQ(RunProgram({"-Z"}, env), 0) << Err();
    std::vector<host::SockSample> samples = daemon.Waiting();
    EXPECT_GE(samples.size(), 1u);
    EXPECT_LT(samples.size(), 9u);
}

// A run as the timer runs it, standard input ended: the journal, standard output and error in
// one file, and its last line.
struct Journal {
    int status = -1;
    std::string text;
    std::string LastLine() const {
        std::size_t end = text.find_last_not_of('\n');
        if (end == std::string::npos) return "";
        std::size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
    }
};

Journal RunUnattended(const std::string& program, const std::map<std::string, std::string>& env,
                      const std::string& path) {
    teletick_test::ChildRunner child(call_test::ProgramPath(program), {"-Z"}, env, path, path,
                                     {teletick_test::ChildConsole::kNull});
    teletick_test::Ending e = child.Wait(std::chrono::seconds(120));
    return {e.ended ? e.exitCode : -1, call_test::ReadFile(path)};
}

// A service that calibrates only after the eleventh '*' and the captured line: that line gives no
// sample, the calibrated lines after it do, and the run is one that worked.
TEST_P(DaemonCallTest, ACaptureBeforeTheServiceCalibratesGivesNoSample) {
    std::string text;
    for (int i = 0; i < 14; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "61400 26-12-26 12:00:%02d 00 0 +.0 045.0 UTC(NIST) %c",
                      10 + i, i < 12 ? '*' : '#');
        text += std::string(line) + "\n";
    }
    teletick_test::WriteFile(dir.File("script"), text);
    std::string path = dir.File("refclock.sock");
    SampleSocket daemon(path);
    ASSERT_TRUE(daemon.Bound());
    auto env = Env("sock:" + path, "script=" + dir.File("script") + ",");
    env["TELETICK_SAMPLES"] = "2";
    Journal journal = RunUnattended(program_, env, dir.File("journal"));
    EXPECT_EQ(journal.status, 0) << journal.text;
    EXPECT_NE(journal.LastLine().find("handed the time daemon a sample"), std::string::npos)
        << journal.text;
    std::vector<host::SockSample> samples = daemon.Waiting();
    ASSERT_EQ(samples.size(), 2u);
    // 2026-12-26 12:00:22 and :23 UTC, the two lines closed by '#'.
    EXPECT_EQ(SetSecond(samples[0]), 1798286422);
    EXPECT_EQ(SetSecond(samples[1]), 1798286423);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScriptedDaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });
INSTANTIATE_TEST_SUITE_P(BothPrograms, DaemonCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
