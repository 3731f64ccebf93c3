// The zone of the host's own clock, what `date` shows: TZ as the host's environment gave it,
// else /etc/localtime. A PC's or OS/2's clock holds wall-clock fields with no zone; the
// stand-ins map those fields to the host's clock through this zone, never through the TZ that
// a program sets for itself. The C library keeps one zone per process, the program's, so the
// host's is taken from the library once, at start, into a table of its offsets; converting
// with the table reads only that table (no lock, no allocation, no TZ), so it is safe on any
// thread and in a stopped context's place.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace host {

class HostZone {
  public:
    // The host's zone: the one captured by CaptureHostZone, else the process's zone at the
    // first use.
    static const HostZone& Get();
    // Takes the zone that tz names (a TZ value; null: TZ unset, /etc/localtime) from the C
    // library. It sets TZ for the while and puts it back, so it belongs to the start of a
    // process or to a test, before other threads look at the environment.
    static HostZone Load(const char* tz);
    // Makes zone the host's zone; before any conversion runs, not beside one.
    static void Use(HostZone zone);

    // Broken-down wall-clock time at utc, with tm_wday, tm_yday and tm_isdst filled in.
    std::tm Local(std::int64_t utc) const;
    // Seconds east of universal time at utc, and the offset of standard time there.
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

  private:
    // From its instant on, until the next span's, the zone keeps one offset.
    struct Span {
        std::int64_t from;
        long offset;
        bool dst;
        char abbreviation[8];
    };
    const Span& At(std::int64_t utc) const;

    std::vector<Span> spans_;
    std::string name_;
};

// Takes the host's zone from the environment as the host gave it; the entries call it (through
// DefaultTimeZone) before the program's TZ is set.
void CaptureHostZone();

}  // namespace host
