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

}  // namespace teletick_test
