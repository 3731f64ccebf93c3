#include "platform/host/clock/clock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clocks.h"
#include "base/file_open.h"
#include "base/mutex.h"
#include "platform/host/clock/followed_links.h"

namespace host {

namespace {

using base::kNanosPerSecond;

// The last whole reading of a clock file, and the file as it was looked at just before it was
// read: its identity, size and times. While the file at the same path still shows all of them,
// it holds the same text, so the reading stands. A change to the file's text or a new file in
// its place changes its change time (which only the kernel sets, to its clock at the change)
// or its identity. A reading is given again only while the file's change time is some seconds
// past, more than any file system's granularity of times (and the kernel's coarse clock), so
// that a change after the look cannot bear the same change time; a host's clock stepped back
// to within those seconds of it has the file read again.
struct Reading {
    std::string followed;  // the path with its links followed
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    Nanos offset = 0;
};

constexpr Nanos kSettledFor = 3 * kNanosPerSecond;
// The reading is the host's time plus the offset, and must be a time the clock can hold. A day
// to spare, for the readings that follow this one.
constexpr Nanos kMargin = 86400 * kNanosPerSecond;

// The host's clock as the readings see it; tests set their own.
base::Nanos (*wallNow)() = base::WallNow;

base::Mutex readingMutex;
Reading lastReading GUARDED_BY(readingMutex);
bool haveReading GUARDED_BY(readingMutex) = false;

Nanos NanosOf(const timespec& t) {
    return static_cast<Nanos>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

bool SameTimes(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Settled(const struct stat& st, Nanos now) {
    return now - NanosOf(st.st_ctim) >= kSettledFor;
}

bool Unchanged(const Reading& r, const std::string& followed, const struct stat& st, Nanos now) {
    return r.followed == followed && S_ISREG(st.st_mode) && st.st_dev == r.device &&
           st.st_ino == r.inode && st.st_size == r.size && SameTimes(st.st_mtim, r.modified) &&
           SameTimes(st.st_ctim, r.changed) && Settled(st, now);
}

}  // namespace

void ForgetClockFileReading(base::Nanos (*wall)()) {
    base::MutexLock lock(readingMutex);
    haveReading = false;
    wallNow = wall != nullptr ? wall : base::WallNow;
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
    // The seconds and their fraction together must fit in the nanoseconds.
    if (whole > (INT64_MAX - (kNanosPerSecond - 1)) / kNanosPerSecond) return false;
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
    // Another user's link in /tmp is not followed; the path followed names no link.
    std::string followed, cause;
    if (!FollowLinks(path, &followed, &cause)) return fail(cause);
    // The file as the last reading found it gives that reading again (Reading, above).
    struct stat seen {};
    const Nanos lookedAt = wallNow();
    if (lstat(followed.c_str(), &seen) != 0) {
        // A missing file (or a path through a plain file, which names none) is a clock that
        // agrees with the host.
        if (errno == ENOENT || errno == ENOTDIR) return true;
    } else {
        base::MutexLock lock(readingMutex);
        if (haveReading && Unchanged(lastReading, followed, seen, lookedAt) &&
            lastReading.offset <= INT64_MAX - base::WallNow() - kMargin) {
            *offset = lastReading.offset;
            return true;
        }
    }
    // Without waiting: a pipe in its place would hold the program before it dials.
    int fd = base::OpenWithoutWaiting(followed, O_RDONLY | O_NOFOLLOW, true, &cause);
    if (fd < 0) {
        // A missing file (or a path through a plain file, which names none) is a clock that
        // agrees with the host.
        if (errno == ENOENT || errno == ENOTDIR) return true;
        return fail(cause);
    }
    // The file opened, as it is before its text is read: a change after this look changes it.
    struct stat opened {};
    const bool looked = fstat(fd, &opened) == 0;
    char buffer[128];
    ssize_t n = read(fd, buffer, sizeof buffer);
    int saved = errno;
    close(fd);
    if (n < 0) return fail(std::strerror(saved));
    if (!ParseSeconds(std::string(buffer, static_cast<std::size_t>(n)), offset)) {
        *offset = 0;
        return fail("it holds no number of seconds");
    }
    if (*offset > INT64_MAX - base::WallNow() - kMargin) {
        *offset = 0;
        return fail("its offset puts the clock beyond the years it can hold");
    }
    base::MutexLock lock(readingMutex);
    haveReading = looked && S_ISREG(opened.st_mode) && Settled(opened, lookedAt);
    if (haveReading) {
        lastReading = {followed,       opened.st_dev,  opened.st_ino, opened.st_size,
                       opened.st_mtim, opened.st_ctim, *offset};
    }
    return true;
}

// Written to a temporary file beside the clock file and renamed over it, so that a reader in
// another process sees the old offset or the new one, never a partial one. A clock file that
// is a symbolic link is written through it, the file it names the one replaced, as far as the
// links may be followed (FollowLinks). The rename replaces a name, never follows one: a link
// planted at the end meanwhile is replaced, or refused in a sticky folder, never written through.
bool WriteClockOffset(const char* given, Nanos offset, std::string* why, Nanos at) {
    std::string target, cause;
    if (!FollowLinks(given, &target, &cause)) {
        if (why != nullptr) *why = std::string("cannot replace clock file ") + given + ": " + cause;
        return false;
    }
    const char* path = target.c_str();
    std::string temp = target + ".XXXXXX";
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
    if (ok && at >= 0) {
        // Only a record for whoever reads the file: the offset alone is the clock.
        const timespec times[2] = {
            {static_cast<time_t>(at / kNanosPerSecond), static_cast<long>(at % kNanosPerSecond)},
            {static_cast<time_t>(at / kNanosPerSecond), static_cast<long>(at % kNanosPerSecond)}};
        futimens(fd, times);
    }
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
