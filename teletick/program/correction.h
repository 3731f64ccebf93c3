// The end of a capture: the time code decoded, the clock set (or not) and the result reported
// on the screen and in the log.
#pragma once
#include <cstdio>
#include <ctime>

#include "teletick/program/log.h"
#include "teletick/program/settings.h"
#include "teletick/program/time_code.h"
#include "teletick/program/time_stamp.h"

// The local time a run sets for the service's universal time utc (seconds since 1970) and its
// daylight-saving indicator: -T/-D, the zone's hours and, when the run honours it, the
// indicator's hour, in fields that the conversion keeps whatever TZ's rules say; -Z, what TZ's
// rules make of utc. The zone check judges this very conversion (zone_check.h).
TimeStamp LocalTimeAt(long long utc, bool dst, const Settings& settings);

// Decodes the captured text, sets the clock unless the run only reports, and reports.
// Returns the run's exit code: 0, or 1 when nothing usable was captured or the clock setting
// was refused, or kExitSetupRefused when the settings would set the clock an hour or more
// away from the zone the computer keeps (zone_check.h): nothing is then set. lineBefore, when
// given, is the line that the marker before the capture closed: when it holds any digit it must be
// the time code of the second before, since one garbled digit passes every check of a single line.
// setTo, when given, receives the time set (or that would have been) when the run returns 0.
// before, when given, is the computer's clock read as the capture ended; otherwise it is read
// here, once the line is decoded.
int DecodeAndReport(const CaptureBuffer& capture, const Settings& settings, Log& log,
                    const CaptureBuffer* lineBefore = nullptr, std::time_t* setTo = nullptr,
                    const TimeStamp* before = nullptr);

// A European line whose CR did not come after its marker gives no moment to set the clock at:
// the complaint on standard error and in the log, and the run's exit code, 1.
int RefuseWithoutLineEnd(Log& log);

// A further line of the same call: decoded and checked as the first (and against the line
// before, which must be a time code), then the clock set from it without a report. False when
// the line is not used or the setting is refused.
bool SetClockFromLine(const CaptureBuffer& capture, const Settings& settings,
                      const CaptureBuffer& lineBefore);

// The three report lines: before, after (set, or would have been), and slow, fast or correct;
// on the screen, then in the log when it is open.
void ReportCorrection(TimeStamp& before, TimeStamp& after, bool clockSet, Log& log,
                      std::FILE* screen);
