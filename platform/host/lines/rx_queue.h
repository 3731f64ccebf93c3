// The characters a host line has received and the caller has not yet read: filled by the
// line's reader thread, emptied by the caller, with a wait for the first to come. It holds at
// most kCapacity characters: a far end that sends faster than the program reads loses what
// does not fit, as a UART's receiver overruns, and the queue counts what it lost. A character
// pushed with its arrival (the monotonic moment the reader got it) is read with its age.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/clocks.h"
#include "base/mutex.h"
#include "platform/host/lines/serial_line.h"

namespace host {

class RxQueue {
  public:
    // Far more than a call needs between two reads at any rate a modem runs at.
    static constexpr std::size_t kCapacity = 16384;

    // Appends (or counts as lost, when full) and wakes a WaitReadable. `arrived` is the
    // monotonic moment the character came in, or -1 where the line does not know it.
    void Push(RxChar c, base::Nanos arrived = -1);
    void Push(const std::uint8_t* bytes, std::size_t size);  // each with no error
    // Each character with its age at this read where its arrival is known.
    std::size_t Read(RxChar* out, std::size_t size);
    bool WaitReadable(std::chrono::microseconds timeout);
    std::size_t Count() const;
    void Clear();
    // Characters that came while the queue was full.
    std::uint64_t Lost() const;
    // Tells once, on standard error, of characters lost: "warning: NAME: N characters ...".
    void ReportLost(const std::string& name) const;

  private:
    struct Entry {
        RxChar c;
        base::Nanos arrived;
    };
    void PushLocked(RxChar c, base::Nanos arrived) REQUIRES(mutex_);

    mutable base::Mutex mutex_;
    std::condition_variable readable_;
    std::deque<Entry> input_ GUARDED_BY(mutex_);
    std::uint64_t lost_ GUARDED_BY(mutex_) = 0;
};

}  // namespace host
