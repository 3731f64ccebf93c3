// The four serial adapters of the machine: a UART of the configured chip at each COM base,
// its interrupt line into the 8259 (through OUT2, inside the chip model), its line side on
// the host line configured for that COM port.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/settings/host_settings.h"
#include "platform/pc/chips/pic.h"
#include "platform/pc/chips/uart_types.h"
#include "platform/pc/clock/event_clock.h"
#include "platform/pc/cpu/cpu.h"
#include "platform/pc/cpu/io_bus.h"
#include "platform/pc/trace/pc_trace.h"

namespace pc {

class UartChip;

// A serial adapter on the bus. When its chip's host line cannot be had (UartChip::LineFailed),
// the adapter is not there, the one place that says what such a port is:
// every register reads FFh and writes go nowhere, as on a PC with no card at that address,
// so that the program's own check for a UART finds none. The line is tried on the first
// access, before that access reaches the chip.
class ComAdapter : public IoDevice {
  public:
    ComAdapter(UartChip& chip, std::uint16_t base) : chip_(chip), base_(base) {}
    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;

  private:
    bool Present();

    UartChip& chip_;
    const std::uint16_t base_;
    std::atomic<bool> tried_{false};
};

struct ComPortWiring {
    int number;
    std::uint16_t base;
    int irq;
};

// The standard PC wiring: COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
inline constexpr ComPortWiring kComPorts[4] = {
    {1, 0x3F8, 4}, {2, 0x2F8, 3}, {3, 0x3E8, 4}, {4, 0x2E8, 3}};

class ComPorts {
  public:
    // UARTs of the chip the settings name, on the lines they name.
    ComPorts(EventClock& clock, Pic& pic, Cpu& cpu, IoBus& bus, const host::HostSettings& settings);
    ~ComPorts();
    ComPorts(const ComPorts&) = delete;
    ComPorts& operator=(const ComPorts&) = delete;

    struct Registers {
        std::uint8_t ier;
        std::uint8_t mcr;
    };
    // IER and MCR of COM number (1 to 4), read without side effects; none when that
    // adapter has no chip.
    std::optional<Registers> Peek(int number) const;

    // What the UART of COM number lost (overruns, characters dropped at the line side); none
    // when that adapter has no chip.
    using Losses = UartLosses;
    std::optional<Losses> GetLosses(int number) const;

    // Every UART's register accesses go to trace.
    void SetTrace(PcTrace* trace);

  private:
    // Closes the open lines at process exit; the machine itself is never destroyed.
    static void CloseLinesAtExit();
    void NoteOpenLine();

    Cpu& cpu_;
    std::vector<std::unique_ptr<UartChip>> chips_;  // by COM number - 1; null: no chip
    std::vector<std::unique_ptr<ComAdapter>> adapters_;
};

}  // namespace pc
