// The computer's clock: the host's real clock, or with TELETICK_CLOCK=FILE a file clock kept
// as an offset in seconds from the host's clock.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Nanoseconds since 1970 UTC.
using Nanos = std::int64_t;

class SystemClock {
  public:
    static SystemClock& Get();
    // The reading; an unreadable file clock reads as the host's clock. Read says when it is.
    Nanos Now() const;
    // The reading; false (and *why, when given) when the file clock cannot be read.
    bool Read(Nanos* now, std::string* why = nullptr) const;
    // Sets the clock; false (and *why, when given) when the setting is refused.
    bool Set(Nanos when, std::string* why = nullptr);
};

// The host's own real clock, never offset: what the far end and traces use.
Nanos HostNow();

}  // namespace host
