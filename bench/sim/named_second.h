// The second a time-code line names, for the benchmarks that time the service's markers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/time_code.h"

namespace bench {

// From the line's YY-MM-DD HH:MM:SS fields, in seconds since 1970; false for any other line.
inline bool NamedSecond(const std::string& line, long long* second) {
    int yy, mo, dd, hh, mi, ss;
    long mjd;
    if (std::sscanf(line.c_str(), "%ld %d-%d-%d %d:%d:%d", &mjd, &yy, &mo, &dd, &hh, &mi, &ss) !=
        7) {
        return false;
    }
    std::int64_t days = sim::DaysFromCivil({2000 + yy, mo, dd});
    *second = days * 86400 + hh * 3600 + mi * 60 + ss;
    return true;
}

}  // namespace bench
