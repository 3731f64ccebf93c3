#include "platform/os2/zone_service.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/process/host_zone.h"

namespace os2 {

namespace {

void Copy(char* to, std::size_t size, const std::string& text) {
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

ZONETABLE* Block() {
    static ZONETABLE* block = new ZONETABLE{};  // never freed: the program may hold it at exit
    return block;
}

}  // namespace

ZONETABLE* ZoneBlock() {
    const host::HostZone& zone = host::HostZone::Get();
    ZONETABLE* table = Block();
    *table = ZONETABLE{};
    table->cb = sizeof *table;
    Copy(table->name, sizeof table->name, zone.Name());
    Copy(table->tz, sizeof table->tz, zone.Tz());
    std::vector<host::HostZone::ProgramSpan> spans = zone.ProgramSpans(kZoneSpans);
    table->count = static_cast<ULONG>(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        table->spans[i].from = spans[i].from;
        table->spans[i].offset = spans[i].offset;
        std::memcpy(table->spans[i].abbreviation, spans[i].abbreviation,
                    sizeof table->spans[i].abbreviation);
    }
    return table;
}

bool IsZoneBlock(PVOID pb) {
    return pb != nullptr && pb == Block();
}

}  // namespace os2
