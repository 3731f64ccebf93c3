// Kept apart from the chip so that the chip alone links without the host's line back ends.
#include "platform/host/settings/host_settings.h"
#include "platform/pc/chips/uart_chip.h"

namespace pc {

// The line opens on the program's first access to its port, an IN or OUT with nothing to
// carry the settings: it takes those of the start, as they are when it opens.
LineOpener ComLineOpener(int n) {
    return [n](std::string* error) { return host::OpenComLine(n, *host::StartSettings(), error); };
}

}  // namespace pc
