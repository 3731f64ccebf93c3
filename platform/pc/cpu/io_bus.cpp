#include "platform/pc/cpu/io_bus.h"

namespace pc {

void IoBus::Claim(std::uint16_t first, std::uint16_t count, IoDevice& device) {
    ranges_.push_back({first, count, &device});
}

IoDevice* IoBus::Find(std::uint16_t port) const {
    for (const Range& r : ranges_) {
        if (port >= r.first && port - r.first < r.count) return r.device;
    }
    return nullptr;
}

std::uint8_t IoBus::In(std::uint16_t port) const {
    IoDevice* device = Find(port);
    return device ? device->In(port) : 0xFF;
}

void IoBus::Out(std::uint16_t port, std::uint8_t value) const {
    if (IoDevice* device = Find(port)) device->Out(port, value);
}

}  // namespace pc
