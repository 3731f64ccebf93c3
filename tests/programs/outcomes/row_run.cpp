/*
 * Plays one unattended run of a program against a far end made for it and gathers what the run
 * leaves behind. The constructor fixes the names that texts may hold, Start makes the line, the
 * clock and the settings and then launches the program, and Finish waits for the end and fills the
 * result. Play has to be called over and over in between, since it is what reads the terminal and
 * breaks the lines that a kind wants lost. Finish needs a Start that returned an empty string, as
 * the runner exists only from Start's last step.
 */
#include "tests/programs/outcomes/row_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/host/clock/refclock_sock.h"
#include "tests/common/datagram_fill.h"
#include "tests/common/fake_server.h"
#include "tests/common/files.h"
#include "tests/common/raw_pty.h"
#include "tests/common/trace.h"

namespace outcomes {

namespace {

// The numbers dialled in what a line heard: each ATDT up to its carriage return.
std::vector<std::string> DialsIn(const std::string& heard) {
    // "ATDT555-0101\r" gives "555-0101". A dial whose carriage return has not come yet is left
    // out, so a number is never reported cut short.
    std::vector<std::string> dials;
    for (std::size_t at = heard.find("ATDT"); at != std::string::npos;
         at = heard.find("ATDT", at + 4)) {
        std::size_t end = heard.find('\r', at);
        if (end == std::string::npos) break;
        dials.push_back(heard.substr(at + 4, end - at - 4));
    }
    return dials;
}

std::string AsanOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given != nullptr ? given : "";
    // The shim comes before the sanitizer's runtime, which then only has to be told.
    return options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
}

}  // namespace

// Takes off one closing newline at most: "a\nb\n" gives "b", but "a\n\n" gives an empty line.
std::string LastLine(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

// A datagram socket bound in the row's folder, as a time daemon's refclock SOCK makes it;
// samples wait in it until the run has ended.
class RowRun::DaemonSocket {
  public:
    explicit DaemonSocket(std::string path)
        : path_(std::move(path)), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un a = Address();
        // The length must stay below the size of sun_path to leave room for the closing null; a
        // longer path would be cut by Address() and bind another name. After a failure here
        // Bound() stays false, and Start gives that as its reason.
        bound_ = fd_ >= 0 && path_.size() < sizeof a.sun_path &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~DaemonSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool Bound() const { return bound_; }
    // As a daemon that has stopped reading leaves it: no room in its queue, so that every
    // sample is refused after its wait. Filled until a socket that has sent nothing finds no
    // room (one sender's own buffer may fill first); fillers are shorter than a sample.
    bool Fill() { return teletick_test::FillDatagramQueue(Address()); }
    // The samples waiting, fillers left out.
    int Samples() {
        // Takes the samples out of the queue, so a second call counts only what came since. An
        // empty datagram reads as 0 and does not end the loop; an empty queue reads as -1 and
        // does.
        int samples = 0;
        host::SockSample s{};
        for (ssize_t n; (n = recv(fd_, &s, sizeof s, MSG_DONTWAIT)) >= 0;)
            if (n == static_cast<ssize_t>(sizeof s)) ++samples;
        return samples;
    }

  private:
    sockaddr_un Address() const {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        return a;
    }
    std::string path_;
    int fd_;
    bool bound_ = false;
};

// A raw pseudo-terminal pair, the master kept by the test, which reads what the line hears.
struct RowRun::Terminal : teletick_test::RawPtyPair {
    // Takes what is waiting and never blocks, so that one slow row does not hold up the others
    // played in the same loop.
    void Read() {
        char buffer[256];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (master < 0 || poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            heard.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Everything heard since the start, so that a dial split over two reads is still found whole.
    std::string heard;
};

RowRun::RowRun(std::string program, const Failure& failure, bool numbers, Clock clock)
    : program_(std::move(program)), failure_(failure), numbers_(numbers), clock_(clock) {
    std::string folder = dir_.File("");
    if (folder.back() == '/') folder.pop_back();
    names_ = {{"$DIR", folder}, {"$PID", std::to_string(getpid())}};
    // The terminal is made here rather than in Start because $PTY and $LOCK come from its path.
    if (failure.line == Line::kSilent || failure.line == Line::kLocked ||
        failure.line == Line::kDevice) {
        terminal_ = std::make_unique<Terminal>();
        const std::string pty = terminal_->SlavePath();
        names_["$PTY"] = pty;
        // /dev/pts/5 becomes pts_5, and the lock LCK..pts_5 in the row's folder, which Start also
        // gives as TELETICK_LOCKDIR.
        std::string lockName = pty.substr(std::strlen("/dev/"));
        for (char& c : lockName)
            if (c == '/') c = '_';
        names_["$LOCK"] = File("LCK.." + lockName);
    }
}

// Defined here, where DaemonSocket and Terminal are complete types, as their owning pointers need
// to delete them.
RowRun::~RowRun() = default;

// The search goes on after the text put in, so a value that held its own name would not loop for
// ever. A name this row does not have, such as $PTY on a simulated line, stays as written.
std::string RowRun::Expand(const std::string& text) const {
    std::string out = text;
    for (const auto& [name, value] : names_) {
        for (std::size_t at = out.find(name); at != std::string::npos;
             at = out.find(name, at + value.size()))
            out.replace(at, name.size(), value);
    }
    return out;
}

// Returns an empty string once the program is launched, or else the reason it could not be, which
// the table's test reports as a skip.
std::string RowRun::Start() {
    std::string com;
    switch (failure_.line) {
        case Line::kSim:
            com = "sim:trace=" + File("trace") + (failure_.sim.empty() ? "" : ",") +
                  Expand(failure_.sim);
            break;
        case Line::kLocked: {
            char id[16];
            // The process id is padded to ten characters and closed by a newline. It is this
            // test's own id, so the lock's holder is alive for as long as the run.
            std::snprintf(id, sizeof id, "%10d\n", static_cast<int>(getpid()));
            teletick_test::WriteFile(Expand("$LOCK"), id);
        }
            [[fallthrough]];
        case Line::kSilent:
        case Line::kDevice:
            if (terminal_->master < 0) return "no pseudo-terminal";
            com = Expand("$PTY");
            break;
        case Line::kServer:
            server_ = std::make_unique<rfc2217_test::FakeServer>(
                rfc2217_test::FakeServer::Policy{.again = true});
            com = "rfc2217://127.0.0.1:" + std::to_string(server_->Port());
            break;
        case Line::kMissing:
            com = File("ttyS9");
            break;
    }
    std::string clock = clock_ == Clock::kFile     ? File("clock")
                        : clock_ == Clock::kDaemon ? "sock:" + File("sock")
                                                   : "";
    if (clock_ == Clock::kDaemon) {
        daemon_ = std::make_unique<DaemonSocket>(File("sock"));
        if (!daemon_->Bound()) return "cannot bind the daemon's socket";
    }
    std::map<std::string, std::string> env = {
        {"TELETICK_CLOCK", clock},
        {"TZ", "EST5EDT"},
        {"TELETICK_LOCKDIR", Expand("$DIR")},
        {"TELETICK_PC_CHECK", "1"},
        {"TELETICK_COM1", com},
        {"TELETICK_NUMBERS", numbers_ ? "555-0102" : ""},
        {"LD_PRELOAD", OUTCOMES_KERNEL_SHIM},
        {"OUTCOMES_KERNEL", failure_.kernel == Kernel::kSynchronised ? "synchronised" : "free"},
        {"ASAN_OPTIONS", AsanOptions()},
    };
    if (failure_.limit > 0) env["TELETICK_TIMEOUT"] = std::to_string(failure_.limit);
    // The kind's own settings come last and replace those above: TZ=Europe/Berlin takes the place
    // of EST5EDT.
    for (const auto& [name, value] : failure_.env) env[name] = Expand(value);
    // Runs after the daemon's socket is bound, which FillDaemon needs, and before the clock file
    // is read below: a clock file written here is the starting state, not a change made by the
    // run.
    if (failure_.prepare) {
        std::string why = failure_.prepare(*this);
        if (!why.empty()) return why;
    }
    // Read back from the settings, as a kind may have put its own path, such as $DIR/plain/clock,
    // in place of the row's.
    clockPath_ = env["TELETICK_CLOCK"].rfind("sock:", 0) == 0 ? "" : env["TELETICK_CLOCK"];
    clockBefore_ = clockPath_.empty() ? "" : teletick_test::ReadFile(clockPath_);
    // Both sets lose the capability because a program started by root gets its privileges from
    // either of them; the rows without privilege then hold for root too.
    std::vector<std::string> args = {"--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
                                     program_};
    // A kind's arguments replace these as a whole, so a kind that wants the log or the number has
    // to give them again, and one that leaves out -Z puts the settings' zone to use.
    if (failure_.args.empty()) {
        args.insert(args.end(), {"-L" + File("log"), "-N555-0101", "-Z"});
    } else {
        for (const std::string& a : failure_.args) args.push_back(Expand(a));
    }
    runner_.emplace("/usr/bin/setpriv", args, env, File("out"), File("err"),
                    teletick_test::ChildConsole{teletick_test::ChildConsole::kNull});
    return "";
}

bool RowRun::FillDaemon() {
    return daemon_ && daemon_->Fill();
}

void RowRun::Play() {
    if (server_) {
        // The server drops the connection at each dial.
        std::string heard = server_->Received();
        std::size_t dial = heard.find("ATD", dropFrom_);
        // Waits for the carriage return, so that the whole number has been heard before the drop.
        // Moving dropFrom_ past this dial makes each dial drop the connection once.
        if (dial != std::string::npos && heard.find('\r', dial) != std::string::npos) {
            server_->Drop();
            dropFrom_ = dial + 3;
        }
    }
    if (terminal_ && terminal_->master >= 0) {
        terminal_->Read();
        // The device goes at its dial: its master closes.
        if (failure_.line == Line::kDevice && !DialsIn(terminal_->heard).empty()) {
            close(terminal_->master);
            // Keeps later calls from reading or closing a descriptor that is already closed; what
            // was heard stays for Heard().
            terminal_->master = -1;
        }
    }
}

std::vector<std::string> RowRun::Heard() {
    switch (failure_.line) {
        case Line::kSim:
            return DialsIn(
                teletick_test::TraceBytes(teletick_test::ReadTrace(File("trace")), "rx"));
        case Line::kServer:
            return DialsIn(server_->Received());
        case Line::kSilent:
        case Line::kLocked:
        case Line::kDevice:
            return DialsIn(terminal_->heard);
        case Line::kMissing:
            break;
    }
    return {};
}

RowResult RowRun::Finish(std::chrono::seconds timeout) {
    RowResult r;
    r.ending = runner_->Wait(timeout);
    // Picks up what came between the last Play and the end of the run, before the dials are
    // counted.
    Play();
    r.out = runner_->Out();
    r.err = runner_->Err();
    r.took = runner_->Took();
    r.log = teletick_test::ReadFile(File("log"));
    r.trace = teletick_test::ReadFile(File("trace"));
    r.lineOpened = r.trace.find(" open") != std::string::npos;
    r.dialled = Heard();
    // A daemon's clock counts as set when a whole sample waits in its socket, a clock file when
    // its content differs from what Start read.
    if (daemon_) r.set = daemon_->Samples() > 0;
    if (!clockPath_.empty()) r.set = teletick_test::ReadFile(clockPath_) != clockBefore_;
    return r;
}

}  // namespace outcomes
