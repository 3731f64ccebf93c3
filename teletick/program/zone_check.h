// Whether the local time a run's settings make is the one the computer's clock keeps, judged
// by the conversion the run itself makes (correction.h, LocalTimeAt) against the zone the
// computer's system tells (computer_zone.h). A run that would set the clock an hour or more
// away from it sets nothing; a lesser difference (a half-hour zone given in whole hours) is
// told. A system that tells no zone (a real DOS or OS/2) gets neither.
#pragma once
#include <ctime>
#include <string>

#include "teletick/program/computer_zone.h"
#include "teletick/program/settings.h"

// From this many seconds away from the computer's zone a run sets nothing.
inline constexpr long long kZoneRefusedFrom = 3600;

// TZ's zone file looked at before the C library opens it, which would wait for good on a pipe:
// false, with *complaint the message, when something other than a regular file stands there.
bool CheckZoneFile(std::string* complaint);

// The service's daylight-saving indicator for utc's day as the service sets it, by the United
// States' dates: from the day after the second Sunday of March to the first Sunday of
// November, both by universal time.
bool ServiceSaysDst(long long utc);

struct ZoneJudgement {
    // Seconds the clock would be set from the service's time (ahead positive; 0: none).
    long long error = 0;
    // What the settings make and what the computer keeps, and how far apart they set the
    // clock; and the way to the computer's zone. Both empty when error is 0.
    std::string account;
    std::string hint;
};

// The settings' local time at the service's universal time utc (local, from the conversion)
// against the computer's zone: the instant the computer's clock takes local for, less utc.
ZoneJudgement JudgeZone(const Settings& settings, const ComputerZone& zone, long long utc,
                        const std::tm& local);

// Before the call: the computer's zone, when the system tells one, into settings, and the
// settings judged now, with the indicator the service sends today. Tells a difference on
// standard error; returns kExitSetupRefused when the run would set the clock kZoneRefusedFrom
// or more away (a trial run goes on), else kExitRun.
int CheckZoneBeforeCall(Settings& settings);

// A setting at the service's time utc to local, with the indicator the line carried: refused
// when the run sets the clock and would set it kZoneRefusedFrom or more away; line, when not
// empty, what to tell (a difference not told before the call).
struct ZoneAtSetting {
    bool refused = false;
    std::string line;
};
ZoneAtSetting JudgeSetting(const Settings& settings, long long utc, const std::tm& local);
