// DosGetNamedSharedMem / DosFreeMem for the blocks there are: the time daemon's service,
// published while TELETICK_CLOCK names a daemon, and the clock's zone (zone_service.h).
#include "platform/os2/clock_service.h"

#include <strings.h>

#include "interfaces/os2.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/settings/host_settings.h"
#include "platform/os2/threads.h"
#include "platform/os2/zone_service.h"

namespace os2 {

namespace {

// Made once, on the first look, and kept for the process, as a block its maker keeps.
CLOCKSERVICE* Block() {
    static CLOCKSERVICE* block = [] {
        // Reached through DosGetNamedSharedMem, with nothing to carry the settings.
        int lines = host::StartSettings()->SamplesPerCall();
        if (lines == 0) return static_cast<CLOCKSERVICE*>(nullptr);
        static CLOCKSERVICE made{sizeof(CLOCKSERVICE), static_cast<ULONG>(lines), 0};
        return &made;
    }();
    return block;
}

}  // namespace

void PassLeapWarning() {
    CLOCKSERVICE* block = Block();
    if (block == nullptr) return;
    host::SystemClock::Get().SetLeap(block->leap <= 2 ? static_cast<int>(block->leap) : 0);
}

}  // namespace os2

APIRET DosGetNamedSharedMem(PPVOID ppb, PCSZ pszName, ULONG flag) {
    os2::CheckKill();
    if (ppb == nullptr || pszName == nullptr || (flag & (PAG_READ | PAG_WRITE)) == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (strcasecmp(pszName, kZoneServiceName) == 0) {
        *ppb = os2::ZoneBlock();
        return NO_ERROR;
    }
    CLOCKSERVICE* block = os2::Block();
    if (block == nullptr || strcasecmp(pszName, kClockServiceName) != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    *ppb = block;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    os2::CheckKill();
    return (pb != nullptr && pb == os2::Block()) || os2::IsZoneBlock(pb) ? NO_ERROR
                                                                         : ERROR_INVALID_ADDRESS;
}
