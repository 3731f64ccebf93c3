#include "platform/host/process/last_word.h"

#include <cstdio>

#include "base/mutex.h"
#include "platform/host/process/shutdown.h"

namespace host {

namespace {

struct Cause {
    base::Mutex mutex;
    std::string line GUARDED_BY(mutex);
    // line is yet to be said a first time (SayCauseAtExit).
    bool unsaid GUARDED_BY(mutex) = false;
    bool hooked GUARDED_BY(mutex) = false;
};

// Never destroyed: the last phase runs after the static destructors.
Cause& TheCause() {
    static Cause* cause = new Cause;
    return *cause;
}

void SayAgainIfFailed() {
    Cause& cause = TheCause();
    base::MutexLock lock(cause.mutex);
    if (Shutdown::ExitStatus() == 0 || cause.line.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", cause.line.c_str());
    std::fflush(stderr);
}

void Keep(Cause& cause, const std::string& line, bool unsaid) REQUIRES(cause.mutex) {
    cause.line = line;
    cause.unsaid = unsaid;
    if (!cause.hooked) {
        cause.hooked = true;
        Shutdown::Add(Shutdown::Phase::kLastWord, &SayAgainIfFailed);
    }
}

}  // namespace

void SayCause(const std::string& line) {
    Cause& cause = TheCause();
    std::string before;
    {
        base::MutexLock lock(cause.mutex);
        if (cause.unsaid) before = cause.line;
        Keep(cause, line, false);
    }
    std::fflush(stdout);
    if (!before.empty()) std::fprintf(stderr, "%s\n", before.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SayCauseAtExit(const std::string& line) {
    Cause& cause = TheCause();
    base::MutexLock lock(cause.mutex);
    Keep(cause, line, true);
}

}  // namespace host
