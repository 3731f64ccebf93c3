#include "teletick/program/zone_check.h"

#include <cstdio>
#include <cstdlib>

#include "teletick/program/calendar.h"
#include "teletick/program/correction.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/own_file.h"
#include "teletick/program/system.h"
#include "teletick/program/time_stamp.h"

namespace {

constexpr long long kDayNumberOf1970 = 40587;
constexpr const char kZoneDir[] = "/usr/share/zoneinfo";

long long FloorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The file the C library reads for a TZ value, as it finds it: a leading ':' dropped, a
// relative name under TZDIR. Empty for none.
std::string ZoneFileOf(const char* tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty() || name[0] == '/') return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && dir[0] ? dir : kZoneDir) + "/" + name;
}

std::string Utc(long long offset) {
    long long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string Amount(long long seconds) {
    char text[48];
    if (seconds % 3600 == 0)
        std::snprintf(text, sizeof text, "%lld hour%s", seconds / 3600, seconds == 3600 ? "" : "s");
    else if (seconds % 60 == 0)
        std::snprintf(text, sizeof text, "%lld minute%s", seconds / 60, seconds == 60 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%lld seconds", seconds);
    return text;
}

int NthSunday(long long year, int month, int n) {
    long long first = DaysFromCivil(year, month, 1);
    int weekday = static_cast<int>(first + 4 - FloorDiv(first + 4, 7) * 7);  // 0 Sunday
    return 1 + (7 - weekday) % 7 + 7 * (n - 1);
}

bool TzIs(const std::string& value) {
    const char* tz = std::getenv("TZ");
    return tz != nullptr && value == tz;
}

}  // namespace

bool CheckZoneFile(std::string* complaint) {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return true;
    std::string path = ZoneFileOf(tz);
    if (path.empty()) return true;
    std::FILE* file = nullptr;
    std::string why;
    switch (OpenOwnFile(path.c_str(), "r", &file, &why)) {
        case OwnFileOpen::kOpened:
            std::fclose(file);
            return true;
        case OwnFileOpen::kNotAFile:
            *complaint =
                "teletick: TZ=" + Shown(tz) + ": the zone file " + Shown(path) + " is " + why;
            return false;
        default:
            return true;  // not there: the library reads TZ as a rule
    }
}

bool ServiceSaysDst(long long utc) {
    CivilDate date = CivilDateOfDayNumber(FloorDiv(utc, kSecondsPerDay) + kDayNumberOf1970);
    if (date.month == 3) return date.day > NthSunday(date.year, 3, 2);
    if (date.month == 11) return date.day <= NthSunday(date.year, 11, 1);
    return date.month > 3 && date.month < 11;
}

ZoneJudgement JudgeZone(const Settings& settings, const ComputerZone& zone, long long utc,
                        const std::tm& local) {
    ZoneJudgement judged;
    long long wall = WallSeconds(local);
    judged.error = zone.InstantOf(wall, utc) - utc;
    if (judged.error == 0) return judged;
    const char* tz = std::getenv("TZ");
    std::string named = settings.zoneFromTz ? "-Z with TZ=" + Shown(tz ? tz : "")
                                            : "-T" + std::to_string(settings.zoneHours) +
                                                  (settings.useDst ? " -Dy" : " -Dn");
    long long apart = judged.error < 0 ? -judged.error : judged.error;
    judged.account = "the settings' zone, " + named + ", is " + Utc(wall - utc) +
                     " today, but this computer's zone, " + Shown(zone.name) + ", is " +
                     Utc(zone.OffsetAt(utc)) + " (" + Shown(zone.At(utc).abbreviation) +
                     "): the clock would be set " + Amount(apart) +
                     (judged.error < 0 ? " behind" : " ahead");
    judged.hint = TzIs(zone.tz) ? "-Z takes the computer's zone"
                                : "-Z with TZ=" + Shown(zone.tz) + " takes the computer's zone";
    return judged;
}

int CheckZoneBeforeCall(Settings& settings) {
    ComputerZone zone;
    if (!ReadComputerZone(zone)) return kExitRun;
    settings.computerZone = zone;
    // Now by the clock, as the computer's zone reads it; a clock that cannot be read is the
    // call's to tell.
    TimeStamp now;
    if (!now.Known()) return kExitRun;
    long long wall = WallSeconds(now.Fields());
    long long utc = zone.InstantOf(wall, wall - zone.OffsetAt(wall));
    TimeStamp local = LocalTimeAt(utc, ServiceSaysDst(utc), settings);
    if (!local.Known()) return kExitRun;
    ZoneJudgement judged = JudgeZone(settings, zone, utc, local.Fields());
    if (judged.error == 0) return kExitRun;
    settings.zoneWarned = judged.error;
    bool refused = settings.setClock && std::llabs(judged.error) >= kZoneRefusedFrom;
    std::fflush(stdout);
    if (refused)
        std::fprintf(stderr, "teletick: %s, so nothing is dialled; %s\n", judged.account.c_str(),
                     judged.hint.c_str());
    else
        std::fprintf(stderr, "teletick: warning: %s; %s\n", judged.account.c_str(),
                     judged.hint.c_str());
    return refused ? kExitSetupRefused : kExitRun;
}

ZoneAtSetting JudgeSetting(const Settings& settings, long long utc, const std::tm& local) {
    ZoneAtSetting setting;
    if (!settings.computerZone) return setting;
    ZoneJudgement judged = JudgeZone(settings, *settings.computerZone, utc, local);
    if (judged.error == 0) return setting;
    setting.refused = settings.setClock && std::llabs(judged.error) >= kZoneRefusedFrom;
    if (setting.refused)
        setting.line = "teletick: " + judged.account + ", so nothing is set; " + judged.hint;
    else if (judged.error != settings.zoneWarned)
        setting.line = "teletick: warning: " + judged.account + "; " + judged.hint;
    return setting;
}
