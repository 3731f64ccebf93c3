// Kept apart from the chip so that the chip alone links without the host's line back ends.
#include "platform/pc/chips/uart_chip.h"

namespace pc {

LineOpener ComLineOpener(int n, const host::ComLineSpec& spec, const std::string& lockDir) {
    return [n, spec, lockDir](std::string* error) {
        return host::OpenComLine(n, spec, lockDir, error);
    };
}

}  // namespace pc
