// Whole calls of both built programs against the European far end, by hand on a terminal of
// their own and unattended, in UTC, Europe/Berlin and America/Denver: the file clock set to
// the second the captured line named, as its CR ended, the report in the zone's local time,
// and one call through telsim.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/call_harness.h"
#include "tests/common/child_runner.h"
#include "tests/common/clock_set.h"

using namespace std::chrono_literals;
using call_test::ReadTrace;
using call_test::TraceEvent;
using teletick_test::MarkerMatch;
using teletick_test::SentMarker;
namespace fs = std::filesystem;

namespace {

struct Case {
    const char* program;
    bool byHand;  // on a terminal of its own; else standard input ended
    const char* zone;
    bool telsim;  // the line a pseudo-terminal that telsim serves
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.program << (c.byHand ? " by hand in " : " unattended in ") << c.zone
        << (c.telsim ? " through telsim" : "");
}

std::string Name(const testing::TestParamInfo<Case>& info) {
    std::string zone = info.param.zone;
    for (char& c : zone)
        if (c == '/') c = '_';
    return std::string(info.param.program) + (info.param.byHand ? "_by_hand_" : "_unattended_") +
           zone + (info.param.telsim ? "_telsim" : "");
}

// The report's time text of a second in a zone, as the program formats it.
std::string LocalText(long long second, const char* zone) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    std::time_t t = static_cast<std::time_t>(second);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a %m-%d-%Y  %I:%M:%S %p", &local);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return text;
}

// The screen as the program wrote it: the terminal turns each "\n" into "\r\n".
std::string Screen(std::string out) {
    for (auto at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
        out.erase(at, 1);
    return out;
}

class EuropeanCallTest : public testing::TestWithParam<Case> {
  protected:
    call_test::TempDir dir;
    std::string clock = dir.File("clock");
    std::string trace = dir.File("trace");
};

TEST_P(EuropeanCallTest, SetsTheNamedSecondAsTheCrEnds) {
    const Case& c = GetParam();
    const double offset = -3.4;
    const std::vector<std::string> options = {"service=european", "dialtime=0",
                                              "offset=" + std::to_string(offset), "trace=" + trace};
    std::unique_ptr<call_test::Telsim> telsim;
    std::string line = "sim:";
    for (std::size_t i = 0; i < options.size(); ++i) line += (i ? "," : "") + options[i];
    if (c.telsim) {
        telsim = std::make_unique<call_test::Telsim>(options);
        ASSERT_FALSE(telsim->Device().empty());
        line = telsim->Device();
    }
    const std::map<std::string, std::string> env = {
        {"TELETICK_CLOCK", clock}, {"TZ", c.zone}, {"TELETICK_COM1", line}};
    const std::string program = call_test::ProgramPath(c.program);
    int code = -1;
    std::string out, err;
    if (c.byHand) {
        call_test::PtyChild child(program, {"-Z"}, env, dir.File("stderr"));
        ASSERT_TRUE(child.Started());
        code = child.Finish(90s);
        out = Screen(child.Output());
        err = call_test::ReadFile(dir.File("stderr"));
    } else {
        teletick_test::ChildRunner child(
            program, {"-Z"}, env, dir.File("out"), dir.File("err"),
            teletick_test::ChildConsole{teletick_test::ChildConsole::kNull});
        ASSERT_GT(child.Pid(), 0);
        const teletick_test::Ending ending = child.Wait(90s);
        code = ending.ended ? ending.exitCode : -1;
        out = child.Out();
        err = child.Err();
    }
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(err, "");

    // The clock holds the second the captured line named.
    std::optional<teletick_test::ClockSet> set = teletick_test::ReadClockSet(clock);
    ASSERT_TRUE(set) << "no clock was set";
    const std::vector<TraceEvent> events = ReadTrace(trace);
    const std::vector<SentMarker> markers = teletick_test::SentMarkers(events);
    const MarkerMatch match = teletick_test::MatchMarker(markers, *set, offset);
    ASSERT_TRUE(match.found);
    EXPECT_NEAR(match.error, 0, 1e-5) << "set " << set->offset << " at " << set->at;
    EXPECT_EQ(match.index, teletick_test::CapturedLineMarker(markers)) << "not the captured line";
    EXPECT_EQ(markers[match.index].marker, '#');

    // Set once the CR after the marker had come: the second begins as it ends.
    double crArrived = 0;
    std::string sent;  // what the far end sent up to the captured line's marker
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i].event == "tx")
            sent += static_cast<char>(std::stoi(events[i].value, nullptr, 16));
        if (events[i].event == "tx" && events[i].time == markers[match.index].at &&
            (events[i].value == "23" || events[i].value == "2A")) {
            for (std::size_t j = i + 1; j < events.size(); ++j) {
                if (events[j].event == "tx") {
                    EXPECT_EQ(events[j].value, "0D");
                    crArrived = events[j].time;
                    break;
                }
            }
            break;
        }
    }
    ASSERT_GT(crArrived, 0) << "no CR after the captured line's marker";
    EXPECT_GE(set->at, crArrived - 1e-3) << "set before the second began";

    if (c.byHand) {
        EXPECT_NE(out.find("\nSystem clock has        been set to          " +
                           LocalText(match.second, c.zone)),
                  std::string::npos)
            << out;
    } else {
        EXPECT_NE(out.find("teletick: set the clock file " + clock + ": step "), std::string::npos)
            << out;
        // The delay the centre allowed for, columns 60 to 62 of the captured line.
        ASSERT_GE(sent.size(), 78u);
        const int delayMs = std::atoi(sent.substr(sent.size() - 19, 3).c_str());
        EXPECT_NE(out.find(", line delay " + std::to_string(delayMs) + ".0 ms"), std::string::npos)
            << out;
    }
}

INSTANTIATE_TEST_SUITE_P(BothProgramsAndZones, EuropeanCallTest,
                         testing::Values(Case{"dos", true, "UTC", false},
                                         Case{"dos", false, "Europe/Berlin", false},
                                         Case{"dos", true, "America/Denver", false},
                                         Case{"os2", false, "UTC", false},
                                         Case{"os2", true, "Europe/Berlin", false},
                                         Case{"os2", false, "America/Denver", false},
                                         Case{"os2", true, "Europe/Berlin", true}),
                         Name);

}  // namespace
