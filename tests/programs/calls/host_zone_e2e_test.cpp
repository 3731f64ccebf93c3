// Whole calls of both programs on a host whose own zone is not the program's: TZ unset, the
// host's /etc/localtime a zone file bound over it in a mount namespace of the call's own. The
// program works in its default EST5EDT; the clock it sets must still be right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/call_harness.h"
#include "tests/common/child.h"
#include "tests/common/clock_set.h"

using namespace std::chrono_literals;

namespace {

// The zone file bound over /etc/localtime, TZ unset, then the program.
constexpr const char kInZone[] = "mount --bind \"$0\" /etc/localtime && unset TZ && exec \"$@\"";

bool CanBindZones() {
    return std::system(
               "unshare -m sh -c 'mount --bind /etc/localtime /etc/localtime' "
               ">/dev/null 2>&1") == 0;
}

class HostZoneCallTest : public testing::TestWithParam<const char*> {
  protected:
    // The service's time a fixed winter day, so that the case does not hang on the day it runs.
    static double Offset() {
        std::tm day{};
        day.tm_year = 127;  // 2027-01-15 12:00:00 UTC
        day.tm_mday = 15;
        day.tm_hour = 12;
        return static_cast<double>(timegm(&day) - std::time(nullptr)) + 0.5;
    }
    int RunInZone(const char* zone, const std::vector<std::string>& args, double offset,
                  std::string* out) {
        std::vector<std::string> command = {"-m",
                                            "sh",
                                            "-c",
                                            kInZone,
                                            std::string("/usr/share/zoneinfo/") + zone,
                                            call_test::ProgramPath(GetParam())};
        command.insert(command.end(), args.begin(), args.end());
        call_test::PtyChild child(
            "/usr/bin/unshare", command,
            {{"TELETICK_CLOCK", clock},
             {"TELETICK_COM1",
              "sim:dialtime=1,offset=" + std::to_string(offset) + ",trace=" + trace}},
            dir.File("stderr"));
        EXPECT_TRUE(child.Started());
        int code = child.Finish(90s);
        *out = child.Output();
        return code;
    }
    std::string Err() const { return call_test::ReadFile(dir.File("stderr")); }

    call_test::TempDir dir;
    std::string clock = dir.File("clock");
    std::string trace = dir.File("trace");
};

// Each zone's own settings by hand: Mountain time is the programs' default (7, daylight
// saving), Berlin one hour east, UTC none. Each set clock is the service's time.
TEST_P(HostZoneCallTest, TheClockIsSetRightInTheHostsZone) {
    if (!CanBindZones()) GTEST_SKIP() << "needs a mount namespace (root)";
    struct Case {
        const char* zone;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"America/Denver", {}},
        {"Europe/Berlin", {"-T-1"}},
        {"Etc/UTC", {"-T0", "-DN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        std::remove(clock.c_str());
        std::remove(trace.c_str());
        std::string out;
        double offset = Offset();
        EXPECT_EQ(RunInZone(c.zone, c.args, offset, &out), 0) << Err() << out;
        // Hours tell a wrong zone: the set clock holds the second its marker named.
        std::optional<teletick_test::ClockSet> set = teletick_test::ReadClockSet(clock);
        ASSERT_TRUE(set) << out;
        teletick_test::MarkerMatch match = teletick_test::MatchMarker(
            teletick_test::SentMarkers(teletick_test::ReadTrace(trace)), *set, offset);
        EXPECT_TRUE(match.found);
        EXPECT_NEAR(match.error, 0, 1e-5) << "set " << set->offset << out;
    }
}

// Runs by hand on a terminal and runs with standard input ended (as under the timer) alike:
// settings an hour or more from the host's zone stop before the line is opened, with one line
// that names both zones and -Z and the set-up refusal's status (unattended, a row of the
// outcomes table); a trial run, and a difference
// under an hour, are told and go on. -Z, and the usage text, say nothing. The computer's clock
// is right, on a winter day.
TEST_P(HostZoneCallTest, ARunInAnotherZoneStopsBeforeItDials) {
    struct Case {
        const char* tz;
        std::vector<std::string> args;
        bool terminal;
        int code;
        bool opened;        // the line was opened (it cannot be had)
        const char* first;  // the first line of standard error begins so; nullptr: no zone line
    };
    const Case cases[] = {
        {"Europe/Berlin",
         {},
         true,
         4,
         false,
         "teletick: the settings' zone, -T7 -Dy, is UTC-07:00 today, but this computer's zone, "
         "TZ=Europe/Berlin, is UTC+01:00 (CET): the clock would be set 8 hours behind, so "
         "nothing is dialled; -Z takes the computer's zone"},
        {"Europe/Berlin",
         {"-T7", "--"},
         true,
         1,
         true,
         "teletick: warning: the settings' zone, -T7 -Dy, is UTC-07:00 today"},
        {"Europe/Berlin", {"-Z"}, true, 1, true, nullptr},
        {"Europe/Berlin", {"-T-1"}, false, 1, true, nullptr},
        {"Europe/Berlin", {"-?"}, true, 1, false, nullptr},
        {"Asia/Kolkata",
         {"-T-5", "-Dn"},
         false,
         1,
         true,
         "teletick: warning: the settings' zone, -T-5 -Dn, is UTC+05:00 today, but this "
         "computer's zone, TZ=Asia/Kolkata, is UTC+05:30 (IST): the clock would be set 30 "
         "minutes behind; -Z takes the computer's zone"},
    };
    for (const Case& c : cases) {
        std::string shown = c.tz;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown + (c.terminal ? " on a terminal" : " without a console"));
        const std::string right = std::to_string(Offset());
        call_test::WriteFile(clock, right);
        const std::map<std::string, std::string> env = {
            {"TZ", c.tz}, {"TELETICK_CLOCK", clock}, {"TELETICK_COM1", "/nonexistent/line"}};
        int code = -1;
        if (c.terminal) {
            call_test::PtyChild child(call_test::ProgramPath(GetParam()), c.args, env,
                                      dir.File("stderr"));
            ASSERT_TRUE(child.Started());
            code = child.Finish(60s);
        } else {
            teletick_test::ExecImage image(call_test::ProgramPath(GetParam()), c.args, env);
            teletick_test::ChildIo io;
            io.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            io.err =
                open(dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            pid_t pid = teletick_test::Spawn(image, io);
            close(io.in);
            close(io.err);
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_TRUE(
                teletick_test::WaitOrKill(pid, std::chrono::steady_clock::now() + 60s, &status));
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::string err = Err();
        EXPECT_EQ(code, c.code) << err;
        EXPECT_EQ(err.find("/nonexistent/line") != std::string::npos, c.opened) << err;
        std::size_t zoneLines = 0;
        for (std::size_t at = err.find("the settings' zone"); at != std::string::npos;
             at = err.find("the settings' zone", at + 1))
            ++zoneLines;
        EXPECT_EQ(zoneLines, c.first ? 1u : 0u) << err;
        if (c.first) {
            EXPECT_EQ(err.rfind(c.first, 0), 0u) << err;
        }
        EXPECT_EQ(call_test::ReadFile(clock), right) << "nothing set";
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HostZoneCallTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
