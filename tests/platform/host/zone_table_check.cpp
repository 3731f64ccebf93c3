#include "tests/platform/host/zone_table_check.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/host/process/host_zone.h"

namespace teletick_test {

namespace {

std::string Utc(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

}  // namespace

std::vector<std::string> ZoneTableAgainstLibrary(const std::string& tz, std::int64_t from,
                                                 std::int64_t to, std::int64_t step,
                                                 std::size_t most) {
    host::HostZone zone = host::HostZone::Load(tz.c_str());
    std::optional<std::string> saved;
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz.c_str(), 1);
    tzset();
    std::vector<std::string> wrong;
    auto look = [&](std::int64_t t) {
        if (wrong.size() >= most) return;
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm want{};
        localtime_r(&tt, &want);
        long offset = zone.Offset(t);
        bool dst = zone.Local(t).tm_isdst > 0;
        std::string abbreviation = zone.Abbreviation(t);
        if (offset != want.tm_gmtoff || dst != (want.tm_isdst > 0) ||
            abbreviation != (want.tm_zone ? want.tm_zone : "")) {
            char line[200];
            std::snprintf(line, sizeof line, "%s at %s: the table %ld %d %s, the library %ld %d %s",
                          tz.c_str(), Utc(t).c_str(), offset, dst ? 1 : 0, abbreviation.c_str(),
                          static_cast<long>(want.tm_gmtoff), want.tm_isdst > 0 ? 1 : 0,
                          want.tm_zone ? want.tm_zone : "");
            wrong.push_back(line);
        }
    };
    for (const host::HostZone::Span& span : zone.Spans()) {
        if (span.from <= from || span.from >= to) continue;
        look(span.from - 1);
        look(span.from);
    }
    for (std::int64_t t = from; t < to; t += step) look(t);
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return wrong;
}

}  // namespace teletick_test
