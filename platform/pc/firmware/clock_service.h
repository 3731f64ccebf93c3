// The stand-in's resident service on INT 2Fh (dos.h, kClockMultiplex): tells the program how
// many lines a call should hand a time daemon, takes the time code's leap warning for the
// settings that follow, says what the daemon made of the settings, says where the clock's
// settings go (the system clock, a clock file, a time daemon), answers whether the clock serves
// what a run means to do with it (read it, or set it too), and, apart from those, tells the zone
// the clock keeps (zone_service.h). Loaded with DOS: the emulated PC's clock always has the host
// behind it, and a real DOS has none of it.
#pragma once
#include "interfaces/dos.h"

namespace pc {

class ClockService {
  public:
    static void Int2F(REGS& regs, SREGS& segs);
};

}  // namespace pc
