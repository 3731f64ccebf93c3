// The PC's I/O port space: each claimed port range leads to one device; unclaimed ports read
// FFh and ignore writes, as an open ISA bus does. Claims are made while the machine is put
// together, before any thread starts, and never change after.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/pc/chips/io_device.h"

namespace pc {

class IoBus {
  public:
    // Ports first to first + count - 1 go to device, which must outlive the bus.
    void Claim(std::uint16_t first, std::uint16_t count, IoDevice& device);
    std::uint8_t In(std::uint16_t port) const;
    void Out(std::uint16_t port, std::uint8_t value) const;

  private:
    struct Range {
        std::uint16_t first;
        std::uint16_t count;
        IoDevice* device;
    };
    IoDevice* Find(std::uint16_t port) const;

    std::vector<Range> ranges_;
};

}  // namespace pc
