#include "platform/host/clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/clock_file.h"

namespace host {

namespace {

constexpr Nanos kNanosPerSecond = 1000000000;

const char* ClockFilePath() {
    const char* path = std::getenv("TELETICK_CLOCK");
    return (path != nullptr && path[0] != '\0') ? path : nullptr;
}

}  // namespace

Nanos HostNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

SystemClock& SystemClock::Get() {
    static SystemClock clock;
    return clock;
}

// The variable is looked at on every call, so that a test can point one process at several
// clock files in turn; the file is tiny and read whole each time.
Nanos SystemClock::Now() const {
    const char* path = ClockFilePath();
    if (path == nullptr) return HostNow();
    return HostNow() + ReadClockOffset(path);
}

bool SystemClock::Read(Nanos* now, std::string* why) const {
    const char* path = ClockFilePath();
    Nanos offset = 0;
    bool ok = path == nullptr || ReadClockOffset(path, &offset, why);
    *now = HostNow() + offset;
    return ok;
}

bool SystemClock::Set(Nanos when, std::string* why) {
    const char* path = ClockFilePath();
    if (path != nullptr) return WriteClockOffset(path, when - HostNow(), why);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(when / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(when % kNanosPerSecond);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += kNanosPerSecond;
        --ts.tv_sec;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) == 0) return true;
    if (why != nullptr) {
        *why = errno == EPERM
                   ? "setting the computer's clock needs the privilege to do so"
                   : std::string("cannot set the computer's clock: ") + std::strerror(errno);
    }
    return false;
}

bool ParseSeconds(const std::string& text, Nanos* out) {
    std::size_t i = 0, n = text.size();
    while (i < n && std::strchr(" \t\r\n", text[i]) != nullptr) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    Nanos whole = 0, fraction = 0;
    int digits = 0, fractionDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (whole > (INT64_MAX / kNanosPerSecond) / 10) return false;
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            if (fractionDigits < 9) {
                fraction = fraction * 10 + (text[i] - '0');
                ++fractionDigits;
            }
        }
    }
    while (i < n && std::strchr(" \t\r\n", text[i]) != nullptr) ++i;
    if (digits == 0 || i != n) return false;
    for (; fractionDigits < 9; ++fractionDigits) fraction *= 10;
    Nanos value = whole * kNanosPerSecond + fraction;
    *out = negative ? -value : value;
    return true;
}

std::string FormatSeconds(Nanos value) {
    char buffer[40];
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    std::snprintf(buffer, sizeof buffer, "%s%llu.%09llu", value < 0 ? "-" : "",
                  magnitude / kNanosPerSecond, magnitude % kNanosPerSecond);
    return buffer;
}

Nanos ReadClockOffset(const char* path) {
    Nanos offset = 0;
    return ReadClockOffset(path, &offset, nullptr) ? offset : 0;
}

bool ReadClockOffset(const char* path, Nanos* offset, std::string* why) {
    *offset = 0;
    auto fail = [&](const std::string& cause) {
        if (why != nullptr) *why = std::string("cannot read clock file ") + path + ": " + cause;
        return false;
    };
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file (or a path through a plain file, which names none) is a clock that
        // agrees with the host.
        if (errno == ENOENT || errno == ENOTDIR) return true;
        return fail(std::strerror(errno));
    }
    char buffer[128];
    ssize_t n = read(fd, buffer, sizeof buffer);
    int saved = errno;
    close(fd);
    if (n < 0) return fail(std::strerror(saved));
    if (!ParseSeconds(std::string(buffer, static_cast<std::size_t>(n)), offset)) {
        *offset = 0;
        return fail("it holds no number of seconds");
    }
    return true;
}

// Written to a temporary file beside the clock file and renamed over it, so that a reader in
// another process sees the old offset or the new one, never a partial one.
bool WriteClockOffset(const char* path, Nanos offset, std::string* why) {
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    auto fail = [&](const char* what) {
        if (why != nullptr) {
            *why =
                std::string("cannot ") + what + " clock file " + path + ": " + std::strerror(errno);
        }
        return false;
    };
    if (fd < 0) return fail("write");
    std::string text = FormatSeconds(offset) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return fail("replace");
    }
    return true;
}

}  // namespace host
