#include "platform/pc/firmware/clock_service.h"

#include "platform/host/clock/clock.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/settings/host_settings.h"
#include "platform/pc/firmware/zone_service.h"

namespace pc {

// Other multiplex numbers and functions come back unchanged, as from a vector nobody hooked.
void ClockService::Int2F(REGS& regs, SREGS& segs) {
    if (regs.h.ah != kClockMultiplex) return;
    switch (regs.h.al) {
        case 0x00:
            regs.h.al = 0xFF;
            regs.x.bx = kClockSignature;
            // Reached through INT 2Fh, with nothing to carry the settings: those of the start.
            regs.x.cx = static_cast<std::uint16_t>(host::StartSettings()->SamplesPerCall());
            return;
        case 0x01:
            host::SystemClock::Get().SetLeap(regs.h.bl <= 2 ? regs.h.bl : 0);
            regs.h.al = 0x00;
            return;
        case 0x02:
            ZoneService::Tell(regs, segs);
            return;
    }
}

}  // namespace pc
