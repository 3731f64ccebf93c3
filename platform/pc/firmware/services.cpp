#include "platform/pc/services.h"

#include "platform/pc/firmware/bios_serial.h"
#include "platform/pc/firmware/clock_service.h"
#include "platform/pc/firmware/dos_services.h"
#include "platform/pc/firmware/fossil_resident.h"

namespace pc {

void InstallDosAndBios(const host::HostSettings& settings) {
    SetVector(0x21, ServiceAddress(&DosServices::Int21));
    SetVector(0x23, ServiceAddress(&DosServices::DefaultInt23));
    // A resident FOSSIL driver is something the user loads before starting the program; it
    // takes INT 14h over from the BIOS.
    if (settings.pc.fossil) {
        SetVector(0x14, ServiceAddress(&ResidentFossil::Int14));
    } else {
        SetVector(0x14, ServiceAddress(&BiosSerial::Int14));
    }
    // The stand-in's own service: the clock's lines, leap warning, samples, keeper and answer,
    // and its zone.
    SetVector(0x2F, ServiceAddress(&ClockService::Int2F));
}

}  // namespace pc
