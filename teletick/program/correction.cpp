#include "teletick/program/correction.h"

#include <cstring>

#include "teletick/program/calendar.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/system.h"
#include "teletick/program/zone_check.h"
#include "teletick/support/error.h"

namespace {

constexpr const char kPattern[] = "%a %m-%d-%Y  %I:%M:%S %p";
// The Modified Julian Day of 1970-01-01.
constexpr long long kUnixDayNumber = 40587;
constexpr const char kNoTimeCode[] = "TimeCode::Decode : no usable time code in the captured line";
constexpr const char kUnreadable[] =
    "TimeStamp::TimeStamp : the computer's clock could not be read; nothing was set";
constexpr const char kDisagrees[] =
    "TimeCode::Decode : the captured line disagrees with the line before it";
constexpr const char kEarlyMarker[] =
    "TimeCode::Decode : the on-time marker came before the end of its line";
constexpr const char kRefused[] = "TimeStamp::SetSystemClock : the system clock could not be set";
constexpr const char kNoLineEnd[] =
    "TimeCode::Decode : the line's end did not follow its on-time marker";

void PrintDifference(std::FILE* out, long long difference) {
    if (difference == 0)
        std::fprintf(out, "\nComputer system clock was correct.\n");
    else if (difference < 0)
        std::fprintf(out, "\nComputer system clock was slow by %lld sec.\n", -difference);
    else
        std::fprintf(out, "\nComputer system clock was fast by %lld sec.\n", difference);
}

bool HasDigit(const CaptureBuffer& text) {
    for (std::size_t i = 0; i < kCaptureSize && text[i] != '\0'; ++i)
        if (text[i] >= '0' && text[i] <= '9') return true;
    return false;
}

// The service sends a line a second; after a leap second (second 60) the next line names the
// same instant.
bool AgreesWithLineBefore(const TimeCode& code, const ServiceTime& utc,
                          const CaptureBuffer* lineBefore) {
    if (lineBefore == nullptr || !HasDigit(*lineBefore)) return true;
    TimeCode before(*lineBefore);
    ServiceTime earlier;
    if (!before.Decode(earlier)) return false;
    long long step = code.Seconds(utc) - before.Seconds(earlier);
    return step == 1 || (step == 0 && earlier.second == 60);
}

// The service's line is 50 characters, its on-time marker the last: a marker that ends the
// capture sooner is a garbled byte, and the instant it gives is wrong by the characters
// still to come. A capture that ended on its length gives no instant to check.
bool MarkerEndsAWholeLine(const CaptureBuffer& capture) {
    constexpr std::size_t kLineLength = 50;
    std::size_t length = strnlen(capture, kCaptureSize);
    if (length == 0 || (capture[length - 1] != '*' && capture[length - 1] != '#')) return true;
    std::size_t start = length;
    while (start > 0 && capture[start - 1] != '\n') --start;
    return length - start >= kLineLength;
}

// The leap warning of a line, passed on only when the line before says the same: one garbled
// digit would otherwise make a time daemon insert or delete a second.
int AgreedLeap(const ServiceTime& utc, const CaptureBuffer* lineBefore) {
    if (utc.leap == 0 || lineBefore == nullptr) return 0;
    ServiceTime earlier;
    if (!TimeCode(*lineBefore).Decode(earlier)) return 0;
    return earlier.leap == utc.leap ? utc.leap : 0;
}

// The service's universal time in seconds since 1970.
long long UtcOf(const TimeCode& code, const ServiceTime& utc) {
    return code.Seconds(utc) - kUnixDayNumber * kSecondsPerDay;
}

TimeStamp LocalTimeOf(const TimeCode& code, const ServiceTime& utc, const Settings& settings) {
    return LocalTimeAt(UtcOf(code, utc), utc.dst, settings);
}

// Nothing is set: the complaint on standard error and in the log, and the run's exit code.
int Refuse(const char* complaint, Log& log) {
    Error(complaint, " ", "\n", 0);
    if (log.IsOpen()) std::fprintf(log.Stream(), "\n%s\n", complaint);
    return 1;
}

}  // namespace

// mktime is told the service's indicator, whether or not the run honours it, but the fields
// come out as they went in: the clock gets the local time the settings make, whatever TZ's
// rules say of it. Under -Z the zone's own rules turn universal time into local time: the
// indicator follows the United States' rules, and a zone without daylight saving (UTC) or of
// half hours would be off.
TimeStamp LocalTimeAt(long long utc, bool dst, const Settings& settings) {
    if (settings.zoneFromTz) return TimeStamp(static_cast<std::time_t>(utc));
    long long wall = utc + (dst && settings.useDst ? 3600 : 0) - settings.zoneHours * 3600LL;
    std::tm fields = WallFields(wall);
    return TimeStamp(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                     fields.tm_min, fields.tm_sec, dst ? 1 : 0);
}

void ReportCorrection(TimeStamp& before, TimeStamp& after, bool clockSet, Log& log,
                      std::FILE* screen) {
    long long difference = static_cast<long long>(before.Value()) - after.Value();
    std::fprintf(screen, "\nPrevious system clock setting was            %s",
                 before.Format(kPattern));
    std::fprintf(screen, "\nSystem clock %s been set to          %s",
                 clockSet ? "has       " : "would have", after.Format(kPattern));
    PrintDifference(screen, difference);
    if (!log.IsOpen()) return;
    std::FILE* file = log.Stream();
    std::fprintf(file, "\nPrevious system clock setting was  %s", before.Format(kPattern));
    std::fprintf(file, "\nSystem clock set to                %s", after.Format(kPattern));
    PrintDifference(file, difference);
}

int RefuseWithoutLineEnd(Log& log) {
    return Refuse(kNoLineEnd, log);
}

int DecodeAndReport(const CaptureBuffer& capture, const Settings& settings, Log& log,
                    const CaptureBuffer* lineBefore, std::time_t* setTo,
                    const TimeStamp* readBefore) {
    TimeCode code(capture);
    ServiceTime utc;
    if (!code.Decode(utc)) return Refuse(kNoTimeCode, log);
    if (!AgreesWithLineBefore(code, utc, lineBefore)) return Refuse(kDisagrees, log);
    if (!MarkerEndsAWholeLine(capture)) return Refuse(kEarlyMarker, log);
    TimeStamp before = readBefore != nullptr ? *readBefore : TimeStamp();
    if (!before.Known()) return Refuse(kUnreadable, log);
    TimeStamp after = LocalTimeOf(code, utc, settings);
    if (!after.Known()) return Refuse(kNoTimeCode, log);
    // The settings' local time against the computer's zone, with the indicator the line carries.
    ZoneAtSetting zone = JudgeSetting(settings, UtcOf(code, utc), after.Fields());
    if (!zone.line.empty()) {
        Error(zone.line.c_str(), "", "\n", 0);
        if (log.IsOpen()) std::fprintf(log.Stream(), "\n%s\n", zone.line.c_str());
    }
    if (zone.refused) {
        ReportCorrection(before, after, false, log, stdout);
        return kExitSetupRefused;
    }
    if (settings.setClock) TellLeapWarning(AgreedLeap(utc, lineBefore));
    bool refused = settings.setClock && !after.SetSystemClock();
    if (refused) Error(kRefused, " ", "\n", 0);
    ReportCorrection(before, after, settings.setClock && !refused, log, stdout);
    if (refused && log.IsOpen()) std::fprintf(log.Stream(), "%s\n", kRefused);
    if (!refused && setTo) *setTo = after.Value();
    return refused ? 1 : 0;
}

bool SetClockFromLine(const CaptureBuffer& capture, const Settings& settings,
                      const CaptureBuffer& lineBefore) {
    TimeCode code(capture);
    ServiceTime utc;
    if (!code.Decode(utc) || !HasDigit(lineBefore) ||
        !AgreesWithLineBefore(code, utc, &lineBefore) || !MarkerEndsAWholeLine(capture))
        return false;
    TimeStamp after = LocalTimeOf(code, utc, settings);
    if (!after.Known() || JudgeSetting(settings, UtcOf(code, utc), after.Fields()).refused)
        return false;
    TellLeapWarning(AgreedLeap(utc, &lineBefore));
    return after.SetSystemClock();
}
