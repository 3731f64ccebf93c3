// A preloaded library that steps the host's clock as a process sees it, and nothing else: with
// TELETICK_TEST_WALL_STEP=FILE in its environment, every wall-clock reading (clock_gettime of a
// realtime clock, gettimeofday, time, timespec_get) has the seconds that FILE holds added, from
// the moment a test writes the file. The machine's clock is never touched, and the monotonic
// clocks pass through unchanged. The file is looked at again at most every 2 ms of monotonic
// time, so that a whole call's readings cost little; a missing or empty file is no step.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kLookEvery = 2'000'000;

std::atomic<ClockGettime> realClockGettime{nullptr};
const char* stepFile = nullptr;
std::atomic<std::int64_t> shift{0};
std::atomic<std::int64_t> lookedAt{-1};  // never

// The C library's own, found once the loader has them all; before that, the kernel's.
int RealGettime(clockid_t clock, timespec* t) {
    if (ClockGettime real = realClockGettime.load(std::memory_order_acquire)) return real(clock, t);
    return static_cast<int>(syscall(SYS_clock_gettime, clock, t));
}

std::int64_t Ns(clockid_t clock) {
    timespec t{};
    RealGettime(clock, &t);
    return std::int64_t(t.tv_sec) * kSecond + t.tv_nsec;
}

// Seconds with an optional sign and fraction; 0 for anything else.
std::int64_t ParseShift(const char* text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return end == text ? 0 : static_cast<std::int64_t>(seconds * 1e9);
}

std::int64_t Shift() {
    if (stepFile == nullptr) return 0;
    const std::int64_t now = Ns(CLOCK_MONOTONIC);
    std::int64_t last = lookedAt.load(std::memory_order_relaxed);
    if ((last >= 0 && now - last < kLookEvery) || !lookedAt.compare_exchange_strong(last, now))
        return shift.load(std::memory_order_relaxed);
    char text[64] = {};
    const int fd = open(stepFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n > 0) shift.store(ParseShift(text), std::memory_order_relaxed);
    }
    return shift.load(std::memory_order_relaxed);
}

bool IsWall(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
}

void Add(timespec* t, std::int64_t by) {
    const std::int64_t ns = std::int64_t(t->tv_sec) * kSecond + t->tv_nsec + by;
    t->tv_sec = static_cast<time_t>(ns / kSecond - (ns % kSecond < 0));
    t->tv_nsec = static_cast<long>(ns - std::int64_t(t->tv_sec) * kSecond);
}

__attribute__((constructor)) void Start() {
    stepFile = std::getenv("TELETICK_TEST_WALL_STEP");
    realClockGettime.store(reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime")),
                           std::memory_order_release);
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* t) {
    const int result = RealGettime(clock, t);
    if (result == 0 && IsWall(clock)) Add(t, Shift());
    return result;
}

int gettimeofday(timeval* tv, void*) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    tv->tv_sec = t.tv_sec;
    tv->tv_usec = static_cast<suseconds_t>(t.tv_nsec / 1000);
    return 0;
}

time_t time(time_t* out) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    if (out != nullptr) *out = t.tv_sec;
    return t.tv_sec;
}

int timespec_get(timespec* t, int base) {
    if (base != TIME_UTC) return 0;
    clock_gettime(CLOCK_REALTIME, t);
    return base;
}

}  // extern "C"
