#include "platform/host/clock/clock_kernel.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace host {

namespace {

using base::kNanosPerSecond;
constexpr long kPhaseLimitMicros = 16000000;

class HostKernelClock : public KernelClock {
  public:
    // Reading the status (modes 0) needs no privilege.
    bool Synchronised() override {
        timex tx{};
        if (ntp_adjtime(&tx) < 0) return false;
        return KernelReportsSynchronised(tx.status, tx.maxerror);
    }

    // The kernel looks at the effective set alone (capable(CAP_SYS_TIME)); root without the
    // capability in its bounding set does not have it either.
    bool MayStep() override {
        __user_cap_header_struct header{};
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0) return false;
        return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
    }

    int Step(Nanos when) override {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(when / kNanosPerSecond);
        ts.tv_nsec = static_cast<long>(when % kNanosPerSecond);
        if (ts.tv_nsec < 0) {
            ts.tv_nsec += kNanosPerSecond;
            --ts.tv_sec;
        }
        return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
    }
};

std::atomic<KernelClock*> chosen{nullptr};

}  // namespace

bool KernelReportsSynchronised(int status, long maxerrorMicros) {
    return (status & STA_UNSYNC) == 0 && maxerrorMicros < kPhaseLimitMicros;
}

KernelClock& CurrentKernelClock() {
    static HostKernelClock kernel;
    KernelClock* clock = chosen.load();
    return clock != nullptr ? *clock : kernel;
}

void UseKernelClock(KernelClock* clock) {
    chosen.store(clock);
}

}  // namespace host
