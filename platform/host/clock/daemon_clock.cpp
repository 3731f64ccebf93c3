#include "platform/host/clock/daemon_clock.h"

#include <cstdio>

#include "base/clocks.h"
#include "base/mutex.h"
#include "platform/host/clock/refclock_shm.h"
#include "platform/host/clock/refclock_sock.h"

namespace host {

int SamplesPerCall(const ClockSetting& clock, int samples) {
    if (clock.kind != ClockSetting::kSock && clock.kind != ClockSetting::kShm) return 0;
    return samples >= 1 && samples <= kMostSamples ? samples : kDefaultSamples;
}

std::unique_ptr<DaemonClock> DaemonClock::Open(const ClockSetting& setting, std::string* why) {
    std::unique_ptr<Refclock> refclock;
    if (setting.kind == ClockSetting::kSock) {
        refclock = SockRefclock::Open(setting.path, why);
    } else if (setting.kind == ClockSetting::kShm) {
        refclock = ShmRefclock::Open(setting.unit, why);
    } else {
        *why = "not a time daemon's setting";
    }
    if (!refclock) return nullptr;
    return std::make_unique<DaemonClock>(std::move(refclock));
}

DaemonClock::DaemonClock(std::unique_ptr<Refclock> refclock, std::chrono::milliseconds settle)
    : refclock_(std::move(refclock)), settle_(settle) {
    sender_ = std::thread([this] { Run(); });
}

DaemonClock::~DaemonClock() {
    std::string why;
    if (!Close(&why)) std::fprintf(stderr, "TELETICK_CLOCK: %s\n", why.c_str());
}

Nanos DaemonClock::Now() const {
    base::MutexLock lock(mutex_);
    return base::WallNow() + (pending_ ? pending_->offset : 0);
}

bool DaemonClock::Set(Nanos when, std::string* why, int leap) {
    const Nanos local = base::WallNow();
    bool now;
    {
        base::MutexLock lock(mutex_);
        auto at = std::chrono::steady_clock::now();
        if (pending_ && at >= due_) QueueLocked(due_);
        pending_ = RefclockSample{local, when - local, leap};
        due_ = at + settle_;
        now = closed_;
        if (now)
            QueueLocked(at);
        else
            changed_.notify_all();
    }
    return !now || SendQueued(why);
}

bool DaemonClock::Close(std::string* why) {
    bool joining;
    {
        base::MutexLock lock(mutex_);
        joining = !closed_;
        closed_ = true;
        changed_.notify_all();
    }
    if (joining && sender_.joinable()) sender_.join();
    {
        base::MutexLock lock(mutex_);
        if (pending_) QueueLocked(std::chrono::steady_clock::now());
    }
    return SendQueued(why);
}

DaemonSamples DaemonClock::Samples() const {
    base::MutexLock lock(mutex_);
    return {taken_, pending_.has_value() || !queued_.empty() || sending_};
}

void DaemonClock::QueueLocked(std::chrono::steady_clock::time_point handedOver) {
    queued_.push_back({*pending_, handedOver + kSendBound});
    pending_.reset();
}

bool DaemonClock::SendQueued(std::string* why) {
    base::MutexLock one(sendMutex_);
    bool all = true;
    for (;;) {
        Outgoing out;
        {
            base::MutexLock lock(mutex_);
            if (queued_.empty()) return all;
            out = queued_.front();
            queued_.pop_front();
            sending_ = true;
        }
        std::string cause;
        bool taken = refclock_->SendBy(out.sample, out.deadline, &cause);
        {
            base::MutexLock lock(mutex_);
            sending_ = false;
            if (taken) ++taken_;
        }
        if (taken) continue;
        if (all && why != nullptr)
            *why = cause;
        else
            std::fprintf(stderr, "TELETICK_CLOCK: %s\n", cause.c_str());
        all = false;
    }
}

void DaemonClock::Run() {
    base::MutexLock lock(mutex_);
    while (!closed_) {
        if (pending_ && std::chrono::steady_clock::now() >= due_) QueueLocked(due_);
        if (!queued_.empty()) {
            lock.Unlock();
            SendQueued(nullptr);
            lock.Lock();
        } else if (pending_) {
            lock.WaitUntil(changed_, due_);
        } else {
            lock.Wait(changed_);
        }
    }
}

}  // namespace host
