#include "platform/host/process/host_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/civil_calendar.h"
#include "base/file_open.h"
#include "platform/host/process/shown_value.h"

namespace host {

namespace {

constexpr std::int64_t kDay = 86400;
// The table covers 1970 to 2110, beyond both systems' clocks (DOS 1980 to 2107, OS/2 1980 to
// 2079) in every zone; outside it the edge's offset holds.
constexpr std::int64_t kFirst = 0;          // 1970-01-01
constexpr std::int64_t kLast = 4417977600;  // 2110-01-01
// A span the zone data calls standard time, between two it calls daylight saving time with a
// lesser offset, is a summer (Dublin's) when it ends within a year.
constexpr std::int64_t kYear = 366 * kDay;

constexpr const char kDefaultZoneFile[] = "/etc/localtime";
constexpr const char kDefaultZoneDir[] = "/usr/share/zoneinfo";

std::optional<std::string> Copy(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

void SetTz(const std::optional<std::string>& value) {
    if (value)
        setenv("TZ", value->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

std::string LocaltimeName() {
    std::string name = kDefaultZoneFile;
    char target[512];
    ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
    if (n <= 0) return name;
    target[n] = '\0';
    const char* zone = std::strstr(target, "zoneinfo/");
    return zone ? name + " (" + (zone + 9) + ")" : name;
}

struct Sample {
    long offset;
    bool dst;
    char abbreviation[8];
    bool operator==(const Sample& o) const {
        return offset == o.offset && dst == o.dst &&
               std::strncmp(abbreviation, o.abbreviation, sizeof abbreviation) == 0;
    }
};

// What the C library's present zone makes of an instant.
Sample Probe(std::int64_t utc) {
    std::time_t t = static_cast<std::time_t>(utc);
    std::tm local{};
    Sample s{};
    if (localtime_r(&t, &local) == nullptr) return s;
    s.offset = local.tm_gmtoff;
    s.dst = local.tm_isdst > 0;
    if (local.tm_zone) std::strncpy(s.abbreviation, local.tm_zone, sizeof s.abbreviation - 1);
    return s;
}

// Never destroyed: exit routines and the emulated PC, which outlives static destructors, may
// still read the clock.
HostZone& Slot() {
    static HostZone* zone = new HostZone;
    return *zone;
}
bool loaded = false;

}  // namespace

std::string HostZone::ZoneFile(const char* tz) {
    if (tz == nullptr) return kDefaultZoneFile;
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty()) return kDefaultZoneFile;
    if (name[0] == '/') return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && dir[0] ? dir : kDefaultZoneDir) + "/" + name;
}

HostZone HostZone::Load(const char* tz, std::string* why) {
    std::optional<std::string> wanted = Copy(tz);
    HostZone zone;
    zone.name_ = wanted ? "TZ=" + *wanted : LocaltimeName();
    zone.tz_ = wanted ? *wanted : std::string(":") + kDefaultZoneFile;
    // The library opens the zone file and waits on what it finds there; a pipe would hold it
    // for good. What is not there, or is a directory, the library reads as a rule instead.
    std::string path = ZoneFile(tz), whyNot;
    int fd = base::OpenWithoutWaiting(path, O_RDONLY, true, &whyNot);
    if (fd >= 0) {
        close(fd);
    } else if (errno == EINVAL) {
        if (why) *why = "the zone file " + path + " is " + whyNot;
        zone.spans_.push_back(Span{INT64_MIN, 0, false, "UTC"});
        return zone;
    }
    std::optional<std::string> saved = Copy(std::getenv("TZ"));
    SetTz(wanted);
    auto push = [&zone](std::int64_t from, const Sample& s) {
        Span span{from, s.offset, s.dst, {}};
        std::memcpy(span.abbreviation, s.abbreviation, sizeof span.abbreviation);
        zone.spans_.push_back(span);
    };
    // A day's steps, each change within the day then found to the second; a zone may change
    // more than once in a day, so the day is searched again after each change found.
    Sample last = Probe(kFirst);
    push(INT64_MIN, last);
    for (std::int64_t t = kFirst + kDay; t <= kLast; t += kDay) {
        Sample end = Probe(t);
        std::int64_t same = t - kDay;
        while (!(end == last)) {
            std::int64_t changed = t;
            while (changed - same > 1) {
                std::int64_t mid = same + (changed - same) / 2;
                (Probe(mid) == last ? same : changed) = mid;
            }
            last = Probe(changed);
            push(changed, last);
            same = changed;
        }
    }
    SetTz(saved);
    return zone;
}

void HostZone::Use(HostZone zone) {
    Slot() = std::move(zone);
    loaded = true;
}

const HostZone& HostZone::Get() {
    if (!loaded) CaptureHostZone();
    return Slot();
}

void CaptureHostZone() {
    const char* tz = std::getenv("TZ");
    std::string why;
    HostZone zone = HostZone::Load(tz, &why);
    if (!why.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "teletick: TZ=%s: %s\n", ShownValue(tz ? tz : "").c_str(),
                     ShownValue(why).c_str());
        std::exit(1);
    }
    HostZone::Use(std::move(zone));
}

const HostZone::Span& HostZone::At(std::int64_t utc) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), utc,
                                  [](std::int64_t t, const Span& s) { return t < s.from; });
    return *(after - 1);
}

long HostZone::Offset(std::int64_t utc) const {
    return At(utc).offset;
}

long HostZone::StandardOffset(std::int64_t utc) const {
    const Span* span = &At(utc);
    const Span* first = spans_.data();
    const Span* end = first + spans_.size();
    if (span->dst) {
        // Daylight saving time: standard time is the one beside it, unless that lies above it
        // (a negative saving: then the data's daylight saving time is the zone's standard).
        const Span* standard = nullptr;
        for (const Span* s = span; s >= first && !standard; --s)
            if (!s->dst) standard = s;
        for (const Span* s = span; s < end && !standard; ++s)
            if (!s->dst) standard = s;
        return standard && standard->offset < span->offset ? standard->offset : span->offset;
    }
    // Standard time by the data, but a summer between two spans flagged below it (Dublin's
    // IST between two GMTs): the lesser offset is the standard one.
    long least = span->offset;
    if (span + 1 < end && span[1].from - kYear < span->from) {
        if (span > first && span[-1].dst) least = std::min(least, span[-1].offset);
        if (span[1].dst) least = std::min(least, span[1].offset);
    }
    return least;
}

void HostZone::CopyName(const std::string& text, char* field, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::vector<HostZone::ProgramSpan> HostZone::ProgramSpans(std::size_t most) const {
    std::vector<ProgramSpan> spans;
    for (std::size_t i = 0; i < spans_.size() && spans.size() < most; ++i) {
        bool last = i + 1 == spans_.size();
        if (!last && spans_[i + 1].from <= kProgramEpoch) continue;  // over before the epoch
        std::int64_t from = std::max<std::int64_t>(spans_[i].from, kProgramEpoch) - kProgramEpoch;
        if (from > UINT32_MAX) break;
        ProgramSpan span{
            static_cast<std::uint32_t>(from), static_cast<std::int32_t>(spans_[i].offset), {}};
        std::memcpy(span.abbreviation, spans_[i].abbreviation, sizeof span.abbreviation);
        spans.push_back(span);
    }
    return spans;
}

std::string HostZone::Abbreviation(std::int64_t utc) const {
    return At(utc).abbreviation;
}

std::tm HostZone::Local(std::int64_t utc) const {
    const Span& span = At(utc);
    std::int64_t local = utc + span.offset;
    std::int64_t days = base::FloorDiv(local, kDay);
    std::int64_t second = local - days * kDay;
    base::CivilDate date = base::CivilFromDays(days);
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = static_cast<int>(second / 3600);
    tm.tm_min = static_cast<int>(second / 60 % 60);
    tm.tm_sec = static_cast<int>(second % 60);
    tm.tm_wday = base::DayOfWeek(days);
    tm.tm_yday = static_cast<int>(days - base::DaysFromCivil({date.year, 1, 1}));
    tm.tm_isdst = span.dst ? 1 : 0;
    return tm;
}

std::int64_t HostZone::Instant(const std::tm& fields, std::int64_t hint) const {
    std::int64_t month = fields.tm_mon;
    std::int64_t year = fields.tm_year + 1900LL + base::FloorDiv(month, 12);
    month -= base::FloorDiv(month, 12) * 12;
    std::int64_t wall =
        base::DaysFromCivil({static_cast<int>(year), static_cast<int>(month) + 1, 1}) * kDay +
        (fields.tm_mday - 1LL) * kDay + fields.tm_hour * 3600LL + fields.tm_min * 60LL +
        fields.tm_sec;
    std::optional<std::int64_t> best;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        std::int64_t t = wall - spans_[i].offset;
        bool inside = t >= spans_[i].from && (i + 1 == spans_.size() || t < spans_[i + 1].from);
        if (inside && (!best || std::llabs(t - hint) < std::llabs(*best - hint))) best = t;
    }
    if (best) return *best;
    // In the hour skipped: the offset before the change.
    for (std::size_t i = 1; i < spans_.size(); ++i) {
        if (wall - spans_[i - 1].offset >= spans_[i].from &&
            wall - spans_[i].offset < spans_[i].from)
            return wall - spans_[i - 1].offset;
    }
    return wall - Offset(wall);
}

}  // namespace host
