// A device on the PC's I/O bus, and the interrupt request line it drives.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

class IoDevice {
  public:
    virtual ~IoDevice() = default;
    // port is the full I/O address; the bus calls only for ports the device claimed.
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// The level of one interrupt request line into the 8259 (true = high). The 8259 sees edges.
using IrqLine = std::function<void(bool level)>;

}  // namespace pc
