#include "platform/host/clock/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/mutex.h"
#include "platform/host/clock/clock_file.h"
#include "platform/host/clock/clock_kernel.h"
#include "platform/host/clock/clock_setting.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/process/host_message.h"
#include "platform/host/process/last_word.h"
#include "platform/host/process/shutdown.h"

namespace host {

namespace {

using base::kNanosPerSecond;

std::atomic<int> leapWarning{0};

constexpr char kDaemonOwnsClock[] =
    "a time daemon keeps the computer's clock synchronised, and a step would undo its work: "
    "hand the time to the daemon with TELETICK_CLOCK=sock:PATH or TELETICK_CLOCK=shm:N, or set "
    "TELETICK_STEP=1 to step the clock anyway";
constexpr char kNoPrivilege[] =
    "setting the computer's clock needs the privilege to do so (CAP_SYS_TIME)";

// Stepping the clock behind a daemon that keeps it synchronised undoes its work, and the
// daemon then fights the step: refused, as a one-shot setter refuses beside a daemon, unless
// the user asks for the step with TELETICK_STEP=1. The start refuses such a run before it
// dials (CheckClockSettable); this holds for a daemon that took the clock since.
bool SetRealClock(Nanos when, bool forced, std::string* why) {
    KernelClock& kernel = CurrentKernelClock();
    if (!forced && kernel.Synchronised()) {
        if (why != nullptr) *why = kDaemonOwnsClock;
        return false;
    }
    int error = kernel.Step(when);
    if (error == 0) return true;
    if (why != nullptr) {
        *why = error == EPERM
                   ? kNoPrivilege
                   : std::string("cannot set the computer's clock: ") + std::strerror(error);
    }
    return false;
}

// The daemon of a sock: or shm: setting, opened once per setting and kept for the process;
// null (and *why) when it is not there. Left to the shutdown, which hands over a sample
// still waiting, and never destroyed, since a thread of the emulated PC may read the clock
// after the static destructors.
DaemonClock* DaemonFor(const std::string& text, const ClockSetting& setting, std::string* why) {
    struct Held {
        base::Mutex mutex;
        std::string text GUARDED_BY(mutex);
        std::unique_ptr<DaemonClock> clock GUARDED_BY(mutex);
        std::string error GUARDED_BY(mutex);
    };
    static Held* held = new Held;
    base::MutexLock lock(held->mutex);
    if (held->text != text) {
        if (held->clock) held->clock->Close(nullptr);
        held->clock.reset();
        held->text = text;
        held->error.clear();
        held->clock = DaemonClock::Open(setting, &held->error);
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            Shutdown::Add(Shutdown::Phase::kClock, [] {
                base::MutexLock lock(held->mutex);
                std::string why;
                if (held->clock && !held->clock->Close(&why)) {
                    std::fprintf(stderr, "TELETICK_CLOCK: %s\n", why.c_str());
                }
            });
        }
    }
    if (!held->clock && why != nullptr) *why = held->error;
    return held->clock.get();
}

}  // namespace

SystemClock& SystemClock::Get() {
    static SystemClock* const clock = new SystemClock;
    return *clock;
}

void SystemClock::Use(const ClockSetting& setting, bool step) {
    auto used = std::make_shared<Used>();
    used->setting = setting;
    used->step = step;
    base::MutexLock lock(mutex_);
    used_ = std::move(used);
}

std::shared_ptr<const SystemClock::Used> SystemClock::used() const {
    base::MutexLock lock(mutex_);
    return used_;
}

ClockSetting SystemClock::Setting() const {
    return used()->setting;
}

bool CheckClockSetting(const ClockSetting& setting, std::string* why) {
    const std::string& value = setting.value;
    std::string reason = setting.error;
    if (reason.empty()) {
        if (setting.kind == ClockSetting::kFile) {
            Nanos offset = 0;
            ReadClockOffset(setting.path.c_str(), &offset, &reason);
        } else if (setting.kind != ClockSetting::kReal) {
            DaemonFor(value, setting, &reason);
        }
    }
    if (reason.empty()) return true;
    if (why != nullptr) *why = reason;
    return false;
}

bool CheckClockSettable(const ClockSetting& setting, bool step, std::string* why) {
    if (setting.kind != ClockSetting::kReal) return true;
    KernelClock& kernel = CurrentKernelClock();
    const char* reason = nullptr;
    if (!step && kernel.Synchronised()) {
        reason = kDaemonOwnsClock;
    } else if (!kernel.MayStep()) {
        reason = kNoPrivilege;
    }
    if (reason == nullptr) return true;
    if (why != nullptr) *why = reason;
    return false;
}

// The file is read each time (or its last reading given again while the file is as it was,
// ReadClockOffset): another process may set it meanwhile.
Nanos SystemClock::Now() const {
    std::shared_ptr<const Used> used = this->used();
    const ClockSetting& setting = used->setting;
    const std::string& value = setting.value;
    switch (setting.kind) {
        case ClockSetting::kReal:
            return base::WallNow();
        case ClockSetting::kFile:
            return base::WallNow() + ReadClockOffset(setting.path.c_str());
        default:
            break;
    }
    DaemonClock* daemon = setting.error.empty() ? DaemonFor(value, setting, nullptr) : nullptr;
    return daemon != nullptr ? daemon->Now() : base::WallNow();
}

bool SystemClock::Read(Nanos* now, std::string* why) const {
    std::shared_ptr<const Used> used = this->used();
    const ClockSetting& setting = used->setting;
    if (setting.kind != ClockSetting::kFile) {
        *now = Now();
        return true;
    }
    Nanos offset = 0;
    bool ok = ReadClockOffset(setting.path.c_str(), &offset, why);
    *now = base::WallNow() + offset;
    return ok;
}

bool SystemClock::Set(Nanos when, std::string* why) {
    std::shared_ptr<const Used> used = this->used();
    const ClockSetting& setting = used->setting;
    const std::string& value = setting.value;
    if (setting.kind == ClockSetting::kFile) {
        Nanos offset = 0;
        const Nanos now = base::WallNow();
        if (__builtin_sub_overflow(when, now, &offset)) {
            if (why != nullptr) *why = "the time is beyond the years the clock file can hold";
            return false;
        }
        return WriteClockOffset(setting.path.c_str(), offset, why, now);
    }
    if (setting.kind != ClockSetting::kReal) {
        std::string reason = setting.error;
        DaemonClock* daemon = reason.empty() ? DaemonFor(value, setting, &reason) : nullptr;
        if (daemon != nullptr) return daemon->Set(when, why, leapWarning.load());
        if (why != nullptr) *why = "TELETICK_CLOCK=" + value + ": " + reason;
        return false;
    }
    return SetRealClock(when, used->step, why);
}

void SystemClock::SetLeap(int leap) {
    leapWarning.store(leap);
}

bool SystemClock::Samples(DaemonSamples* samples) const {
    std::shared_ptr<const Used> used = this->used();
    const ClockSetting& setting = used->setting;
    if (setting.kind != ClockSetting::kSock && setting.kind != ClockSetting::kShm) return false;
    DaemonClock* daemon =
        setting.error.empty() ? DaemonFor(setting.value, setting, nullptr) : nullptr;
    *samples = daemon != nullptr ? daemon->Samples() : DaemonSamples{};
    return true;
}

void ReportClockRefusal(const std::string& why) {
    static base::Mutex mutex;
    static std::string told;
    base::MutexLock lock(mutex);
    if (why.empty() || why == told) return;
    told = why;
    const std::string value = SystemClock::Get().Setting().value;
    SayCause(HostMessage(value.empty() ? why : "TELETICK_CLOCK=" + value + ": " + why));
}

}  // namespace host
