// The zone the emulated PC's clock keeps its date and time in (INT 2Fh AX = D704h, dos.h's
// ZONETABLE): the host's own zone, which INT 21h 2Ah to 2Dh map the clock through, so that a
// program can tell whether the local time it would set is the one the clock keeps.
#pragma once
#include "interfaces/dos.h"

namespace pc {

class ZoneService {
  public:
    // ES:DI, CX: the buffer to fill; AX: the bytes filled.
    static void Tell(REGS& regs, SREGS& segs);
};

}  // namespace pc
