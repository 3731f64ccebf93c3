// The zone of the host's own clock, what `date` shows: TZ as the host's environment gave it,
// else /etc/localtime. A PC's or OS/2's clock holds wall-clock fields with no zone; the
// stand-ins map those fields to the host's clock through this zone, never through the TZ that
// a program sets for itself. The C library keeps one zone per process, the program's, so the
// host's is taken from the library once, at start, into a table of its offsets; converting
// with the table reads only that table (no lock, no allocation, no TZ), so it is safe on any
// thread and in a stopped context's place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace host {

class HostZone {
  public:
    // From its instant on, until the next span's, the zone keeps one offset, flag and
    // abbreviation. The first span reaches back without end.
    struct Span {
        std::int64_t from;
        long offset;  // seconds east of universal time
        bool dst;     // what the zone data calls daylight saving time
        char abbreviation[8];
    };

    // The host's zone: the one captured by CaptureHostZone, else the process's zone at the
    // first use.
    static const HostZone& Get();
    // Takes the zone that tz names (a TZ value; null: TZ unset, /etc/localtime) from the C
    // library. It sets TZ for the while and puts it back, so it belongs to the start of a
    // process or to a test, before other threads look at the environment. A zone file that is
    // there but not a regular file (a pipe would hold the library's open for good) is not
    // read: the zone is then universal time, and *why (when given) says what stands there.
    static HostZone Load(const char* tz, std::string* why = nullptr);
    // Makes zone the host's zone; before any conversion runs, not beside one.
    static void Use(HostZone zone);

    // The file the C library reads for the TZ value tz (null: unset), as it finds it: a
    // leading ':' dropped, a relative name under TZDIR (/usr/share/zoneinfo).
    static std::string ZoneFile(const char* tz);

    // Broken-down wall-clock time at utc, with tm_wday, tm_yday and tm_isdst filled in.
    std::tm Local(std::int64_t utc) const;
    // Seconds east of universal time at utc, and the offset of standard time there: the
    // lesser of the two a zone with daylight saving keeps, also where the zone data calls the
    // winter's the daylight saving one (Dublin's GMT, Morocco's Ramadan).
    long Offset(std::int64_t utc) const;
    long StandardOffset(std::int64_t utc) const;
    // The zone's abbreviation at utc ("MST", "CEST").
    std::string Abbreviation(std::int64_t utc) const;
    // The instant that the wall-clock fields (year, month, day, hour, minute, second of
    // fields; the rest is not looked at) name. Fields that name two instants (in the hour a
    // clock is put back) give the one nearer to hint; fields that name none (in the hour
    // skipped) are read with the offset before the change, as mktime reads them.
    std::int64_t Instant(const std::tm& fields, std::int64_t hint) const;

    // How the zone was named: the TZ value, or /etc/localtime with the zone it leads to.
    const std::string& Name() const { return name_; }
    // The TZ value that names the zone for a program: TZ as given, else ":/etc/localtime".
    const std::string& Tz() const { return tz_; }
    // Every change of the table, in order; it is exact from 1970 to 2110, beyond both
    // systems' clocks (DOS 1980 to 2107, OS/2 1980 to 2079), and outside it the edge's span
    // holds.
    const std::vector<Span>& Spans() const { return spans_; }

    // A span as the stand-ins hand it to a program (DOS's and OS/2's ZONESPAN): its instant in
    // seconds since 1980-01-01 00:00 universal time, where both systems' clocks begin.
    struct ProgramSpan {
        std::uint32_t from;
        std::int32_t offset;
        char abbreviation[8];
    };
    static constexpr std::int64_t kProgramEpoch = 315532800;  // 1980-01-01 00:00 UTC
    // The spans from the program's epoch on, at most most of them (the last kept then holds
    // on): the one in force at the epoch first, from 0.
    std::vector<ProgramSpan> ProgramSpans(std::size_t most) const;

    // The zone into a system's ZONETABLE (dos.h's and os2.h's have the same fields): how the
    // computer names it, the TZ that names it for a program, and as many of its ProgramSpans as
    // the table has room for. The rest of the table is left as it is.
    template <class Table>
    void FillTable(Table& table) const {
        CopyName(name_, table.name, sizeof table.name);
        CopyName(tz_, table.tz, sizeof table.tz);
        const std::size_t room = sizeof table.spans / sizeof table.spans[0];
        const std::vector<ProgramSpan> spans = ProgramSpans(room);
        table.count = static_cast<decltype(table.count)>(spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            table.spans[i].from = spans[i].from;
            table.spans[i].offset = spans[i].offset;
            std::memcpy(table.spans[i].abbreviation, spans[i].abbreviation,
                        sizeof table.spans[i].abbreviation);
        }
    }

  private:
    const Span& At(std::int64_t utc) const;
    // text into a field of size bytes, cut to fit and ended by a zero byte.
    static void CopyName(const std::string& text, char* field, std::size_t size);

    std::vector<Span> spans_;
    std::string name_;
    std::string tz_;
};

// Takes the host's zone from the environment as the host gave it; the entries call it (through
// DefaultTimeZone) before the program's TZ is set. A TZ whose zone file is not a regular file
// ends the process with status 1 and one line naming it.
void CaptureHostZone();

}  // namespace host
