#include "platform/host/settings/zone_warning.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim/time_code.h"

namespace host {

namespace {

std::string Utc(long offset) {
    long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string Amount(long seconds) {
    char text[48];
    if (seconds % 3600 == 0)
        std::snprintf(text, sizeof text, "%ld hour%s", seconds / 3600, seconds == 3600 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%ld minutes", seconds / 60);
    return text;
}

// The service's indicator for the day: daylight saving by the United States' calendar, which
// the service's time code follows (the far end's model of it).
bool ServiceSaysDst(std::int64_t utc) {
    std::int64_t days = utc / 86400 - (utc % 86400 < 0 ? 1 : 0);
    sim::CivilDate date = sim::CivilFromDays(days);
    int code = sim::DstCode(date);
    return code >= 1 && code <= 50;
}

}  // namespace

std::string ZoneWarning(const ProgramZone& zone, const HostZone& hostZone, std::int64_t utc) {
    long program = 0;
    std::string named;
    if (zone.fromTz) {
        std::time_t t = static_cast<std::time_t>(utc);
        std::tm local{};
        localtime_r(&t, &local);
        program = local.tm_gmtoff;
        const char* tz = std::getenv("TZ");
        named = std::string("-Z with TZ=") + (tz ? tz : "");
    } else {
        program = -zone.hours * 3600 + (zone.useDst && ServiceSaysDst(utc) ? 3600 : 0);
        named = "-T" + std::to_string(zone.hours) + (zone.useDst ? " -Dy" : " -Dn");
    }
    long host = hostZone.Offset(utc);
    if (program == host) return "";
    long off = program - host;
    return "teletick: warning: the settings' zone, " + named + ", is " + Utc(program) +
           " today, but this computer's zone, " + hostZone.Name() + ", is " + Utc(host) + " (" +
           hostZone.Abbreviation(utc) + "): the clock would be set " +
           Amount(off < 0 ? -off : off) + (off < 0 ? " behind" : " ahead") + "; -Z" +
           (hostZone.Name().rfind("TZ=", 0) == 0 ? "" : " with TZ=:/etc/localtime") +
           " takes the computer's zone";
}

void WarnIfZoneDisagrees(const ProgramZone& zone) {
    if (!isatty(STDIN_FILENO)) return;  // nobody at a terminal to read it before the call
    std::string line = ZoneWarning(zone, HostZone::Get(), std::time(nullptr));
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace host
