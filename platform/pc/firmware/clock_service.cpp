#include "platform/pc/firmware/clock_service.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host/clock/clock.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/settings/host_settings.h"
#include "platform/host/settings/settings_check.h"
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
        case kClockSamplesFunction: {
            host::DaemonSamples samples;
            host::SystemClock::Get().Samples(&samples);
            regs.x.cx = static_cast<std::uint16_t>(samples.taken < 0xFFFF ? samples.taken : 0xFFFF);
            regs.h.dl = samples.waiting ? 1 : 0;
            regs.h.al = 0x00;
            return;
        }
        case kClockKeeperFunction: {
            const host::ClockSetting clock = host::SystemClock::Get().Setting();
            const std::string name = clock.KeeperName();
            char* buffer = static_cast<char*>(DataPointer(MK_FP(segs.es, regs.x.di)));
            if (buffer != nullptr && regs.x.cx > 0) {
                const std::size_t n = std::min<std::size_t>(name.size(), regs.x.cx - 1u);
                std::memcpy(buffer, name.data(), n);
                buffer[n] = '\0';
            }
            // In the order of host::ClockSetting::Keeper.
            static constexpr std::uint8_t kCodes[] = {kClockKeeperSystem, kClockKeeperFile,
                                                      kClockKeeperDaemon};
            regs.h.bl = kCodes[static_cast<int>(clock.KeeperKind())];
            regs.h.al = 0xFF;
            return;
        }
        case kClockZoneFunction:
            ZoneService::Tell(regs, segs);
            return;
        case kClockUseFunction: {
            if (regs.h.bl != kClockUseRead && regs.h.bl != kClockUseSet) return;
            const host::ClockAnswer answer = host::AnswerClockUse(
                regs.h.bl == kClockUseSet ? host::ClockUse::kSet : host::ClockUse::kRead);
            // In the order of host::ClockAnswer.
            static constexpr std::uint8_t kCodes[] = {kClockAnswerFine, kClockAnswerUnusable,
                                                      kClockAnswerNotSettable};
            regs.h.bl = kCodes[static_cast<int>(answer)];
            regs.h.al = 0xFF;
            return;
        }
    }
}

}  // namespace pc
