#include "sim/nist_code.h"

#include "sim/time_code.h"

namespace sim {

// Five lines and a blank one; none holds a marker or is as long as a time code.
std::string NistCode::Header() const {
    return "National Institute of Standards and Technology\r\n"
           "Telephone Time Service, Generator 3B\r\n"
           "Enter question mark \"?\" for HELP\r\n"
           "                         D  L D\r\n"
           " MJD  YR MO DA H  M  S  ST S UT1 msADV        <OTM>\r\n"
           "\r\n";
}

std::string NistCode::Line(std::int64_t second, double msAdvance, char marker) const {
    TimeCodeFields fields;
    fields.dst = options_.dst;
    fields.leap = options_.leap < 0 ? 0 : options_.leap;
    fields.dut1Tenths = options_.dut1Tenths;
    fields.msAdvance = msAdvance;
    fields.marker = marker;
    return TimeCodeLine(second, fields);
}

}  // namespace sim
