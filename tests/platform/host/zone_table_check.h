// The host's zone table (HostZone) against the C library it was taken from: offset, daylight
// saving flag and abbreviation, at each change of the table (the second before it and the
// second it starts) and at every step between.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace teletick_test {

// 1970-01-01 and 2110-01-01: what the table covers, beyond both systems' clocks.
inline constexpr std::int64_t kZoneTableFirst = 0;
inline constexpr std::int64_t kZoneTableEnd = 4417977600;

// The disagreements of the table of tz (a TZ value) with the library over [from, to), at most
// most of them, each one line. TZ is put back.
std::vector<std::string> ZoneTableAgainstLibrary(const std::string& tz, std::int64_t from,
                                                 std::int64_t to, std::int64_t step,
                                                 std::size_t most = 5);

}  // namespace teletick_test
