// The members of the 8250 family the emulated PC can carry, as a table of what each one has,
// so the chip model asks the table instead of testing names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/settings/host_settings.h"

namespace pc {

struct ChipType {
    std::string_view name;
    bool present;              // false: nothing answers, every register reads FFh
    bool hasScratch;           // offset 7 keeps what was written
    bool hasFcr;               // FCR bit 0 is latched and shown in IIR bits 7..6
    bool fifoWorks;            // 16-byte FIFOs, trigger levels, character time-out
    std::uint8_t iirFifoBits;  // IIR bits 7..6 while FCR bit 0 is set
};

extern const ChipType kChip8250;
extern const ChipType kChip16450;
extern const ChipType kChip16550;  // FIFO control latched, FIFOs themselves unusable
extern const ChipType kChip16550A;
extern const ChipType kChipNone;

// "8250", "16450", "16550", "16550A" (any letter case) or "none"; null for anything else.
const ChipType* ChipTypeByName(std::string_view name);

// The chip of a model the settings name (TELETICK_UART).
const ChipType& ChipTypeOf(host::UartModel model);

// What a UART lost: characters the receiver had no room for (each one an overrun), and
// characters dropped between the chip and its line (received while in loopback, written to a
// full transmit FIFO).
struct UartLosses {
    std::uint64_t overruns;
    std::uint64_t dropped;
};

}  // namespace pc
