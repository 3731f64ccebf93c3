// The far end's trace read back: one line per event, "TIME EVENT [VALUE]".
#pragma once
#include <string>
#include <vector>

namespace teletick_test {

struct TraceEvent {
    double time = 0;
    std::string event;
    std::string value;
};
std::vector<TraceEvent> ReadTrace(const std::string& path);
// The bytes of the events named (rx or tx), in order.
std::string TraceBytes(const std::vector<TraceEvent>& trace, const std::string& event);

// What a busy host took from the caller, as the far end saw it: the slowest of the caller's
// echoes of a marker, from the marker's arrival (tx '*') to the echo's (rx '*'), less the
// echo's own character time (at 1200 bit/s unless given). The service advances its marker by
// half of each round trip and the caller sets the clock as late as it sees the marker, so a
// test of the set clock allows this on top of the call's own error: what the program did,
// not how fast the host let it.
double SlowestEchoTurnaround(const std::vector<TraceEvent>& trace,
                             double characterTime = 10.0 / 1200);

}  // namespace teletick_test
