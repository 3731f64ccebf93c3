// The far end's settings, from "key=value,..." text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/clocks.h"

namespace sim {

// The far end's time: nanoseconds since 1970 on its call's time of day, the host's clock read
// once as the call began and carried on by the monotonic clock (base::CarriedClock), so that a
// step of the host's clock moves neither its pace nor its service's time. The far end never
// reads a clock itself: every call hands it the time, so tests can run it on a virtual clock.
using base::kNanosPerMs;
using base::kNanosPerSecond;
using base::Nanos;

enum class Answer { kConnect, kBusy, kNoAnswer, kNoCarrier };

// The time service behind the modem: NIST's, or the European code of Europe's timing centres.
enum class Service { kNist, kEuropean };

struct Options {
    Nanos offset = 0;                // the service's time minus the host's
    Nanos delay = 20 * kNanosPerMs;  // one-way delay between the modems
    int echoes = 2;                  // echoed markers measured before '#'
    int dst = -1;                    // TT field; -1: from the date
    int leap = -1;                   // L field; -1: none announced
    int dut1Tenths = 0;              // DUT1 in tenths of a second
    Answer answer = Answer::kConnect;
    Nanos hangup = 40 * kNanosPerSecond;  // from CONNECT until the service hangs up
    double noise = 0;                     // probability that a byte to the caller is corrupted
    std::uint32_t seed = 1;
    Nanos dialtime = 2 * kNanosPerSecond;
    std::string trace;   // file of events, or empty
    std::string script;  // file of lines sent instead of live time codes, or empty
    // Numbers, as their digits, that get BUSY whatever answer says: one far end for a caller
    // that dials several numbers in turn.
    std::vector<std::string> busyTo;
    Service service = Service::kNist;
    std::string zone;  // the European centre's zone; empty: Europe/Berlin
};

// The digits of a dial string or number: what tells one number from another.
std::string DialledDigits(const std::string& text);

// Applies "key=value,key=value" to *options. On a fault returns false with *error saying what
// (e.g. "unknown sim option 'foo'"); the caller adds where the text came from.
bool ParseOptions(const std::string& text, Options* options, std::string* error);

}  // namespace sim
