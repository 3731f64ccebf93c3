// What TELETICK_CLOCK says the computer's clock is.
#pragma once
#include <string>

namespace host {

struct ClockSetting {
    enum Kind { kReal, kFile, kSock, kShm };
    Kind kind = kReal;
    std::string path;   // kFile: the offset file; kSock: the daemon's socket
    int unit = 0;       // kShm: the segment's unit
    std::string error;  // set when the value is unusable
    std::string value;  // the variable's text, empty when it is not set: faults name it
};

// value: the variable's text, null or empty when it is not set.
ClockSetting ParseClockSetting(const char* value);

}  // namespace host
