#include "tests/common/trace.h"

#include <sstream>

#include "tests/common/files.h"

namespace teletick_test {

std::vector<TraceEvent> ReadTrace(const std::string& path) {
    std::vector<TraceEvent> events;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        TraceEvent e;
        if (fields >> e.time >> e.event) {
            fields >> e.value;
            events.push_back(e);
        }
    }
    return events;
}

std::string TraceBytes(const std::vector<TraceEvent>& trace, const std::string& event) {
    std::string bytes;
    for (const TraceEvent& e : trace)
        if (e.event == event) bytes += static_cast<char>(std::stoi(e.value, nullptr, 16));
    return bytes;
}

}  // namespace teletick_test
