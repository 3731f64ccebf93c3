// telsim: the simulated far end (a Hayes modem with a time service behind it) on a
// pseudo-terminal, for any serial program. Prints the device's path on its first line and
// serves one call after another until SIGINT or SIGTERM.
//
//   telsim [key=value ...] [--link PATH] [--realtime]
//   telsim --help | --version
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "sim/caller_queue.h"
#include "sim/far_end.h"
#include "sim/options.h"
#include "sim/trace.h"

namespace {

using sim::Nanos;

int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

constexpr char kUsage[] =
    "usage: telsim [key=value ...] [--link PATH] [--realtime]\n"
    "       telsim --help | --version\n"
    "keys: offset delay echoes dst leap dut1 answer hangup noise seed dialtime\n"
    "      trace script busyto service zone\n";

// A fault in the arguments: the usage on standard error, status 2.
int Usage(const char* why) {
    if (why != nullptr) std::fprintf(stderr, "telsim: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// What was asked for: on standard output, status 0, nothing made.
int Help() {
    std::fputs(
        "telsim serves a telephone time service behind a simulated Hayes modem\n"
        "on a pseudo-terminal (NIST's, or with service=european the European telephone\n"
        "time code), prints the device's path and serves one call after another until\n"
        "SIGINT, SIGTERM or SIGHUP.\n",
        stdout);
    std::fputs(kUsage, stdout);
    std::fputs(
        "  --link PATH  a symbolic link at PATH to the device, removed at the end\n"
        "  --realtime   the lowest real-time priority, for measurements on a busy host\n"
        "See telsim(1).\n",
        stdout);
    return 0;
}

long RateOf(speed_t code) {
    static const struct {
        speed_t code;
        long rate;
    } rates[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                 {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                 {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& r : rates) {
        if (r.code == code) return r.rate;
    }
    return 1200;
}

// The caller's rate and frame, as it set them on its side (termios calls on the master act on
// the slave's settings).
void FollowCallerFrame(int master, sim::FarEnd& farEnd) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return;
    int bits =
        1 + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);  // start, parity, stop
    switch (t.c_cflag & CSIZE) {
        case CS5:
            bits += 5;
            break;
        case CS6:
            bits += 6;
            break;
        case CS7:
            bits += 7;
            break;
        default:
            bits += 8;
            break;
    }
    farEnd.SetFrame(RateOf(cfgetospeed(&t)), bits);
}

// A fresh caller finds the line raw at 1200 bit/s 8N1, as a modem's port would be, and the
// pseudo-terminal's own echo off (it would otherwise send the far end's output back to it).
void ResetLine(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    tcsetattr(master, TCSANOW, &t);
}

// Serves one call after another. Idle, it sleeps until a caller opens the device: an inotify
// watch on the device wakes it at the open, and a slow poll of the master's hang-up state
// covers opens the watch cannot see. In a call it sleeps until the far end has work or the
// caller writes.
class Server {
  public:
    Server(int master, const std::string& device, const sim::Options& options)
        : master_(master), device_(device), options_(options) {
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && inotify_add_watch(watch_, device.c_str(), IN_OPEN) < 0) {
            close(watch_);
            watch_ = -1;
        }
    }
    ~Server() {
        if (watch_ >= 0) close(watch_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until a signal arrives.
    void Run() {
        for (;;) {
            if (!farEnd_ && !AwaitCaller()) return;
            if (!Serve()) return;
        }
    }

    void Stop() {
        if (farEnd_) EndCall(clock_.Now());
    }

  private:
    // A pseudo-terminal's master shows a hang-up while no one has the other side open.
    bool CallerThere() const {
        pollfd fd{master_, 0, 0};
        return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
    }

    // Sleeps until a caller opens the device (true) or a signal comes (false).
    bool AwaitCaller() {
        bool opened = false;
        for (;;) {
            if (CallerThere()) {
                StartCall();
                return true;
            }
            if (opened) DrainInput();  // left by a caller that came and went unseen
            pollfd fds[2] = {{watch_, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            int ready = poll(fds, 2, watch_ >= 0 ? 250 : 10);
            if (ready < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;
            opened = (fds[0].revents & POLLIN) != 0;
            if (opened) ForgetWatchedOpens();
        }
    }

    // One wait and what follows it; false when a signal came.
    bool Serve() {
        Nanos now = clock_.Now();
        Nanos due = farEnd_->NextDue();
        if (!out_.empty() && !blocked_) due = std::min(due, out_.front().arrives);
        timespec wait{1, 0};  // nothing due: the caller's next byte or hang-up wakes it
        if (due != sim::kNever && due - now < sim::kNanosPerSecond) {
            Nanos span = std::max<Nanos>(due - now, 0);
            wait = {0, static_cast<long>(span)};
        }
        short events = POLLIN | (blocked_ ? POLLOUT : 0);
        pollfd fds[2] = {{master_, events, 0}, {signalPipe[0], POLLIN, 0}};
        int ready = ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0) return false;
        now = clock_.Now();
        if (fds[0].revents & POLLIN) Receive(now);
        if (fds[0].revents & POLLHUP) {
            // What the far end sent that the caller left unread goes first, so that once the
            // trace says the call closed, the next caller finds only its own call.
            sim::DropUnread(device_);
            ForgetWatchedOpens();  // that open was telsim's own, not a caller's
            EndCall(now);          // the caller closed the device: the call, if any, is over
            return true;
        }
        farEnd_->Advance(now);
        std::vector<sim::LineByte> bytes;
        farEnd_->TakeOutput(&bytes);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        Send(now);
        return true;
    }

    // Each call's time of day is the host's clock as the caller opens the device, carried on by
    // the monotonic clock: a step of the host's clock during the call moves neither the pace of
    // its bytes nor the service's time.
    void StartCall() {
        clock_ = base::CarriedClock::FromHost();
        const Nanos now = clock_.Now();
        std::string error;
        farEnd_ = sim::FarEnd::Create(options_, now, &error);
        if (!farEnd_) {
            std::fprintf(stderr, "telsim: %s\n", error.c_str());
            std::exit(1);
        }
        FollowCallerFrame(master_, *farEnd_);
        // A pseudo-terminal has no modem lines: an open device stands for DTR and RTS raised.
        farEnd_->SetDtr(true, now);
        farEnd_->SetRts(true, now);
    }

    void EndCall(Nanos now) {
        // The line is emptied and reset before the far end's close reaches the trace: a caller
        // that opens the device once the trace says so finds its own bytes and settings kept.
        DrainInput();
        ResetLine(master_);
        out_.clear();
        blocked_ = false;
        // The far end cannot see the caller leave before the bytes it sent have arrived.
        now = std::max(now, farEnd_->WrittenArrive());
        farEnd_->SetDtr(false, now);
        farEnd_->Close(now);
        farEnd_.reset();
    }

    void ForgetWatchedOpens() {
        if (watch_ < 0) return;
        char events[4096];
        while (read(watch_, events, sizeof events) > 0) {
        }
    }

    void DrainInput() {
        unsigned char buffer[256];
        while (read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    // The caller wrote these bytes about now; the far end times them on the line at the rate
    // and frame the caller has set, which is read again each time (a dial names it).
    void Receive(Nanos now) {
        unsigned char buffer[256];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        FollowCallerFrame(master_, *farEnd_);
        for (ssize_t i = 0; i < n; ++i) farEnd_->Write(buffer[i], now);
    }

    // Each byte is written when its last bit has arrived. A caller that does not read fills the
    // pseudo-terminal: then the rest waits until it has room.
    void Send(Nanos now) {
        unsigned char buffer[256];
        std::size_t n = 0;
        while (n < out_.size() && n < sizeof buffer && out_[n].arrives <= now) {
            buffer[n] = out_[n].value;
            ++n;
        }
        blocked_ = false;
        if (n == 0) return;
        ssize_t written = write(master_, buffer, n);
        if (written > 0) out_.erase(out_.begin(), out_.begin() + written);
        blocked_ = written < static_cast<ssize_t>(n);
    }

    int master_;
    std::string device_;
    int watch_ = -1;
    sim::Options options_;
    base::CarriedClock clock_ = base::CarriedClock::FromHost();  // the call's time of day
    std::unique_ptr<sim::FarEnd> farEnd_;
    std::deque<sim::LineByte> out_;
    bool blocked_ = false;  // the caller's side is full
};

}  // namespace

int main(int argc, char** argv) {
    std::string optionText, link;
    bool realtime = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--realtime") {
            realtime = true;
        } else if (arg == "--link") {
            if (++i == argc) return Usage("--link needs a path");
            link = argv[i];
        } else if (arg == "-h" || arg == "--help") {
            return Help();
        } else if (arg == "--version") {
            std::printf("telsim %s (the simulated line of teletick)\n", TELSIM_VERSION);
            return 0;
        } else if (arg.find('=') != std::string::npos) {
            optionText += (optionText.empty() ? "" : ",") + arg;
        } else {
            return Usage(("unknown argument '" + arg + "'").c_str());
        }
    }
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(optionText, &options, &error)) return Usage(error.c_str());
    if (!options.trace.empty() && !sim::Trace::Open(options.trace, &error)) {
        std::fprintf(stderr, "telsim: %s\n", error.c_str());
        return 1;
    }
    if (!options.script.empty() && !std::ifstream(options.script)) {
        std::fprintf(stderr, "telsim: cannot read sim script '%s'\n", options.script.c_str());
        return 1;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "telsim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char* slave = ptsname(master);
    if (slave == nullptr) {
        std::fprintf(stderr, "telsim: cannot name the pseudo-terminal\n");
        return 1;
    }
    std::string path = slave;
    // A pseudo-terminal whose other side was never opened shows no hang-up, which would look
    // like a caller already there; opened and closed once, it shows one until a caller comes.
    int once = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (once >= 0) close(once);
    ResetLine(master);

    if (pipe2(signalPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

    if (!link.empty()) {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "telsim: cannot link %s: %s\n", link.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    // Bytes go out on their time to the microsecond, not on the timer's default slack.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // On a busy host an ordinary process can wake milliseconds late; telsim sleeps between
    // bytes, so the lowest real-time priority costs the host nothing.
    if (realtime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            std::fprintf(stderr, "telsim: no real-time scheduling: %s\n", std::strerror(errno));
        }
    }
    Server server(master, path, options);
    server.Run();
    server.Stop();
    if (!link.empty()) unlink(link.c_str());
    close(master);
    return 0;
}
