// The European telephone time code that Europe's timing centres send: every second one line of
// 78 characters, then CR LF. The second begins as the CR ends; the line names that second.
//
//   2027-03-28 03:00:00 MESZ 71208710310320270328010061492+3+000201SIMULATED LINE#
//
// local date and time (column 14 A or B in the hour counted twice), its name, ISO weekday and
// week, day of the year, the next change (local month, day, hour), UTC year, month, day, hour,
// minute, MJD, DUT1, the coming leap second (sign and month), the delay allowed for in ms, a
// text segment's number and its fourteen characters, the marker ('#' once the delay is
// measured).
#pragma once
#include <cstddef>

#include "teletick/program/time_code.h"

inline constexpr std::size_t kEuropeanLineLength = 78;

// Whether a line begins as the European line does, "YYYY-MM-DD ": no NIST line can, its first
// field being a five-digit day number.
bool HasEuropeanShape(const char* line, std::size_t length);

// The line's universal time, from its UTC fields and its second (never the local ones), its
// local time's name giving the daylight-saving status; dayNumber receives its MJD. False when
// the line is not usable: not 78 characters closed by a marker, a byte out of place, a field
// out of range, an MJD, a local time or a leap second that disagrees with the UTC fields.
bool DecodeEuropeanLine(const char* line, std::size_t length, ServiceTime& time, Long& dayNumber);

// The signal delay the centre allows for, in ms; false when the line has none.
bool EuropeanDelayMs(const char* line, std::size_t length, long& ms);

// Whether the last line of a capture is a European line, whose second begins one character
// after its marker.
bool SecondBeginsAfterTheMarker(const CaptureBuffer& capture);
