// The zone the computer's clock keeps its local time in, as its system tells it: the stand-ins
// do (the DOS one on INT 2Fh, the OS/2 one in a named block); a real DOS or OS/2 keeps its clock
// in no zone it knows of, and the program then knows nothing of it.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct ZoneSpanOf {
    long long from;  // seconds since 1970-01-01 00:00 universal time
    long offset;     // seconds east of universal time
    std::string abbreviation;
};

struct ComputerZone {
    std::string name;               // as the computer names it ("TZ=Europe/Berlin")
    std::string tz;                 // the TZ value that names it for a program (":/etc/localtime")
    std::vector<ZoneSpanOf> spans;  // in order; the first holds from the start of time (none:
                                    // universal time)

    const ZoneSpanOf& At(long long utc) const;
    long OffsetAt(long long utc) const { return At(utc).offset; }
    // The instant the clock takes a wall-clock count (calendar.h) for: of two (the hour put
    // back) the one nearer hint; in the hour skipped, read with the offset before it.
    long long InstantOf(long long wall, long long hint) const;
};

// The seconds of the systems' epoch, 1980-01-01 00:00 universal time, since 1970.
inline constexpr long long kSystemsEpoch = 315532800;

// A system's ZONETABLE (dos.h, os2.h: the same fields) as the program keeps it; false, with
// zone untouched, when the table is not one (no span, or spans out of order).
template <class Table>
bool ZoneOfTable(const Table& table, ComputerZone& zone) {
    if (table.count < 1 || table.count > sizeof table.spans / sizeof table.spans[0]) return false;
    ComputerZone read;
    read.name.assign(table.name, strnlen(table.name, sizeof table.name));
    read.tz.assign(table.tz, strnlen(table.tz, sizeof table.tz));
    for (unsigned i = 0; i < table.count; ++i) {
        const auto& span = table.spans[i];
        if (i > 0 && span.from <= table.spans[i - 1].from) return false;
        const char* a = span.abbreviation;
        read.spans.push_back(ZoneSpanOf{i == 0 ? -(1LL << 62) : kSystemsEpoch + span.from,
                                        static_cast<long>(span.offset),
                                        std::string(a, strnlen(a, sizeof span.abbreviation))});
    }
    zone = std::move(read);
    return true;
}
