// Kept apart from the chip so that the chip alone links without the host's line back ends.
#include <utility>

#include "platform/host/settings/host_settings.h"
#include "platform/pc/chips/uart_chip.h"

namespace pc {

namespace {
ComLineSource& TestSource() {
    static ComLineSource source;
    return source;
}
}  // namespace

// The line opens on the program's first access to its port, an IN or OUT with nothing to
// carry the settings: it takes those of the start, as they are when it opens.
LineOpener ComLineOpener(int n) {
    return [n](std::string* error) {
        if (const ComLineSource& source = TestSource()) return source(n, error);
        return host::OpenComLine(n, *host::StartSettings(), error);
    };
}

void SetComLineSourceForTesting(ComLineSource source) {
    TestSource() = std::move(source);
}

}  // namespace pc
