#include "platform/host/clock/refclock_sock.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace host {

namespace {

constexpr Nanos kSecond = base::kNanosPerSecond;

}  // namespace

SockSample MakeSockSample(const RefclockSample& sample) {
    SockSample s{};
    Nanos seconds = sample.local / kSecond;
    Nanos rest = sample.local % kSecond;
    if (rest < 0) {
        rest += kSecond;
        --seconds;
    }
    s.tv.tv_sec = static_cast<time_t>(seconds);
    s.tv.tv_usec = static_cast<suseconds_t>(rest / 1000);
    // The microseconds the timeval drops belong to the offset, so that local plus offset is
    // still the time that was set, to the nanosecond.
    s.offset = static_cast<double>(sample.offset + rest % 1000) / kSecond;
    s.pulse = 0;
    s.leap = sample.leap;
    s.pad = 0;
    s.magic = kSockMagic;
    return s;
}

// Connected once, so that a daemon that is not there is known before anything is dialled and
// each sample is a plain send.
std::unique_ptr<SockRefclock> SockRefclock::Open(const std::string& path, std::string* why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *why = "the socket path must have 1 to " + std::to_string(sizeof address.sun_path - 1) +
               " characters";
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int saved = errno;
        close(fd);
        *why = "no time daemon listens on " + path + " (" + std::strerror(saved) + ")";
        return nullptr;
    }
    return std::unique_ptr<SockRefclock>(new SockRefclock(fd, path));
}

SockRefclock::~SockRefclock() {
    close(fd_);
}

// Never blocks for long: a daemon that has stopped reading (stopped, or hung) leaves its
// socket's queue full, and a blocking send would wait for it for ever.
bool SockRefclock::SendBy(const RefclockSample& sample, Deadline deadline, std::string* why) {
    SockSample s = MakeSockSample(sample);
    ssize_t n;
    int err = 0;
    for (;;) {
        n = send(fd_, &s, sizeof s, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) break;
        err = errno;
        if (err == EINTR) continue;
        if (err != EAGAIN && err != EWOULDBLOCK) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
    if (n == static_cast<ssize_t>(sizeof s)) return true;
    if (why != nullptr) {
        std::string cause =
            n >= 0 ? "short send"
            : err == EAGAIN || err == EWOULDBLOCK
                ? "it has not read its socket for " + std::to_string(kSendBound.count()) + " s"
                : std::strerror(err);
        *why = "the time daemon on " + path_ + " did not take the sample (" + cause + ")";
    }
    return false;
}

}  // namespace host
