// The characters a host line has received and the caller has not yet read: filled by the
// line's reader thread, emptied by the caller, with a wait for the first to come.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/host/serial_line.h"

namespace host {

class RxQueue {
  public:
    // Appends and wakes a WaitReadable.
    void Push(RxChar c);
    void Push(const std::uint8_t* bytes, std::size_t size);  // each with no error
    std::size_t Read(RxChar* out, std::size_t size);
    bool WaitReadable(std::chrono::microseconds timeout);
    std::size_t Count() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::condition_variable readable_;
    std::deque<RxChar> input_;
};

}  // namespace host
