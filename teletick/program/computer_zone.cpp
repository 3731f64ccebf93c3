#include "teletick/program/computer_zone.h"

#include <cstdlib>

const ZoneSpanOf& ComputerZone::At(long long utc) const {
    static const ZoneSpanOf kUniversal{0, 0, "UTC"};
    if (spans.empty()) return kUniversal;
    std::size_t i = 0;
    while (i + 1 < spans.size() && spans[i + 1].from <= utc) ++i;
    return spans[i];
}

long long ComputerZone::InstantOf(long long wall, long long hint) const {
    bool found = false;
    long long best = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        long long t = wall - spans[i].offset;
        bool inside = t >= spans[i].from && (i + 1 == spans.size() || t < spans[i + 1].from);
        if (inside && (!found || std::llabs(t - hint) < std::llabs(best - hint))) {
            best = t;
            found = true;
        }
    }
    if (found) return best;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (wall - spans[i - 1].offset >= spans[i].from && wall - spans[i].offset < spans[i].from)
            return wall - spans[i - 1].offset;
    }
    return wall - OffsetAt(wall);
}
