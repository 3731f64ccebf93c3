#include "platform/host/rx_queue.h"

namespace host {

void RxQueue::Push(RxChar c) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.push_back(c);
    readable_.notify_all();
}

void RxQueue::Push(const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < size; ++i) input_.push_back({bytes[i], kRxOk});
    readable_.notify_all();
}

std::size_t RxQueue::Read(RxChar* out, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    while (n < size && !input_.empty()) {
        out[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

bool RxQueue::WaitReadable(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return readable_.wait_for(lock, timeout, [this] { return !input_.empty(); });
}

std::size_t RxQueue::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

void RxQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.clear();
}

}  // namespace host
