// The computer's clock: the host's real clock; with TELETICK_CLOCK=FILE a file clock kept as an
// offset in seconds from the host's clock; with TELETICK_CLOCK=sock:PATH or shm:N the real
// clock, whose settings go to the system's time daemon as reference-clock samples.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Nanoseconds since 1970 UTC.
using Nanos = std::int64_t;

class SystemClock {
  public:
    static SystemClock& Get();
    Nanos Now() const;
    // Sets the clock; false (and *why, when given) when the setting is refused.
    bool Set(Nanos when, std::string* why = nullptr);
};

// Whether TELETICK_CLOCK can be used: false, with one line naming the variable in *why, when
// its value is malformed or its time daemon is not there. Meant for the start of a program,
// before anything is dialled.
bool CheckClockSetting(std::string* why);
// The same, with the reason printed on standard error: what both programs' entries call.
bool CheckClockSettingAtStart();

// The host's own real clock, never offset: what the far end and traces use.
Nanos HostNow();

}  // namespace host
