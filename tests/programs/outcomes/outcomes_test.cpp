// How a run ends, failure by failure: the exit status that the timer's service reads (it
// retries 2, never 4), the last line of standard error, which is what the journal shows, and
// whether anything was dialled. Each row is one unattended run (standard input at its end) of
// each program, always without the privilege to set the clock (setpriv, whoever runs the
// test) and with the kernel's clock played by a preloaded shim, never the machine's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "teletick/program/exit_status.h"
#include "teletick/program/version.h"
#include "tests/common/child_runner.h"
#include "tests/common/files.h"
#include "tests/common/pty.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"

namespace {

using namespace std::chrono_literals;
using teletick_test::ReadFile;

// The kernel as the shim plays it: kept synchronised by a time daemon, or left alone.
enum class Kernel { kFree, kSynchronised };

constexpr bool kDialled = true;
constexpr bool kNotDialled = false;

// One row. In com, env, args and last: $DIR is the run's own folder; $SIM the simulated line
// with its trace there; $PTY a pseudo-terminal with nothing behind it, and $LOCKED the same
// with its lock file held by a live process ($PID, the test), $LOCK being that file.
struct Outcome {
    const char* kind;
    std::string com;                         // TELETICK_COM1
    std::map<std::string, std::string> env;  // over the defaults: a file clock, TZ=EST5EDT
    std::vector<std::string> args;           // empty: -Z, the zone of TZ
    Kernel kernel;
    int status;
    std::string last;  // standard error's last line, empty when it has none
    bool dialled;
};

const std::string kDaemonKeepsClock =
    "teletick: a time daemon keeps the computer's clock synchronised, and a step would undo its "
    "work: hand the time to the daemon with TELETICK_CLOCK=sock:PATH or TELETICK_CLOCK=shm:N, or "
    "set TELETICK_STEP=1 to step the clock anyway";
const std::string kNoPrivilege =
    "teletick: setting the computer's clock needs the privilege to do so (CAP_SYS_TIME)";

const Outcome kOutcomes[] = {
    {"missing device",
     "$DIR/ttyS9",
     {},
     {},
     Kernel::kFree,
     1,
     "teletick: TELETICK_COM1=$DIR/ttyS9: No such file or directory",
     kNotDialled},
    {"held lock",
     "$LOCKED",
     {},
     {},
     Kernel::kFree,
     1,
     "teletick: TELETICK_COM1=$PTY: $PTY is in use: the lock $LOCK is held by process $PID",
     kNotDialled},
    {"silent line",
     "$PTY",
     {{"TELETICK_TIMEOUT", "1"}},
     {},
     Kernel::kFree,
     2,
     "teletick: no reply on the line within 1 s (TELETICK_TIMEOUT): nothing came back after the "
     "dial command; is a modem there?",
     kDialled},
    {"busy", "$SIM,answer=busy", {}, {}, Kernel::kFree, 2, "teletick: the line was busy", kDialled},
    {"no privilege",
     "$SIM",
     {{"TELETICK_CLOCK", ""}},
     {},
     Kernel::kFree,
     kExitSetupRefused,
     kNoPrivilege,
     kNotDialled},
    {"daemon keeps the clock",
     "$SIM",
     {{"TELETICK_CLOCK", ""}},
     {},
     Kernel::kSynchronised,
     kExitSetupRefused,
     kDaemonKeepsClock,
     kNotDialled},
    {"step asked for, no privilege",
     "$SIM",
     {{"TELETICK_CLOCK", ""}, {"TELETICK_STEP", "1"}},
     {},
     Kernel::kSynchronised,
     kExitSetupRefused,
     kNoPrivilege,
     kNotDialled},
    {"trial run, daemon, no privilege",
     "$SIM",
     {{"TELETICK_CLOCK", ""}},
     {"--", "-Z"},
     Kernel::kSynchronised,
     0,
     "",
     kDialled},
    // A file clock needs no privilege, and no daemon's leave: its refusal comes at the setting.
    {"refused setting",
     "$SIM",
     {{"TELETICK_CLOCK", "$DIR/none/clock"}},
     {},
     Kernel::kSynchronised,
     1,
     "teletick: TELETICK_CLOCK=$DIR/none/clock: cannot write clock file $DIR/none/clock: No such "
     "file or directory",
     kDialled},
};

std::string Replaced(std::string text, const std::map<std::string, std::string>& names) {
    for (const auto& [name, value] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

std::string LastLine(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

// What a row's run stands on: its folder, a pseudo-terminal, and the shim in its environment.
class RowRun {
  public:
    explicit RowRun(bool dialled) {
        names_ = {{"$DIR", dir_.File("")}, {"$PTY", line_.slavePath()}};
        // A run that should dial nothing meets a far end that answers after a minute, which a
        // run that went on to dial outlasts many times over.
        names_["$SIM"] = "sim:trace=" + dir_.File("trace") + ",dialtime=" + (dialled ? "0" : "60");
        std::string lockName = line_.slavePath().substr(std::strlen("/dev/"));
        for (char& c : lockName)
            if (c == '/') c = '_';
        names_["$LOCK"] = dir_.File("LCK.." + lockName);
        names_["$PID"] = std::to_string(getpid());
        // "$DIR/x" reads as the folder and x.
        if (names_["$DIR"].back() == '/') names_["$DIR"].pop_back();
    }

    std::string Expand(const std::string& text) const { return Replaced(text, names_); }

    // Runs program unattended, without the clock privilege, the kernel played by the shim.
    teletick_test::Ending Start(const std::string& program, const Outcome& row) {
        if (row.com == "$LOCKED") {
            char id[16];
            std::snprintf(id, sizeof id, "%10d\n", static_cast<int>(getpid()));
            teletick_test::WriteFile(Expand("$LOCK"), id);
        }
        std::map<std::string, std::string> env = {
            {"TELETICK_CLOCK", Expand("$DIR/clock")},
            {"TZ", "EST5EDT"},
            {"TELETICK_LOCKDIR", Expand("$DIR")},
            {"TELETICK_PC_CHECK", "1"},
            {"TELETICK_COM1", Expand(row.com == "$LOCKED" ? "$PTY" : row.com)},
            {"LD_PRELOAD", OUTCOMES_KERNEL_SHIM},
            {"OUTCOMES_KERNEL", row.kernel == Kernel::kSynchronised ? "synchronised" : "free"},
            // The shim comes before the sanitizer's runtime, which then only has to be told.
            {"ASAN_OPTIONS", AsanOptions()},
        };
        for (const auto& [name, value] : row.env) env[name] = Expand(value);
        std::vector<std::string> args = {"--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
                                         program};
        if (row.args.empty()) {
            args.push_back("-Z");
        } else {
            args.insert(args.end(), row.args.begin(), row.args.end());
        }
        runner_.emplace("/usr/bin/setpriv", args, env, dir_.File("out"), dir_.File("err"),
                        teletick_test::ChildConsole{teletick_test::ChildConsole::kNull});
        return runner_->Wait(120s);
    }

    std::string Err() const { return runner_->Err(); }
    std::string Out() const { return runner_->Out(); }
    std::chrono::milliseconds Took() const { return runner_->Took(); }

    // Whether the line heard a dial command: the far end's trace, or what reached the
    // pseudo-terminal; a line that is not there heard nothing.
    bool Dialled(const Outcome& row) {
        if (row.com.rfind("$SIM", 0) == 0) {
            return teletick_test::TraceBytes(teletick_test::ReadTrace(dir_.File("trace")), "rx")
                       .find("ATD") != std::string::npos;
        }
        if (row.com == "$PTY" || row.com == "$LOCKED")
            return line_.Read(4096, 200ms).find("ATD") != std::string::npos;
        return false;
    }

  private:
    static std::string AsanOptions() {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = given != nullptr ? given : "";
        return options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
    }

    teletick_test::TempDir dir_;
    Pty line_;
    std::map<std::string, std::string> names_;
    std::optional<teletick_test::ChildRunner> runner_;
};

class OutcomeTest : public testing::TestWithParam<const char*> {
  protected:
    std::string Program() const { return teletick_test::ProgramPath(GetParam()); }
};

TEST_P(OutcomeTest, EachFailureEndsWithItsStatusAndItsCauseLast) {
    for (const Outcome& row : kOutcomes) {
        SCOPED_TRACE(row.kind);
        RowRun run(row.dialled);
        teletick_test::Ending e = run.Start(Program(), row);
        ASSERT_TRUE(e.ended) << "the run went on";
        EXPECT_EQ(e.exitCode, row.status) << run.Err();
        EXPECT_EQ(LastLine(run.Err()), run.Expand(row.last)) << run.Err();
        EXPECT_EQ(run.Dialled(row), row.dialled) << run.Out();
        if (!row.dialled) {
            EXPECT_LT(run.Took(), 20s);
        }
    }
}

// A datagram socket bound at path, as a time daemon's refclock SOCK makes it; samples wait in it.
class DaemonSocket {
  public:
    explicit DaemonSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~DaemonSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool Bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

// Unattended, the journal's closing line starts a line of its own, after the further lines a
// time daemon is handed too (the last of them ends on its marker).
TEST_P(OutcomeTest, TheClosingLineStartsALineOfItsOwn) {
    RowRun run(kDialled);
    DaemonSocket daemon(run.Expand("$DIR/sock"));
    ASSERT_TRUE(daemon.Bound());
    const Outcome row = {"a daemon's samples",
                         "$SIM",
                         {{"TELETICK_CLOCK", "sock:$DIR/sock"}, {"TELETICK_SAMPLES", "2"}},
                         {},
                         Kernel::kFree,
                         0,
                         "",
                         kDialled};
    teletick_test::Ending e = run.Start(Program(), row);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.exitCode, 0) << run.Err();
    const std::string out = run.Out();
    const std::size_t at = out.find("teletick: handed the time daemon a sample");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out.substr(at > 60 ? at - 60 : 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, OutcomeTest, testing::Values("dos", "os2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

namespace {

// --help and --version of all three programs: status 0, the answer on standard output, and no
// line opened, also where a run would be refused (the real clock beside a time daemon, no
// privilege). -? keeps its own usage text and status (the program tests hold it to the byte).
TEST(AnswerTest, HelpAndVersionOfEveryProgramOpenNoLine) {
    const std::vector<std::string> common = {
        "TELETICK_COM",     "TELETICK_CLOCK",    "TELETICK_SAMPLES",
        "TELETICK_STEP",    "TELETICK_TIMEOUT",  "TELETICK_NUMBERS",
        "TELETICK_LOCKDIR", "TELETICK_REALTIME", "TZ"};
    const std::vector<std::string> machine = {"TELETICK_UART", "TELETICK_FOSSIL",
                                              "TELETICK_PC_CHECK", "TELETICK_PC_TRACE",
                                              "TELETICK_PC_REALTIME"};
    const std::string version = kTeletickVersion;
    struct Answer {
        std::string program;  // under the build folder
        std::vector<std::string> args;
        std::string starts;  // the first line, whole
        std::string ends;    // the last line, whole
        bool machine;        // names the emulated PC's settings too
    } answers[] = {
        {"os2/teletick",
         {"--help"},
         "Usage: teletick [-Pn] [-Nnumber] [-Lpath] [-Tn] [-Dy|-Dn] [-Z] [--] [-?]",
         "See teletick(1).",
         false},
        {"os2/teletick",
         {"-p2", "--help", "-p1"},
         "Usage: teletick [-Pn] [-Nnumber] [-Lpath] [-Tn] [-Dy|-Dn] [-Z] [--] [-?]",
         "See teletick(1).",
         false},
        {"dos/teletick",
         {"--help"},
         "Usage: teletick-dos [-Pn] [-Nnumber] [-Lpath] [-Tn] [-Dy|-Dn] [-Z] [--] [-?]",
         "See teletick(1).",
         true},
        {"os2/teletick",
         {"--version"},
         "teletick " + version + " (the OS/2 program)",
         "teletick " + version + " (the OS/2 program)",
         false},
        {"dos/teletick",
         {"--version"},
         "teletick " + version + " (the DOS program)",
         "teletick " + version + " (the DOS program)",
         false},
        {"tools/telsim",
         {"--help"},
         "telsim serves the NIST telephone time service behind a simulated Hayes modem",
         "See telsim(1).",
         false},
        {"tools/telsim",
         {"--version"},
         "telsim " + version + " (the simulated line of teletick)",
         "telsim " + version + " (the simulated line of teletick)",
         false},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.program + " " + a.args[0]);
        RowRun run(kNotDialled);
        const Outcome row = {
            "an answer", "$SIM",     {{"TELETICK_CLOCK", ""}}, a.args, Kernel::kSynchronised, 0,
            "",          kNotDialled};
        teletick_test::Ending e = run.Start(teletick_test::BuiltPath(a.program), row);
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.exitCode, 0) << run.Err();
        EXPECT_EQ(run.Err(), "");
        const std::string out = run.Out();
        EXPECT_EQ(out.substr(0, out.find('\n')), a.starts) << out;
        EXPECT_EQ(LastLine(out), a.ends) << out;
        EXPECT_EQ(out.back(), '\n');
        if (a.args[0] == "--help" && a.program != "tools/telsim") {
            for (const std::string& name : common)
                EXPECT_NE(out.find("  " + name), std::string::npos) << name;
            for (const std::string& name : machine)
                EXPECT_EQ(out.find("  " + name) != std::string::npos, a.machine) << name;
            for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  4  "})
                EXPECT_NE(out.find(status), std::string::npos) << status;
        }
        // A help a terminal shows as it is; the settings file's path is what it is.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const bool path = line.size() >= 4 && line.substr(line.size() - 4) == ".CFG";
            if (!path) {
                EXPECT_LE(line.size(), 80u) << line;
            }
        }
        // Nothing was opened: the far end's trace was never made, telsim made no terminal.
        EXPECT_FALSE(std::filesystem::exists(run.Expand("$DIR/trace")));
        EXPECT_EQ(out.find("/dev/pts/"), std::string::npos) << out;
    }
}

}  // namespace
