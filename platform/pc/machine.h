// The emulated PC: one per process, made on the first call of any function of dos.h or
// services.h and never destroyed, so it serves the program's static objects from their
// construction to their destruction.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/settings/host_settings.h"
#include "platform/pc/chips/pic.h"
#include "platform/pc/chips/timer_tick.h"
#include "platform/pc/clock/real_clock.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/cpu/address_book.h"
#include "platform/pc/cpu/cpu.h"
#include "platform/pc/cpu/io_bus.h"
#include "platform/pc/services.h"
#include "platform/pc/trace/pc_trace.h"

namespace pc {

class ExitCheck;

class Machine {
  public:
    static Machine& Get();

    FarPtr Vector(int n) const { return vectors_[n & 0xFF].load(std::memory_order_acquire); }
    void SetVector(int n, FarPtr address) {
        vectors_[n & 0xFF].store(address, std::memory_order_release);
    }

    // INT n on the calling thread: a built-in routine gets the registers; a program handler
    // runs with the interrupt flag cleared for it; a null or unknown vector does nothing.
    void Interrupt(int n, REGS& regs, SREGS& segs);
    // The segment registers the program runs with.
    static SREGS ProgramSegments();

    // The BIOS tick count (0040:006Ch), counted by the INT 08h routine.
    std::uint32_t BiosTicks() const { return biosTicks_.load(std::memory_order_acquire); }

    AddressBook& addresses() { return addresses_; }
    Cpu& cpu() { return cpu_; }
    Pic& pic() { return pic_; }
    const IoBus& bus() const { return bus_; }
    EventClock& clock() { return clock_; }
    const ComPorts& com() const { return com_; }
    // The trace of TELETICK_PC_TRACE, or null.
    PcTrace* trace() const { return trace_.get(); }
    // One line per UART: "comN lost overruns N dropped N".
    std::vector<std::string> LossLines();

    // The settings the machine was made with.
    const host::HostSettings& settings() const { return settings_; }

  private:
    explicit Machine(const host::HostSettings& settings);
    ~Machine() = delete;  // lives to the end of the process
    void Boot();
    void DeliverHardware(int irq);

    static void IretRoutine(REGS& regs, SREGS& segs);
    static void BiosTimerRoutine(REGS& regs, SREGS& segs);
    static void RunExitCheck();
    void OpenTrace();
    static void CloseTraceAtExit();

    const host::HostSettings settings_;
    RealClock clock_;
    AddressBook addresses_;
    Pic pic_;
    IoBus bus_;
    Cpu cpu_;
    TimerTick timer_;
    ComPorts com_;
    std::array<std::atomic<FarPtr>, 256> vectors_{};
    std::atomic<std::uint32_t> biosTicks_{0};
    std::atomic<std::uint8_t> midnight_{0};  // 0040:0070h, set when the count passes 24 h
    std::unique_ptr<ExitCheck> exitCheck_;
    std::unique_ptr<PcTrace> trace_;
};

}  // namespace pc
