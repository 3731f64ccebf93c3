// The warning, before a call, that the local time a program's settings make today is not the
// computer's: the clock would come out hours wrong. Checked by the entries, which hand over
// the program's settings, since program code sees nothing of the host.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/process/host_zone.h"

namespace host {

// The zone a program's settings name.
struct ProgramZone {
    long hours = 7;       // behind universal time (-T)
    bool useDst = true;   // the service's daylight-saving indicator honoured (-D)
    bool fromTz = false;  // -Z: the rules of the program's own TZ
};

// The one-line warning for a program whose settings make another local time at utc than the
// host's zone does; empty when they agree. The program's TZ is the process's present one.
std::string ZoneWarning(const ProgramZone& zone, const HostZone& hostZone, std::int64_t utc);

// Prints ZoneWarning for now on standard error, when there is one and the program runs by hand
// (standard input a terminal).
void WarnIfZoneDisagrees(const ProgramZone& zone);

}  // namespace host
