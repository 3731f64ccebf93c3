#include "platform/pc/firmware/zone_service.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/process/host_zone.h"

namespace pc {

namespace {

void Copy(char* to, std::size_t size, const std::string& text) {
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

void ZoneService::Tell(REGS& regs, SREGS& segs) {
    const host::HostZone& zone = host::HostZone::Get();
    auto table = std::make_unique<ZONETABLE>();
    Copy(table->name, sizeof table->name, zone.Name());
    Copy(table->tz, sizeof table->tz, zone.Tz());
    std::vector<host::HostZone::ProgramSpan> spans = zone.ProgramSpans(kZoneSpans);
    table->count = static_cast<std::uint16_t>(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        table->spans[i].from = spans[i].from;
        table->spans[i].offset = spans[i].offset;
        std::memcpy(table->spans[i].abbreviation, spans[i].abbreviation,
                    sizeof table->spans[i].abbreviation);
    }
    void* buffer = DataPointer(MK_FP(segs.es, regs.x.di));
    std::size_t n = buffer ? std::min<std::size_t>(regs.x.cx, sizeof *table) : 0;
    if (n > 0) std::memcpy(buffer, table.get(), n);
    regs.x.ax = static_cast<std::uint16_t>(n);
}

}  // namespace pc
