// What each failure does, where the pieces meet: a row for each kind of failure and the
// settings it meets (further numbers in TELETICK_NUMBERS or not; a file clock, a time
// daemon's socket, or the computer's clock), saying what the run does: the numbers it
// dialled in order, its exit status, whether the timer's unit starts it again (as the unit
// file says), whether it set anything, and the last line of standard error, which is what the
// journal shows. Each row is one unattended run of each program, in a folder of its own,
// without the privilege to set the clock and with the kernel's clock played by a shim; the
// rows of a kind run at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "teletick/program/exit_status.h"
#include "teletick/program/version.h"
#include "tests/common/files.h"
#include "tests/common/trace.h"
#include "tests/programs/outcomes/row_run.h"
#include "tests/programs/outcomes/unit_retries.h"

namespace {

using namespace std::chrono_literals;
using outcomes::Clock;
using outcomes::Failure;
using outcomes::Kernel;
using outcomes::LastLine;
using outcomes::Line;
using outcomes::RowResult;
using outcomes::RowRun;
using teletick_test::ReadFile;
using teletick_test::WriteFile;
namespace fs = std::filesystem;

// A call's script: lines of the service's time code, each closed by '#', a second apart from
// 2026-12-26 12:00:10 UTC; the far end hangs up after the last.
std::string Script(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "61400 26-12-26 12:00:%02d 00 0 +.0 045.0 UTC(NIST) #",
                      10 + i);
        text += std::string(line) + "\n";
    }
    return text;
}

std::string Scripted(const RowRun& run, int lines) {
    WriteFile(run.File("script"), Script(lines));
    return "";
}

// The count of text in err.
std::size_t Count(const std::string& err, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
    return n;
}

// 2027-01-15 12:00 UTC, a winter day, as a file clock's offset from the host's clock.
std::string WinterDay() {
    std::tm day{};
    day.tm_year = 127;
    day.tm_mday = 15;
    day.tm_hour = 12;
    return std::to_string(static_cast<double>(timegm(&day) - std::time(nullptr)) + 0.5);
}

const std::string kDaemonKeepsClock =
    "teletick: a time daemon keeps the computer's clock synchronised, and a step would undo its "
    "work: hand the time to the daemon with TELETICK_CLOCK=sock:PATH or TELETICK_CLOCK=shm:N, or "
    "set TELETICK_STEP=1 to step the clock anyway";
const std::string kNoPrivilege =
    "teletick: setting the computer's clock needs the privilege to do so (CAP_SYS_TIME)";
const std::string kSemicolon = " holds a ';', after which the modem takes the rest as commands ";
const std::string kPlanted =
    "the symbolic link $DIR/sticky/clock belongs to another user in a folder anyone may write to "
    "($DIR/sticky): it is not followed";

// How each kind is made. A run that should dial nothing meets a far end that answers after a
// minute, which a run that went on to dial outlasts many times over.
const Failure kFailures[] = {
    {"busy", Line::kSim, "answer=busy,dialtime=0", {}, {}, Kernel::kFree, "BUSY"},
    {"no answer", Line::kSim, "answer=noanswer,dialtime=0", {}, {}, Kernel::kFree, "NO ANSWER"},
    {"hung up before the time code",
     Line::kSim,
     "echoes=1000,hangup=2,dialtime=0",
     {},
     {},
     Kernel::kFree,
     "NO CARRIER"},
    {"time limit", Line::kSim, "answer=noanswer,dialtime=60", {}, {}, Kernel::kFree, "", 1},
    {"silent line", Line::kSilent, "", {}, {}, Kernel::kFree, "", 1},
    // A limit that only a run that missed its lost line reaches.
    {"lost line, a serial server that drops", Line::kServer, "", {{"TELETICK_TIMEOUT", "20"}}},
    {"lost line, a device whose master closed", Line::kDevice, "", {{"TELETICK_TIMEOUT", "20"}}},
    {"missing device", Line::kMissing},
    {"held lock", Line::kLocked},
    {"no privilege", Line::kSim, "dialtime=60"},
    {"daemon keeps the clock", Line::kSim, "dialtime=60", {}, {}, Kernel::kSynchronised},
    {"step asked for, no privilege",
     Line::kSim,
     "dialtime=60",
     {{"TELETICK_STEP", "1"}},
     {},
     Kernel::kSynchronised},
    {"trial run beside a daemon, no privilege",
     Line::kSim,
     "dialtime=0",
     {},
     {"-L$DIR/log", "-N555-0101", "--", "-Z"},
     Kernel::kSynchronised},
    // The settings' default zone, -T7 -Dy, on a host in Berlin on a winter day: 8 hours off.
    {"zone an hour or more off",
     Line::kSim,
     "dialtime=60",
     {{"TZ", "Europe/Berlin"}},
     {"-L$DIR/log", "-N555-0101"},
     Kernel::kFree,
     "",
     0,
     [](const RowRun& run) {
         WriteFile(run.File("clock"), WinterDay());
         return std::string();
     },
     [](const RowRun&, const RowResult& r) {
         EXPECT_EQ(Count(r.err, "the settings' zone"), 1u) << r.err;
         EXPECT_EQ(r.err.rfind("teletick: the settings' zone, -T7 -Dy, is UTC-07:00", 0), 0u)
             << r.err;
     }},
    // A daemon's samples are universal time, but the settings' zone still makes the time a
    // run sets: the check holds for them too. A zone without summer time says the same every
    // day of the year.
    {"zone an hour or more off, a zone without summer time",
     Line::kSim,
     "dialtime=60",
     {{"TZ", "Asia/Tokyo"}},
     {"-L$DIR/log", "-N555-0101", "-T7", "-Dn"}},
    {"a number that cannot make a call",
     Line::kSim,
     "dialtime=60",
     {},
     {"-L$DIR/log", "-N5;H0Z", "-Z"}},
    {"a further number that cannot make a call",
     Line::kSim,
     "dialtime=60",
     {{"TELETICK_NUMBERS", "555-0102 5;H0Z"}}},
    // A folder's place taken by a file: the setting is refused after the call. A file clock
    // needs no privilege and no daemon's leave, so the call is made beside a daemon too.
    {"clock file that cannot be written",
     Line::kSim,
     "script=$DIR/script",
     {{"TELETICK_CLOCK", "$DIR/plain/clock"}},
     {},
     Kernel::kSynchronised,
     "",
     0,
     [](const RowRun& run) {
         WriteFile(run.File("plain"), "");
         return Scripted(run, 2);
     },
     [](const RowRun&, const RowResult& r) {
         // The DOS program sets the date, then the time: one refusal, told once before the
         // program's message and once more as the failed run's last line.
         const std::size_t first = r.err.find("teletick: TELETICK_CLOCK");
         const std::size_t last = r.err.rfind("teletick: TELETICK_CLOCK");
         EXPECT_EQ(r.err.find("teletick: TELETICK_CLOCK", first + 1), last) << r.err;
         const std::size_t program =
             r.err.find("TimeStamp::SetSystemClock : the system clock could not be set \n");
         EXPECT_LT(first, program) << r.err;
         EXPECT_LT(program, last) << r.err;
     }},
    // Another user's link in a sticky folder anyone may write to, whatever the host's
    // fs.protected_symlinks; giving the link away needs the privilege to do so.
    {"clock file through another user's link",
     Line::kSim,
     "dialtime=60",
     {{"TELETICK_CLOCK", "$DIR/sticky/clock"}},
     {},
     Kernel::kFree,
     "",
     0,
     [](const RowRun& run) {
         const std::string sticky = run.File("sticky");
         fs::create_directory(sticky);
         WriteFile(run.File("kept"), "kept\n");
         constexpr uid_t kNobody = 65534;
         if (chmod(sticky.c_str(), 01777) != 0 ||
             symlink("../kept", (sticky + "/clock").c_str()) != 0 ||
             lchown((sticky + "/clock").c_str(), kNobody, kNobody) != 0)
             return std::string("no privilege to give a link to another user");
         return std::string();
     },
     [](const RowRun& run, const RowResult&) {
         EXPECT_EQ(ReadFile(run.File("kept")), "kept\n");
         EXPECT_TRUE(fs::is_symlink(run.File("sticky/clock")));
     }},
    {"a daemon that takes no sample",
     Line::kSim,
     "script=$DIR/script",
     {{"TELETICK_SAMPLES", "2"}},
     {},
     Kernel::kFree,
     "",
     0,
     [](const RowRun& run) {
         if (!const_cast<RowRun&>(run).FillDaemon()) return std::string("cannot fill the socket");
         return Scripted(run, 3);
     }},
    // The service's echo measurement fails: it never sends '#', and the line captured after
    // the eleventh '*' sets a clock file, but gives a daemon no sample.
    {"a service that never calibrates",
     Line::kSim,
     "echoes=99,hangup=15,dialtime=0",
     {{"TELETICK_SAMPLES", "2"}}},
    {"a call that gets its time code",
     Line::kSim,
     "script=$DIR/script",
     {{"TELETICK_SAMPLES", "2"}},
     {},
     Kernel::kFree,
     "",
     0,
     [](const RowRun& run) { return Scripted(run, 3); },
     [](const RowRun& run, const RowResult& r) {
         // Unattended, the journal's closing line starts a line of its own, after the further
         // lines a time daemon is handed too (the last of them ends on its marker).
         const std::string closing = run.ClockKind() == Clock::kDaemon
                                         ? "teletick: handed the time daemon a sample"
                                         : "teletick: set the clock file " + run.File("clock");
         const std::size_t at = r.out.find(closing);
         ASSERT_NE(at, std::string::npos) << r.out;
         EXPECT_TRUE(at == 0 || r.out[at - 1] == '\n') << r.out.substr(at > 60 ? at - 60 : 0);
     }},
};

const Failure& Kind(const std::string& kind) {
    for (const Failure& f : kFailures)
        if (kind == f.kind) return f;
    ADD_FAILURE() << "no kind " << kind;
    return kFailures[0];
}

// What a run does with one kind of failure and one set of settings.
struct Row {
    bool numbers;
    Clock clock;
    std::vector<std::string> dialled;
    int status;
    bool retried;
    bool sets;
    std::string last;  // of standard error, empty when it has none
    // The lines of standard error before the last, when both programs write the same.
    std::optional<std::vector<std::string>> before = std::vector<std::string>{};
};

struct KindRows {
    const char* kind;
    std::vector<Row> rows;
};

const std::string kBusy = "teletick: the line was busy";
const std::string kNoAnswer = "teletick: nothing answered the call (NO ANSWER)";
const std::string kHungUp = "teletick: the service hung up before its time code";
const std::string kLimit = "teletick: no time code within 1 s (TELETICK_TIMEOUT)";
const std::string kSilent =
    "teletick: no reply on the line within 1 s (TELETICK_TIMEOUT): nothing came back after the "
    "dial command; is a modem there?";
const std::string kLost = "teletick: the line to the modem was lost";
const std::string kNext = "teletick: calling the next number, 555-0102";
const std::string kMissing = "teletick: TELETICK_COM1=$DIR/ttyS9: No such file or directory";
const std::string kHeld =
    "teletick: TELETICK_COM1=$PTY: $PTY is in use: the lock $LOCK is held by process $PID";
const std::string kZone =
    "teletick: the settings' zone, -T7 -Dy, is UTC-07:00 today, but this computer's zone, "
    "TZ=Europe/Berlin, is UTC+01:00 (CET): the clock would be set 8 hours behind, so nothing is "
    "dialled; -Z takes the computer's zone";
const std::string kZoneTokyo =
    "teletick: the settings' zone, -T7 -Dn, is UTC-07:00 today, but this computer's zone, "
    "TZ=Asia/Tokyo, is UTC+09:00 (JST): the clock would be set 16 hours behind, so nothing is "
    "dialled; -Z takes the computer's zone";
const std::string kSemicolonFirst = "CheckSettings : the telephone number -N5;H0Z" + kSemicolon;
const std::string kSemicolonFurther =
    "CheckSettings : the telephone number 5;H0Z in TELETICK_NUMBERS" + kSemicolon;
const std::string kUnwritable =
    "teletick: TELETICK_CLOCK=$DIR/plain/clock: cannot write clock file $DIR/plain/clock: Not a "
    "directory";
const std::string kLinkRefused =
    "teletick: TELETICK_CLOCK=$DIR/sticky/clock: cannot read clock file $DIR/sticky/clock: " +
    kPlanted;
const std::string kTookNone =
    "teletick: no sample reached the time daemon: it took none of the 2 handed to it";
const std::string kUncalibrated =
    "teletick: no sample reached the time daemon: the service sent no calibrated line";

constexpr bool kNumbers = true;  // TELETICK_NUMBERS=555-0102 after -N555-0101
constexpr bool kNoNumbers = false;
constexpr Clock kFileClock = Clock::kFile;
constexpr Clock kDaemonClock = Clock::kDaemon;  // sock:
constexpr Clock kRealClock = Clock::kReal;      // the computer's, as the shim plays it
constexpr bool kRetried = true;                 // the unit starts the run again
constexpr bool kNotRetried = false;
constexpr bool kSets = true;  // the clock file changed, or the daemon took a sample
constexpr bool kNothing = false;
const std::vector<std::string> kNone = {};
const std::vector<std::string> kFirst = {"555-0101"};
const std::vector<std::string> kBoth = {"555-0101", "555-0102"};
const std::optional<std::vector<std::string>> kAny = std::nullopt;  // lines the programs differ in

// Each row: further numbers, the clock → the numbers dialled, the exit status, whether the
// unit retries it, whether it set anything, the last line of standard error, the lines before.
// clang-format off
const KindRows kTable[] = {
    // A failed call: the next number, if any; status 2, retried.
    {"busy",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kBusy},
         {kNumbers,   kFileClock,   kBoth,  2, kRetried, kNothing, kBusy, {{kBusy, kNext}}},
         {kNoNumbers, kDaemonClock, kFirst, 2, kRetried, kNothing, kBusy},
         {kNumbers,   kDaemonClock, kBoth,  2, kRetried, kNothing, kBusy, {{kBusy, kNext}}}}},
    {"no answer",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kNoAnswer},
         {kNumbers,   kFileClock,   kBoth,  2, kRetried, kNothing, kNoAnswer,
          {{kNoAnswer, kNext}}},
         {kNumbers,   kDaemonClock, kBoth,  2, kRetried, kNothing, kNoAnswer,
          {{kNoAnswer, kNext}}}}},
    {"hung up before the time code",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kHungUp},
         {kNumbers,   kFileClock,   kBoth,  2, kRetried, kNothing, kHungUp, {{kHungUp, kNext}}},
         {kNoNumbers, kDaemonClock, kFirst, 2, kRetried, kNothing, kHungUp},
         {kNumbers,   kDaemonClock, kBoth,  2, kRetried, kNothing, kHungUp, {{kHungUp, kNext}}}}},
    {"time limit",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kLimit},
         {kNumbers,   kFileClock,   kBoth,  2, kRetried, kNothing, kLimit, {{kLimit, kNext}}},
         {kNumbers,   kDaemonClock, kBoth,  2, kRetried, kNothing, kLimit, {{kLimit, kNext}}}}},
    {"silent line",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kSilent},
         {kNumbers,   kFileClock,   kBoth,  2, kRetried, kNothing, kSilent, {{kSilent, kNext}}},
         {kNumbers,   kDaemonClock, kBoth,  2, kRetried, kNothing, kSilent, {{kSilent, kNext}}}}},
    // A lost line: nothing more can come on it, so no next number.
    {"lost line, a serial server that drops",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kLost, kAny},
         {kNumbers,   kFileClock,   kFirst, 2, kRetried, kNothing, kLost, kAny},
         {kNumbers,   kDaemonClock, kFirst, 2, kRetried, kNothing, kLost, kAny}}},
    {"lost line, a device whose master closed",
        {{kNoNumbers, kFileClock,   kFirst, 2, kRetried, kNothing, kLost, kAny},
         {kNumbers,   kFileClock,   kFirst, 2, kRetried, kNothing, kLost, kAny},
         {kNumbers,   kDaemonClock, kFirst, 2, kRetried, kNothing, kLost, kAny}}},
    // A line that cannot be had: status 1, before anything is dialled; retried, as the line
    // may be back (or free) later.
    {"missing device",
        {{kNoNumbers, kFileClock,   kNone, 1, kRetried, kNothing, kMissing, kAny},
         {kNumbers,   kDaemonClock, kNone, 1, kRetried, kNothing, kMissing, kAny}}},
    {"held lock",
        {{kNoNumbers, kFileClock,   kNone, 1, kRetried, kNothing, kHeld, kAny},
         {kNumbers,   kDaemonClock, kNone, 1, kRetried, kNothing, kHeld, kAny}}},
    // Refused at the start, which no retry can mend: status 4, nothing dialled, not retried.
    {"no privilege",
        {{kNoNumbers, kRealClock, kNone, 4, kNotRetried, kNothing, kNoPrivilege},
         {kNumbers,   kRealClock, kNone, 4, kNotRetried, kNothing, kNoPrivilege}}},
    {"daemon keeps the clock",
        {{kNoNumbers, kRealClock, kNone, 4, kNotRetried, kNothing, kDaemonKeepsClock},
         {kNumbers,   kRealClock, kNone, 4, kNotRetried, kNothing, kDaemonKeepsClock}}},
    {"step asked for, no privilege",
        {{kNoNumbers, kRealClock, kNone, 4, kNotRetried, kNothing, kNoPrivilege}}},
    {"trial run beside a daemon, no privilege",
        {{kNoNumbers, kRealClock, kFirst, 0, kNotRetried, kNothing, ""}}},
    {"zone an hour or more off",
        {{kNoNumbers, kFileClock, kNone, 4, kNotRetried, kNothing, kZone},
         {kNumbers,   kFileClock, kNone, 4, kNotRetried, kNothing, kZone}}},
    {"zone an hour or more off, a zone without summer time",
        {{kNoNumbers, kDaemonClock, kNone, 4, kNotRetried, kNothing, kZoneTokyo},
         {kNumbers,   kDaemonClock, kNone, 4, kNotRetried, kNothing, kZoneTokyo}}},
    // Settings refused before dialling: status 1.
    {"a number that cannot make a call",
        {{kNoNumbers, kFileClock,   kNone, 1, kRetried, kNothing, kSemicolonFirst},
         {kNumbers,   kDaemonClock, kNone, 1, kRetried, kNothing, kSemicolonFirst}}},
    {"a further number that cannot make a call",
        {{kNumbers,   kFileClock,   kNone, 1, kRetried, kNothing, kSemicolonFurther}}},
    // A setting refused: status 1, and no next number after a call that got its time code.
    {"clock file that cannot be written",
        {{kNoNumbers, kFileClock, kFirst, 1, kRetried, kNothing, kUnwritable, kAny},
         {kNumbers,   kFileClock, kFirst, 1, kRetried, kNothing, kUnwritable, kAny}}},
    {"clock file through another user's link",
        {{kNoNumbers, kFileClock, kNone, 1, kRetried, kNothing, kLinkRefused}}},
    {"a daemon that takes no sample",
        {{kNoNumbers, kDaemonClock, kFirst, 1, kRetried, kNothing, kTookNone, kAny},
         {kNumbers,   kDaemonClock, kFirst, 1, kRetried, kNothing, kTookNone, kAny}}},
    {"a service that never calibrates",
        {{kNoNumbers, kDaemonClock, kFirst, 1, kRetried,    kNothing, kUncalibrated, kAny},
         {kNumbers,   kDaemonClock, kFirst, 1, kRetried,    kNothing, kUncalibrated, kAny},
         {kNoNumbers, kFileClock,   kFirst, 0, kNotRetried, kSets,    ""}}},
    // A call that worked: the numbers after it are left alone.
    {"a call that gets its time code",
        {{kNumbers, kFileClock,   kFirst, 0, kNotRetried, kSets, ""},
         {kNumbers, kDaemonClock, kFirst, 0, kNotRetried, kSets, ""}}},
};
// clang-format on

std::string Shown(const char* kind, const Row& row) {
    return std::string(kind) + (row.numbers ? ", further numbers" : ", no further numbers") +
           (row.clock == Clock::kFile     ? ", a file clock"
            : row.clock == Clock::kDaemon ? ", a daemon clock"
                                          : ", the computer's clock");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every row's columns, and what holds for every row whatever its kind.
void Check(const Row& row, const RowRun& run, const RowResult& r,
           const outcomes::UnitRetries& unit) {
    const Failure& kind = run.Kind();
    ASSERT_TRUE(r.ending.ended) << "the run went on: " << r.err;
    EXPECT_EQ(r.ending.exitCode, row.status) << r.err;
    EXPECT_EQ(unit.Retries(r.ending.exitCode), row.retried) << "status " << r.ending.exitCode;
    EXPECT_EQ(LastLine(r.err), run.Expand(row.last)) << r.err;
    if (row.before) {
        std::vector<std::string> lines = Lines(r.err);
        if (!lines.empty()) lines.pop_back();
        std::vector<std::string> before;
        for (const std::string& line : *row.before) before.push_back(run.Expand(line));
        EXPECT_EQ(lines, before) << r.err;
    }
    EXPECT_EQ(r.dialled, row.dialled) << r.err;
    EXPECT_EQ(r.err.find("teletick: calling the next number") != std::string::npos,
              row.dialled.size() > 1)
        << r.err;
    EXPECT_EQ(r.set, row.sets) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("handed the time daemon a sample") != std::string::npos,
              row.sets && row.clock == Clock::kDaemon)
        << r.out << r.err;
    if (row.status == kExitCallFailed) {
        // No time code, no report.
        EXPECT_EQ(r.out.find("Previous system clock"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    if (row.dialled.empty()) {
        // Found at the start: long before a call could end, and on a line never opened.
        EXPECT_LT(r.took, 20s);
        EXPECT_FALSE(r.lineOpened) << r.trace;
    }
    if (row.status == kExitCallFailed) {
        // The failed call's reason is in the log too, on a line of its own.
        EXPECT_NE(r.log.find("\n" + row.last + "\n"), std::string::npos) << r.log;
    }
    if (!kind.word.empty()) {
        // The end sequence after the far end's last word: a break (on, then off), then DTR
        // dropped.
        const std::vector<teletick_test::TraceEvent> events =
            teletick_test::ReadTrace(run.File("trace"));
        std::size_t i = 0;
        for (std::string seen; i < events.size() && seen.find(kind.word) == std::string::npos;
             ++i) {
            if (events[i].event == "tx")
                seen += static_cast<char>(std::stoi(events[i].value, nullptr, 16));
        }
        const std::pair<const char*, const char*> wanted[] = {
            {"break", "1"}, {"break", "0"}, {"dtr", "0"}};
        std::size_t next = 0;
        for (; i < events.size() && next < 3; ++i) {
            if (events[i].event == wanted[next].first && events[i].value == wanted[next].second)
                ++next;
        }
        EXPECT_EQ(next, 3u) << r.trace;
    }
    if (kind.limit > 0) {
        // Each call waited out its limit, and no more than a loaded host adds.
        EXPECT_GE(r.took, std::chrono::seconds(kind.limit) * row.dialled.size());
        EXPECT_LT(r.took, 60s);
    }
    if (kind.check) kind.check(run, r);
}

struct Param {
    const char* program;
    const char* kind;
};

void PrintTo(const Param& param, std::ostream* os) {
    *os << param.program << ", " << param.kind;
}

class OutcomeTest : public testing::TestWithParam<Param> {};

TEST_P(OutcomeTest, EachRowEndsAsTheTableSays) {
    const outcomes::UnitRetries unit(std::string(TELETICK_TEST_SOURCE_DIR) +
                                     "/systemd/teletick.service.in");
    ASSERT_TRUE(unit.Loaded());
    const Failure& kind = Kind(GetParam().kind);
    std::vector<const Row*> rows;
    std::vector<std::unique_ptr<RowRun>> runs;
    for (const KindRows& group : kTable) {
        if (std::string(group.kind) != kind.kind) continue;
        for (const Row& row : group.rows) {
            rows.push_back(&row);
            runs.push_back(std::make_unique<RowRun>(teletick_test::ProgramPath(GetParam().program),
                                                    kind, row.numbers, row.clock));
        }
    }
    ASSERT_FALSE(rows.empty()) << "a kind with no row";
    for (auto& run : runs) {
        const std::string why = run->Start();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    for (bool running = true; running && std::chrono::steady_clock::now() < deadline;) {
        running = false;
        for (auto& run : runs) {
            run->Play();
            running = running || run->Running();
        }
        std::this_thread::sleep_for(20ms);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(Shown(kind.kind, *rows[i]));
        const RowResult r = runs[i]->Finish(10s);
        Check(*rows[i], *runs[i], r, unit);
    }
}

// Every group of rows names a kind the test can make, and every kind has rows.
TEST(OutcomeTableTest, EveryKindHasRowsAndEveryRowAKind) {
    for (const KindRows& group : kTable) {
        bool made = false;
        for (const Failure& f : kFailures) made = made || std::string(f.kind) == group.kind;
        EXPECT_TRUE(made) << group.kind;
        EXPECT_FALSE(group.rows.empty()) << group.kind;
    }
    for (const Failure& f : kFailures) {
        bool rows = false;
        for (const KindRows& group : kTable) rows = rows || std::string(f.kind) == group.kind;
        EXPECT_TRUE(rows) << f.kind;
    }
}

std::vector<Param> Params() {
    std::vector<Param> params;
    for (const char* program : {"dos", "os2"})
        for (const Failure& f : kFailures) params.push_back({program, f.kind});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Table, OutcomeTest, testing::ValuesIn(Params()),
                         [](const testing::TestParamInfo<Param>& info) {
                             std::string name = std::string(info.param.program) + "_";
                             for (const char* c = info.param.kind; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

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
         "telsim serves a telephone time service behind a simulated Hayes modem",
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
        const Failure answer = {"an answer", Line::kSim, "dialtime=60",
                                {},          a.args,     Kernel::kSynchronised};
        RowRun run(teletick_test::BuiltPath(a.program), answer, kNoNumbers, Clock::kReal);
        ASSERT_EQ(run.Start(), "");
        const RowResult r = run.Finish(60s);
        ASSERT_TRUE(r.ending.ended);
        EXPECT_EQ(r.ending.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string out = r.out;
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
        EXPECT_FALSE(fs::exists(run.File("trace")));
        EXPECT_EQ(out.find("/dev/pts/"), std::string::npos) << out;
    }
}

}  // namespace
