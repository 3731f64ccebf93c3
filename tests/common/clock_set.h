// A set clock held against what the program saw on the line, not against how soon a busy host
// let it set: the value a file clock or a daemon's sample holds, and the second that the far
// end's marker named.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tests/common/trace.h"

namespace teletick_test {

// A setting as the host's clock saw it: taken against the host's instant `at`, the clock then
// `offset` ahead of the host; the value set is at + offset.
struct ClockSet {
    double at = 0;
    double offset = 0;
};
// A file clock's last setting: its offset, and the instant it was taken against, which the
// file clock keeps as the file's modification time. None without a file.
std::optional<ClockSet> ReadClockSet(const std::string& path);

// A marker the far end sent ('#' or '*'), with when its last bit reached the caller.
struct SentMarker {
    double at = 0;
    char marker = 0;
};
std::vector<SentMarker> SentMarkers(const std::vector<TraceEvent>& trace);

// The service's second that a marker names, offset being the service's clock less the host's.
long long NamedSecond(const SentMarker& marker, double offset);

// The set value held against the markers that had begun to reach the caller by the set: the
// one whose second it is nearest, and how far from that second it is, shift (what the settings
// add, in seconds) taken off. A live marker names the service's first second after it (it
// leaves msADV ahead), a scripted one the second it ends on; offset is the service's clock
// less the host's. A program that sets what its marker named is within a microsecond or two,
// however late the host let it set.
struct MarkerMatch {
    bool found = false;
    std::size_t index = 0;  // into the markers
    long long second = 0;   // the named second, on the service's clock
    double error = 0;       // the set value less shift less that second
};
MarkerMatch MatchMarker(const std::vector<SentMarker>& markers, const ClockSet& set, double offset,
                        double shift = 0, double characterTime = 10.0 / 1200);

// The index of the first marker after the first '#': the one that closes the line a program
// captures once it has seen the service's calibrated marker. markers.size() when there is none.
std::size_t CapturedLineMarker(const std::vector<SentMarker>& markers);

}  // namespace teletick_test
