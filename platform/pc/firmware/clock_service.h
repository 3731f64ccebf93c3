// The stand-in's resident service on INT 2Fh (dos.h, kClockMultiplex): tells the program how
// many lines a call should hand a time daemon, takes the time code's leap warning for the
// settings that follow, and, apart from those, tells the zone the clock keeps
// (zone_service.h). Always loaded, as the stand-in's own: a real DOS has none of it.
#pragma once
#include "interfaces/dos.h"

namespace pc {

class ClockService {
  public:
    static void Int2F(REGS& regs, SREGS& segs);
};

}  // namespace pc
