#include "platform/pc/firmware/zone_service.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/host/process/host_zone.h"

namespace pc {

void ZoneService::Tell(REGS& regs, SREGS& segs) {
    auto table = std::make_unique<ZONETABLE>();
    host::HostZone::Get().FillTable(*table);
    void* buffer = DataPointer(MK_FP(segs.es, regs.x.di));
    std::size_t n = buffer ? std::min<std::size_t>(regs.x.cx, sizeof *table) : 0;
    if (n > 0) std::memcpy(buffer, table.get(), n);
    regs.x.ax = static_cast<std::uint16_t>(n);
}

}  // namespace pc
