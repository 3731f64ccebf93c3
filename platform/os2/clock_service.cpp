// DosGetNamedSharedMem / DosFreeMem for the blocks there are: the clock's service, which the
// stand-in publishes, since its clock always has the host behind it, and the clock's zone
// (zone_service.h).
#include "platform/os2/clock_service.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "interfaces/os2.h"
#include "platform/host/clock/clock.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/settings/host_settings.h"
#include "platform/host/settings/settings_check.h"
#include "platform/os2/threads.h"
#include "platform/os2/zone_service.h"

namespace os2 {

namespace {

// Made once, on the first look, and kept for the process, as a block its maker keeps.
CLOCKSERVICE* Block() {
    static CLOCKSERVICE made{sizeof(CLOCKSERVICE), 0, 0, 0, 0, 0, {}, CLOCKUSE_NONE,
                             CLOCKANSWER_FINE};
    return &made;
}

// Where the clock's settings go, as the clock has it now.
void FillKeeper(CLOCKSERVICE* block) {
    const host::ClockSetting clock = host::SystemClock::Get().Setting();
    const std::string name = clock.KeeperName();
    const std::size_t n = std::min(name.size(), sizeof block->keeperName - 1);
    std::memcpy(block->keeperName, name.data(), n);
    block->keeperName[n] = '\0';
    // In the order of host::ClockSetting::Keeper.
    static constexpr ULONG kCodes[] = {CLOCKKEEPER_SYSTEM, CLOCKKEEPER_FILE, CLOCKKEEPER_DAEMON};
    block->keeper = kCodes[static_cast<int>(clock.KeeperKind())];
}

// The use the program wrote since the last look, answered once.
void AnswerUse(CLOCKSERVICE* block) {
    if (block->use != CLOCKUSE_READ && block->use != CLOCKUSE_SET) return;
    const host::ClockAnswer answer = host::AnswerClockUse(
        block->use == CLOCKUSE_SET ? host::ClockUse::kSet : host::ClockUse::kRead);
    // In the order of host::ClockAnswer.
    static constexpr ULONG kCodes[] = {CLOCKANSWER_FINE, CLOCKANSWER_UNUSABLE,
                                       CLOCKANSWER_NOT_SETTABLE};
    block->useAnswer = kCodes[static_cast<int>(answer)];
    block->use = CLOCKUSE_NONE;
}

}  // namespace

void PassLeapWarning() {
    CLOCKSERVICE* block = Block();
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
    if (strcasecmp(pszName, kClockServiceName) != 0) return ERROR_FILE_NOT_FOUND;
    CLOCKSERVICE* block = os2::Block();
    // What the service says, as it stands when the block is looked at. Reached through
    // DosGetNamedSharedMem, with nothing to carry the settings: the lines are the start's.
    block->lines = static_cast<ULONG>(host::StartSettings()->SamplesPerCall());
    host::DaemonSamples samples;
    host::SystemClock::Get().Samples(&samples);
    block->taken = static_cast<ULONG>(samples.taken);
    block->waiting = samples.waiting ? 1 : 0;
    os2::FillKeeper(block);
    os2::AnswerUse(block);
    *ppb = block;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    os2::CheckKill();
    return (pb != nullptr && pb == os2::Block()) || os2::IsZoneBlock(pb) ? NO_ERROR
                                                                         : ERROR_INVALID_ADDRESS;
}
