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
    // The reading; an unreadable file clock reads as the host's clock. Read says when it is.
    Nanos Now() const;
    // The reading; false (and *why, when given) when the file clock cannot be read.
    bool Read(Nanos* now, std::string* why = nullptr) const;
    // Sets the clock; false (and *why, when given) when the setting is refused. The real clock
    // is not stepped while a time daemon keeps it synchronised (the reason goes to standard
    // error too), unless TELETICK_STEP=1.
    bool Set(Nanos when, std::string* why = nullptr);
    // The time code's leap warning (0 none, 1 a second inserted, 2 one deleted at the month's
    // end) that the settings from now on carry to a time daemon; other clocks have no use for it.
    void SetLeap(int leap);
};

// Whether value, a TELETICK_CLOCK setting, can be used: false, with the reason in *why, when
// it is malformed, its file clock cannot be read or its time daemon is not there. Meant for
// the start of a program, before anything is dialled.
bool CheckClockSetting(const char* value, std::string* why);

// Tells a refused setting on standard error, naming TELETICK_CLOCK and why: the system's own
// answer (DOS's AL = FFh, OS/2's return code) carries no cause. A cause is told once.
void ReportClockRefusal(const std::string& why);

// The host's own real clock, never offset: what the far end and traces use.
Nanos HostNow();

}  // namespace host
