#include "platform/host/lines/rx_queue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/mutex.h"
#include "platform/host/process/shown_value.h"

namespace host {

void RxQueue::PushLocked(RxChar c, base::Nanos arrived) {
    if (input_.size() < kCapacity)
        input_.push_back({c, arrived});
    else
        ++lost_;
}

void RxQueue::Push(RxChar c, base::Nanos arrived) {
    base::MutexLock lock(mutex_);
    PushLocked(c, arrived);
    readable_.notify_all();
}

void RxQueue::Push(const std::uint8_t* bytes, std::size_t size) {
    base::MutexLock lock(mutex_);
    for (std::size_t i = 0; i < size; ++i) PushLocked({bytes[i], kRxOk}, -1);
    readable_.notify_all();
}

std::size_t RxQueue::Read(RxChar* out, std::size_t size) {
    base::MutexLock lock(mutex_);
    if (input_.empty()) return 0;
    const base::Nanos now = base::MonotonicNow();
    std::size_t n = 0;
    while (n < size && !input_.empty()) {
        const Entry& e = input_.front();
        out[n] = e.c;
        out[n].age = e.arrived >= 0 ? std::max<base::Nanos>(now - e.arrived, 0) : -1;
        ++n;
        input_.pop_front();
    }
    return n;
}

bool RxQueue::WaitReadable(std::chrono::microseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    base::MutexLock lock(mutex_);
    while (input_.empty()) {
        if (lock.WaitUntil(readable_, deadline) == std::cv_status::timeout) return !input_.empty();
    }
    return true;
}

std::size_t RxQueue::Count() const {
    base::MutexLock lock(mutex_);
    return input_.size();
}

void RxQueue::Clear() {
    base::MutexLock lock(mutex_);
    input_.clear();
}

std::uint64_t RxQueue::Lost() const {
    base::MutexLock lock(mutex_);
    return lost_;
}

void RxQueue::ReportLost(const std::string& name) const {
    std::uint64_t lost = Lost();
    if (lost == 0) return;
    std::fprintf(stderr,
                 "warning: %s: %" PRIu64
                 " received characters lost: they came faster than the program read them\n",
                 ShownValue(name).c_str(), lost);
}

}  // namespace host
