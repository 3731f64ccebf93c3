#include "tests/common/clock_set.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "tests/common/files.h"

namespace teletick_test {

std::optional<ClockSet> ReadClockSet(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    ClockSet set;
    set.at = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
    set.offset = std::atof(ReadFile(path).c_str());
    return set;
}

std::vector<SentMarker> SentMarkers(const std::vector<TraceEvent>& trace) {
    std::vector<SentMarker> markers;
    for (const TraceEvent& e : trace) {
        if (e.event != "tx") continue;
        const int value = std::stoi(e.value, nullptr, 16);
        if (value == '#' || value == '*') markers.push_back({e.time, static_cast<char>(value)});
    }
    return markers;
}

long long NamedSecond(const SentMarker& marker, double offset) {
    // The trace's microseconds: a scripted marker ends on its second to within them.
    constexpr double kTraceResolution = 1e-3;
    return static_cast<long long>(std::ceil(marker.at + offset - kTraceResolution));
}

MarkerMatch MatchMarker(const std::vector<SentMarker>& markers, const ClockSet& set, double offset,
                        double shift, double characterTime) {
    MarkerMatch best;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        // A byte is handed over as its first bit arrives.
        if (markers[i].at - characterTime > set.at) break;
        const long long second = NamedSecond(markers[i], offset);
        // The set value less the second, summed from the smaller parts for precision.
        const double error =
            (set.at - static_cast<double>(second - static_cast<long long>(std::floor(offset)))) +
            (set.offset - std::floor(offset)) - shift;
        if (!best.found || std::fabs(error) < std::fabs(best.error))
            best = {true, i, second, error};
    }
    return best;
}

std::size_t CapturedLineMarker(const std::vector<SentMarker>& markers) {
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i].marker == '#') return i + 1 < markers.size() ? i + 1 : markers.size();
    return markers.size();
}

}  // namespace teletick_test
