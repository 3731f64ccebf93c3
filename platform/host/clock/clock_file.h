// The file clock's offset file: one decimal number of seconds, sign and fraction allowed,
// read without waiting and replaced atomically.
#pragma once
#include <string>

#include "platform/host/clock/clock.h"

namespace host {

// Parses "[+|-]digits[.digits]" (white space around it allowed) into nanoseconds.
bool ParseSeconds(const std::string& text, Nanos* out);
// Nine decimals, so that a setting keeps sub-millisecond resolution.
std::string FormatSeconds(Nanos value);

// The offset in the file; a missing or unreadable file means 0.
Nanos ReadClockOffset(const char* path);
// The offset in the file, 0 when there is none; false (and *why) when the file is there but
// cannot be read or holds no number. The last good reading is given again while the file shows
// the identity, size and times it had when it was read (and had not changed for some seconds
// then): a look at the file in place of its opening and reading.
bool ReadClockOffset(const char* path, Nanos* offset, std::string* why);
// The next reading reads the file whole, and the readings look at the host's clock through
// wall (null: base::WallNow). For tests.
void ForgetClockFileReading(Nanos (*wall)() = nullptr);
// Replaces the file atomically; false (and *why) when it cannot be written. at (when not
// negative) is the host's instant the offset was taken against, kept as the file's times: the
// value set is then the file's modification time plus its offset, however late the write.
bool WriteClockOffset(const char* path, Nanos offset, std::string* why, Nanos at = -1);

}  // namespace host
