// What tells one time service's code from another's: its greeting, its line, and where after
// the line's marker its second begins. The service's timing and its calibration from the
// caller's echoes are the same for all (time_service.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/options.h"

namespace sim {

class ServiceCode {
  public:
    virtual ~ServiceCode() = default;

    // What the service sends once the call has connected, before its first line.
    virtual std::string Header() const = 0;
    // A live line's characters, its marker the last; CR LF follow it at once.
    virtual std::size_t LineChars() const = 0;
    // How many of the characters after the marker go before the second begins: the second
    // begins as the last of them ends.
    virtual std::size_t CharsBeforeSecond() const = 0;
    // The advance the service allows for until it has measured the caller's echoes, in ms.
    virtual double FirstAdvanceMs() const = 0;
    // The line for `second` (since 1970, on the service's clock), the second that begins as it
    // ends, with the advance the service now allows for and its marker.
    virtual std::string Line(std::int64_t second, double msAdvance, char marker) const = 0;
};

// The code that options.service names, with the options' fields.
std::unique_ptr<ServiceCode> MakeServiceCode(const Options& options);

}  // namespace sim
