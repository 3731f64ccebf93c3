#include "platform/pc/com_ports.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/pc/uart_chip.h"
#include "platform/pc/uart_types.h"

namespace pc {

ComPorts::ComPorts(EventClock& clock, Pic& pic, IoBus& bus) {
    std::string error;
    const ChipType* type = ChipTypeFromEnvironment(&error);
    if (!type) {
        // _exit: the machine is being made inside the first call of a program's static
        // initialiser; running exit routines from here could reenter it.
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(nullptr);
        _exit(1);
    }
    for (const ComPortWiring& w : kComPorts) {
        // Each chip opens its line on its first register access, so an adapter the program
        // never touches needs no host line.
        chips_.push_back(
            std::make_unique<UartChip>(*type, clock, pic.Line(w.irq), ComLineOpener(w.number)));
        bus.Claim(w.base, UartChip::kPortCount, *chips_.back());
    }
}

ComPorts::~ComPorts() = default;

std::optional<ComPorts::Registers> ComPorts::Peek(int number) const {
    if (number < 1 || number > 4) return std::nullopt;
    const UartChip& chip = *chips_[number - 1];
    if (!chip.Type().present) return std::nullopt;
    return Registers{chip.PeekIer(), chip.PeekMcr()};
}

}  // namespace pc
