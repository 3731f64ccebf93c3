// The call against the simulated far end, each run in a child process of its own (a fresh
// start of the test program, as the emulated PC runs threads from before main).
#include "teletick/program/call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "teletick/program/live_modem.h"
#include "teletick/support/error.h"
#include "tests/common/setting.h"
#include "tests/teletick/program/test_support.h"

#if defined(TELETICK_OS2)
#include <time.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/os2/line_source.h"
#include "tests/common/clock_set.h"
#include "tests/common/fake_line.h"
#include "tests/common/setting.h"
#endif

using teletick_test::ReadFile;
using teletick_test::TempDir;
using teletick_test::WriteFile;

namespace {

constexpr const char kExampleLine[] = "48441 91-07-04 17:32:10 50 0 +.3 045.0 UTC(NIST) ";

struct Event {
    std::string name, value;
};

std::vector<Event> Events(const std::string& trace) {
    std::vector<Event> events;
    std::istringstream in(ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Event e;
        std::string time;
        fields >> time >> e.name >> e.value;
        events.push_back(e);
    }
    return events;
}

int Count(const std::vector<Event>& events, const std::string& name, const std::string& value) {
    int n = 0;
    for (const auto& e : events) n += e.name == name && e.value == value;
    return n;
}

// The parent's scratch directory, handed to the child through the environment.
constexpr const char kDirVariable[] = "TELETICK_CALL_TEST_DIR";

// The OS/2 program closes the COM device; the DOS program's UART stays wired to its line,
// and the exit check (on in every run here) finds it as it was at start.
void ExpectPortReleased(const std::vector<Event>& events) {
#if defined(TELETICK_OS2)
    EXPECT_EQ(Count(events, "close", ""), 1);
    EXPECT_EQ(events.back().name, "close");
#else
    (void)events;
#endif
}

class CallTest : public testing::Test {
  protected:
    CallTest() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv(kDirVariable)) {
            dir = inherited;
        } else {
            owned = std::make_unique<TempDir>();
            dir = owned->Path().string();
            setenv(kDirVariable, dir.c_str(), 1);
        }
        trace = File("trace");
    }
    ~CallTest() override {
        if (owned) unsetenv(kDirVariable);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }

    // The line of COM1: the far end sending these lines, with a trace of its events.
    void UseScript(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(File("script"), text);
        teletick_test::SetSetting("TELETICK_COM1",
                                  ("sim:script=" + File("script") + ",trace=" + trace).c_str());
        setenv("TZ", "EST5EDT", 1);
        teletick_test::SetSetting("TELETICK_PC_CHECK", "1");
    }

    std::unique_ptr<TempDir> owned;
    std::string dir;
    std::string trace;
};

TEST_F(CallTest, WithoutHashTheEleventhStarStartsTheCapture) {
    std::vector<std::string> lines(11, "no hash here *");
    lines.push_back(std::string(kExampleLine) + "*");
    UseScript(lines);
    Settings settings;
    settings.setClock = false;
    EXPECT_EXIT(std::exit(RunCall(settings)), testing::ExitedWithCode(0), "");
    std::vector<Event> events = Events(trace);
    // Eleven markers went back; the one closing the captured line did not.
    EXPECT_EQ(Count(events, "rx", "2A"), 11);
}

TEST_F(CallTest, AHundredCharactersWithoutMarkerAreDecodedAsTheyAre) {
    UseScript({"#", std::string(120, '7')});
    Settings settings;
    settings.logPath = File("log");
    EXPECT_EXIT(std::exit(RunCall(settings)), testing::ExitedWithCode(1),
                "TimeCode::Decode : no usable time code in the captured line");
    // The capture took the line end and 98 digits, and nothing was read after its 100th byte.
    std::string logged = ReadFile(File("log"));
    EXPECT_NE(logged.find("#\r\n" + std::string(98, '7') + "\nTimeCode::Decode"), std::string::npos)
        << logged;
}

TEST_F(CallTest, EndOfTheCallBreaksAndDropsDtr) {
    UseScript({"#", std::string(kExampleLine) + "#"});
    Settings settings;
    settings.setClock = false;
    EXPECT_EXIT(std::exit(RunCall(settings)), testing::ExitedWithCode(0), "");
    std::vector<Event> events = Events(trace);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(Count(events, "break", "1"), 1);
    EXPECT_EQ(Count(events, "dtr", "1"), 1);
    EXPECT_EQ(Count(events, "dtr", "0"), 1);
    ExpectPortReleased(events);
}

TEST_F(CallTest, FatalReportWhileTheModemLivesHangsUpAndPutsThePortBack) {
    UseScript({"#"});
    // With the exit check on, a port left as it was not found would end with status 3.
    EXPECT_EXIT(
        {
            LiveModem modem(1);
            modem->RaiseDTR();
            Error("a fatal report", " ", "\n", 1);
        },
        testing::ExitedWithCode(1), "a fatal report");
    std::vector<Event> events = Events(trace);
    ASSERT_GE(events.size(), 2u) << ReadFile(trace);
    EXPECT_EQ(Count(events, "dtr", "1"), 1) << ReadFile(trace);
    EXPECT_EQ(Count(events, "dtr", "0"), 1) << ReadFile(trace);
    ExpectPortReleased(events);
}

#if defined(TELETICK_OS2)
// A line that loses every modem signal ends the call, with a console and no limit; a line
// that never showed one (a cable without modem lines) is no sign of anything, and the call
// ends by its limit.
TEST_F(CallTest, ALineThatLosesEverySignalEndsTheCall) {
    struct Case {
        const char* name;
        unsigned before;  // the modem inputs until the dial is out; none after it
        const char* limit;
        const char* reason;
    } cases[] = {
        {"signals, then none", host::kDsr | host::kCts, "0",
         "teletick: the line to the modem was lost"},
        {"never a signal", 0, "1", "teletick: no reply on the line within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                auto state = std::make_shared<teletick_test::FakeLineScript>();
                state->SetInputs(c.before);
                os2::SetLineOpenerForTesting([state](int, std::string*) {
                    return std::make_unique<teletick_test::FakeLine>(state);
                });
                std::thread([state] {
                    for (;;) {
                        if (state->written().find("ATD") != std::string::npos) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    state->SetInputs(0);
                }).detach();
                Settings settings;
                settings.setClock = false;
                settings.timeoutSetting = c.limit;
                std::exit(RunCall(settings));
            },
            testing::ExitedWithCode(2), c.reason);
    }
}

// A European line's second begins as the CR after its marker ends: the clock is set when the
// byte after the marker comes, and a line cut off after its marker sets nothing.
TEST_F(CallTest, AEuropeanLineIsSetWhenTheByteAfterItsMarkerComes) {
    const std::string before =
        "2027-07-07 14:30:14 MESZ 32718810310320270707123061593+3+000201SIMULATED LINE#";
    const std::string line =
        "2027-07-07 14:30:15 MESZ 32718810310320270707123061593+3+000202TELETICK SIM  #";
    for (bool lineEnds : {true, false}) {
        SCOPED_TRACE(lineEnds ? "the CR comes" : "the line is cut");
        EXPECT_EXIT(
            {
                teletick_test::ResetClock();
                auto state = std::make_shared<teletick_test::FakeLineScript>();
                os2::SetLineOpenerForTesting([state](int, std::string*) {
                    return std::make_unique<teletick_test::FakeLine>(state);
                });
                std::atomic<double> crSent{0};
                std::thread([state, before, line, lineEnds, &crSent] {
                    while (state->written().find("ATD") == std::string::npos)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    state->Inject("\r\nCONNECT 1200\r\n" + before + "\r\n" + line);
                    while (state->waiting() > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (!lineEnds) return;
                    // The CR comes late, as a slow line's would: the set waits for it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    timespec now{};
                    clock_gettime(CLOCK_REALTIME, &now);
                    crSent = static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
                    state->Inject("\r\n");
                }).detach();
                Settings settings;
                settings.zoneHours = 0;
                settings.useDst = false;
                int code = RunCall(settings);
                std::optional<teletick_test::ClockSet> set =
                    teletick_test::ReadClockSet(teletick_test::ClockFile());
                if (code != 0) std::exit(code);
                if (!set || set->at < crSent) {
                    std::fprintf(stderr, "set at %.6f, the CR sent at %.6f\n", set ? set->at : 0.0,
                                 crSent.load());
                    std::exit(9);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(lineEnds ? 0 : 1),
            lineEnds ? "" : "TimeCode::Decode : the line's end did not follow its on-time marker");
    }
}
#endif

}  // namespace
