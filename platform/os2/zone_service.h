// The zone the OS/2 stand-in's clock keeps its date and time in (os2.h, kZoneServiceName): the
// host's own zone, which DosGetDateTime and DosSetDateTime map the clock through, so that a
// program can tell whether the local time it would set is the one the clock keeps.
#pragma once
#include "interfaces/os2.h"

namespace os2 {

// The block, filled afresh from the host's zone on each look; kept for the process.
ZONETABLE* ZoneBlock();
// Whether pb is the zone's block (DosFreeMem).
bool IsZoneBlock(PVOID pb);

}  // namespace os2
