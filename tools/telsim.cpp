// telsim: the simulated far end (a Hayes modem with the time service behind it) on a
// pseudo-terminal, for any serial program. Prints the device's path on its first line and
// serves one call after another until SIGINT or SIGTERM.
//
//   telsim [key=value ...] [--link PATH]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

#include "platform/host/clock.h"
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

int Usage(const char* why) {
    if (why != nullptr) std::fprintf(stderr, "telsim: %s\n", why);
    std::fprintf(stderr,
                 "usage: telsim [key=value ...] [--link PATH]\n"
                 "keys: offset delay echoes dst leap dut1 answer hangup noise seed dialtime "
                 "trace script\n");
    return 2;
}

long RateOf(speed_t code) {
    static const struct {
        speed_t code;
        long rate;
    } rates[] = {{B50, 50},         {B75, 75},        {B110, 110},     {B134, 134},
                 {B150, 150},       {B200, 200},      {B300, 300},     {B600, 600},
                 {B1200, 1200},     {B1800, 1800},    {B2400, 2400},   {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},  {B38400, 38400}, {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}};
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

class Server {
  public:
    Server(int master, const sim::Options& options) : master_(master), options_(options) {}

    // Serves until a signal arrives.
    void Run() {
        for (;;) {
            Nanos now = host::HostNow();
            Nanos due = sim::kNever;
            if (farEnd_) due = farEnd_->NextDue();
            if (!out_.empty()) due = std::min(due, out_.front().arrives);
            timespec wait{0, 20 * 1000000};  // looking for a caller, and a ceiling otherwise
            if (due != sim::kNever && due - now < 20 * 1000000) {
                Nanos span = std::max<Nanos>(due - now, 0);
                wait = {static_cast<time_t>(span / 1000000000),
                        static_cast<long>(span % 1000000000)};
            }
            pollfd fds[2] = {{master_, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            int ready = ppoll(fds, 2, &wait, nullptr);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            now = host::HostNow();
            if (fds[0].revents & POLLHUP) {
                // No caller has the device open: the call, if any, is over.
                if (farEnd_) EndCall(now);
                continue;
            }
            if (!farEnd_) StartCall(now);
            if (fds[0].revents & POLLIN) Receive(now);
            farEnd_->Advance(now);
            std::vector<sim::LineByte> bytes;
            farEnd_->TakeOutput(&bytes);
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            Send(now);
        }
    }

    void Stop() {
        if (farEnd_) EndCall(host::HostNow());
    }

  private:
    void StartCall(Nanos now) {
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
        lastArrival_ = now;
    }

    void EndCall(Nanos now) {
        // The far end cannot see the caller leave before the bytes it sent have arrived.
        now = std::max(now, lastArrival_);
        farEnd_->SetDtr(false, now);
        farEnd_->Close(now);
        farEnd_.reset();
        out_.clear();
        ResetLine(master_);
    }

    // Bytes read together are paced as they would have come down the line.
    void Receive(Nanos now) {
        unsigned char buffer[256];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        FollowCallerFrame(master_, *farEnd_);
        for (ssize_t i = 0; i < n; ++i) {
            lastArrival_ = std::max(now, lastArrival_ + farEnd_->CharTime());
            farEnd_->Receive(buffer[i], lastArrival_);
        }
    }

    // Each byte is written when its last bit has arrived.
    void Send(Nanos now) {
        unsigned char buffer[256];
        std::size_t n = 0;
        while (n < out_.size() && n < sizeof buffer && out_[n].arrives <= now) {
            buffer[n] = out_[n].value;
            ++n;
        }
        if (n == 0) return;
        ssize_t written = write(master_, buffer, n);
        if (written > 0) out_.erase(out_.begin(), out_.begin() + written);
    }

    int master_;
    sim::Options options_;
    std::unique_ptr<sim::FarEnd> farEnd_;
    std::deque<sim::LineByte> out_;
    Nanos lastArrival_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string optionText, link;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--link") {
            if (++i == argc) return Usage("--link needs a path");
            link = argv[i];
        } else if (arg == "-h" || arg == "--help") {
            return Usage(nullptr);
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

    Server server(master, options);
    server.Run();
    server.Stop();
    if (!link.empty()) unlink(link.c_str());
    close(master);
    return 0;
}
