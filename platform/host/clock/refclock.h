// A reference-clock sample handed to the system's time daemon in place of a change of the real
// clock, and the two ways of handing it over.
#pragma once
#include <memory>
#include <string>

#include "platform/host/clock/clock.h"

namespace host {

struct RefclockSample {
    Nanos local = 0;   // the host's real clock at the instant the program set the clock
    Nanos offset = 0;  // the time the program set at that instant minus local
    int leap = 0;      // 0 none, 1 a second is inserted, 2 one is deleted at the month's end
};

class Refclock {
  public:
    virtual ~Refclock() = default;
    // False (and *why) when the daemon did not take it.
    virtual bool Send(const RefclockSample& sample, std::string* why) = 0;
};

}  // namespace host
