#include "platform/os2/zone_service.h"

#include "platform/host/process/host_zone.h"

namespace os2 {

namespace {

ZONETABLE* Block() {
    static ZONETABLE* block = new ZONETABLE{};  // never freed: the program may hold it at exit
    return block;
}

}  // namespace

ZONETABLE* ZoneBlock() {
    ZONETABLE* table = Block();
    *table = ZONETABLE{};
    table->cb = sizeof *table;
    host::HostZone::Get().FillTable(*table);
    return table;
}

bool IsZoneBlock(PVOID pb) {
    return pb != nullptr && pb == Block();
}

}  // namespace os2
