// A host serial line: what the COM ports of both stand-ins stand on. One interface, three back
// ends: a real serial device (or a pseudo-terminal), a serial server reached by RFC 2217, and
// the built-in simulated far end.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/options.h"

namespace host {

struct LineSettings {
    long rate = 1200;   // bits per second
    int dataBits = 8;   // 5 to 8
    char parity = 'N';  // 'N', 'O', 'E', 'M', 'S'
    int stopBits = 1;   // 1 or 2
    // Bits on the wire for one character: start, data, parity, stop.
    int FrameBits() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
};

// Modem status inputs, as bits.
enum ModemInput : unsigned { kDcd = 1, kRi = 2, kDsr = 4, kCts = 8 };

// The inputs in the layout of the 8250's modem status register, bits 4 to 7, which the PC's
// UART, the FOSSIL status word, OS/2's modem-input byte and a serial server's modem state
// share. The one map between the two.
inline constexpr std::uint8_t kStatusCts = 0x10, kStatusDsr = 0x20, kStatusRi = 0x40,
                              kStatusDcd = 0x80;

constexpr std::uint8_t ModemStatusBits(unsigned inputs) {
    return std::uint8_t(((inputs & kCts) ? kStatusCts : 0) | ((inputs & kDsr) ? kStatusDsr : 0) |
                        ((inputs & kRi) ? kStatusRi : 0) | ((inputs & kDcd) ? kStatusDcd : 0));
}

constexpr unsigned ModemInputsOf(std::uint8_t status) {
    return ((status & kStatusDcd) ? kDcd : 0u) | ((status & kStatusRi) ? kRi : 0u) |
           ((status & kStatusDsr) ? kDsr : 0u) | ((status & kStatusCts) ? kCts : 0u);
}

// Receive conditions that travel with a byte.
enum RxError : std::uint8_t { kRxOk = 0, kRxParity = 1, kRxFraming = 2, kRxBreak = 4 };

struct RxChar {
    std::uint8_t value = 0;
    std::uint8_t error = kRxOk;
    // How long before the Read that took it its last bit arrived, in nanoseconds, where the
    // line knows it: the simulated line to the nanosecond; a device line from the moment its
    // reader got the byte from the kernel, which is never before the byte came and after it by
    // the reader's wake-up; -1 where the line does not know it.
    std::int64_t age = -1;
};

class SerialLine {
  public:
    virtual ~SerialLine() = default;

    // Hands bytes to the line now: their first bit starts at once (or after the bytes already
    // waiting), each taking its character time at the line's rate.
    virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
    // Takes up to size characters whose last bit has arrived; never waits.
    virtual std::size_t Read(RxChar* out, std::size_t size) = 0;
    // Waits until a character is readable, or the time-out passes; true when one is readable.
    virtual bool WaitReadable(std::chrono::microseconds timeout) = 0;
    // Called from any thread when characters become readable or the modem inputs change.
    // Keep it short; it must not call back into the line.
    virtual void SetNotify(std::function<void()> notify) = 0;

    virtual void Configure(const LineSettings& settings) = 0;
    virtual LineSettings Settings() const = 0;

    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void SetBreak(bool on) = 0;
    virtual unsigned ModemInputs() = 0;  // ModemInput bits
    // The line is gone for good (a dropped connection, a device that went away): nothing
    // more can come on it, and only a fresh open may bring it back.
    virtual bool Gone() { return false; }

    virtual std::size_t InputCount() = 0;   // characters readable now
    virtual std::size_t OutputCount() = 0;  // characters handed over and not yet sent
    virtual void FlushInput() = 0;
    virtual void FlushOutput() = 0;
};

// What TELETICK_COM<n> says is behind COM<n>: "sim", "sim:key=value,...", "rfc2217://HOST:PORT"
// (a serial server on the network) or a device path.
struct ComLineSpec {
    enum Kind { kDevice, kSim, kNetwork };
    Kind kind = kDevice;
    std::string path;        // kDevice
    sim::Options options;    // kSim
    std::string host, port;  // kNetwork
    std::string given;       // the variable's value, empty when it is not set: faults name it
};

// The spec of a TELETICK_COM<n> value; false, with *why, when it is unusable.
bool ParseComLineSpec(const std::string& value, ComLineSpec* spec, std::string* why);
// What COM<n> is when its variable is not set: the host's /dev/ttyS<n-1>.
ComLineSpec DefaultComLine(int n);

// The line behind COM<n>, as spec says (a device line's lock file in lockDir). On failure
// returns null and sets *error to one line that names the variable.
std::unique_ptr<SerialLine> OpenComLine(int n, const ComLineSpec& spec, const std::string& lockDir,
                                        std::string* error);

}  // namespace host
