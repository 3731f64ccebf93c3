// The computer's clock: the host's real clock; with TELETICK_CLOCK=FILE a file clock kept as an
// offset in seconds from the host's clock; with TELETICK_CLOCK=sock:PATH or shm:N the real
// clock, whose settings go to the system's time daemon as reference-clock samples.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/clocks.h"
#include "base/mutex.h"
#include "platform/host/clock/clock_setting.h"

namespace host {

// The computer's clock reads nanoseconds since 1970 UTC.
using base::Nanos;

// What a time daemon has made of the clock's settings: the samples it took, and whether one is
// still on its way to it (waiting for the next setting, in line, or in a send).
struct DaemonSamples {
    int taken = 0;
    bool waiting = false;
};

class SystemClock {
  public:
    // The process's clock, reached through the systems' clock calls; it keeps the setting it
    // was handed at start (Use), the real clock until then. Never destroyed: a thread of the
    // emulated PC may read the clock after the static destructors.
    static SystemClock& Get();
    // The clock the settings name (TELETICK_CLOCK) and whether the real one is stepped behind
    // a time daemon (TELETICK_STEP): handed at start, and by a test that points one process at
    // several clock files in turn.
    void Use(const ClockSetting& setting, bool step);
    ClockSetting Setting() const;
    // The reading; an unreadable file clock reads as the host's clock. Read says when it is.
    Nanos Now() const;
    // The reading; false (and *why, when given) when the file clock cannot be read.
    bool Read(Nanos* now, std::string* why = nullptr) const;
    // Sets the clock; false (and *why, when given) when the setting is refused. The real clock
    // is not stepped while a time daemon keeps it synchronised, unless TELETICK_STEP=1.
    bool Set(Nanos when, std::string* why = nullptr);
    // The time code's leap warning (0 none, 1 a second inserted, 2 one deleted at the month's
    // end) that the settings from now on carry to a time daemon; other clocks have no use for it.
    void SetLeap(int leap);
    // What the time daemon has made of the settings; false when the clock is not a daemon's.
    bool Samples(DaemonSamples* samples) const;

  private:
    struct Used {
        ClockSetting setting;
        bool step = false;
    };
    std::shared_ptr<const Used> used() const;

    mutable base::Mutex mutex_;
    std::shared_ptr<const Used> used_ GUARDED_BY(mutex_) = std::make_shared<Used>();
};

// Whether setting, of TELETICK_CLOCK, can be used: false, with the reason in *why, when it is
// malformed, its file clock cannot be read or its time daemon is not there. Meant for the
// start of a program, before anything is dialled.
bool CheckClockSetting(const ClockSetting& setting, std::string* why);

// Whether this process can set the clock that setting names, as far as the start can know:
// false, with the reason in *why, for the real clock while a time daemon keeps it
// synchronised (unless step, TELETICK_STEP=1) or without the privilege to step it. A file or
// a daemon's clock needs neither. The reasons are those a refused setting gives.
bool CheckClockSettable(const ClockSetting& setting, bool step, std::string* why);

// Tells a refused setting on standard error, naming TELETICK_CLOCK (as the clock was handed
// it) and why: the system's own
// answer (DOS's AL = FFh, OS/2's return code) carries no cause. A cause is told once.
void ReportClockRefusal(const std::string& why);

}  // namespace host
