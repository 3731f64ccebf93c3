#include "platform/pc/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/process/shown_value.h"
#include "platform/host/process/shutdown.h"
#include "platform/pc/exit_check.h"

namespace pc {

namespace {

constexpr int kTimerVector = 0x08;
constexpr int kUserTickVector = 0x1C;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // the BIOS's count at midnight

// The machine while it is being made, for the thread making it: the BIOS, DOS and drivers
// it installs reach it through the functions of dos.h and services.h.
thread_local Machine* tBooting = nullptr;

}  // namespace

Machine& Machine::Get() {
    if (tBooting) return *tBooting;
    static Machine* const machine = [] {
        // Made on the first DOS call, perhaps inside a program's static initialiser: nothing
        // carries the settings here, so the machine takes those of the process's start.
        auto* m = new Machine(*host::StartSettings());
        tBooting = m;
        m->Boot();
        tBooting = nullptr;
        return m;
    }();
    return *machine;
}

Machine::Machine(const host::HostSettings& settings)
    : settings_(settings),
      cpu_(pic_, [this](int irq) { DeliverHardware(irq); }),
      timer_(clock_, pic_.Line(0)),
      com_(clock_, pic_, cpu_, bus_, settings_) {
    bus_.Claim(Pic::kCommandPort, 2, pic_);
}

void Machine::Boot() {
    const FarPtr iret = addresses_.Service(&IretRoutine);
    for (auto& v : vectors_) v.store(iret, std::memory_order_relaxed);
    SetVector(kTimerVector, addresses_.Service(&BiosTimerRoutine));
    SetVector(kUserTickVector, iret);

    InstallDosAndBios(settings_);

    if (settings_.pc.check) {
        exitCheck_ = std::make_unique<ExitCheck>(ExitCheck::Take(*this));
        host::Shutdown::Add(host::Shutdown::Phase::kCheck, &RunExitCheck);
    }

    OpenTrace();
    cpu_.Start();
    timer_.Start();
}

void Machine::OpenTrace() {
    const std::string& path = settings_.pc.trace;
    if (path.empty()) return;
    std::string error;
    trace_ = PcTrace::Open(path, &error);
    if (!trace_) {
        // _exit: the machine may be being made inside a program's static initialiser, and
        // running exit routines from here could reenter it.
        std::fprintf(stderr, "%s\n", host::ShownValue(error).c_str());
        std::fflush(nullptr);
        _exit(1);
    }
    com_.SetTrace(trace_.get());
    static const char* const kPicEvents[] = {"raise", "ack", "spurious", "eoi"};
    pic_.SetObserver([](int irq, Pic::Event event) {
        Get().trace_->Irq(irq, kPicEvents[static_cast<int>(event)]);
    });
    cpu_.SetObserver(
        [](int vector, bool enter) { Get().trace_->Interrupt(vector, enter ? "enter" : "iret"); });
    host::Shutdown::Add(host::Shutdown::Phase::kTrace, &CloseTraceAtExit);
}

std::vector<std::string> Machine::LossLines() {
    std::vector<std::string> lines;
    Cpu::Call call(cpu_);  // the chips' locks, as in ExitCheck::Take
    for (const ComPortWiring& w : kComPorts) {
        if (auto l = com_.GetLosses(w.number)) {
            lines.push_back("com" + std::to_string(w.number) + " lost overruns " +
                            std::to_string(l->overruns) + " dropped " + std::to_string(l->dropped));
        }
    }
    return lines;
}

void Machine::CloseTraceAtExit() {
    Machine& m = Get();
    m.trace_->Seal();
    for (const std::string& line : m.LossLines()) m.trace_->Text(line);
    if (const std::uint64_t dropped = m.trace_->Dropped()) {
        m.trace_->Text("trace dropped " + std::to_string(dropped));  // the ring was full
    }
    m.trace_->Flush();
}

void Machine::DeliverHardware(int irq) {
    REGS regs{};
    SREGS segs = ProgramSegments();
    Interrupt(pic_.VectorFor(irq), regs, segs);
}

void Machine::Interrupt(int n, REGS& regs, SREGS& segs) {
    const FarPtr address = Vector(n);
    if (ServiceRoutine routine = addresses_.ServiceAt(address)) {
        routine(regs, segs);
    } else if (InterruptHandler handler = addresses_.CodeAt(address)) {
        cpu_.CallAsInterrupt(handler);
    }
}

SREGS Machine::ProgramSegments() {
    constexpr std::uint16_t ds = AddressBook::kProgramDataSegment;
    return SREGS{ds, AddressBook::kProgramCodeSegment, ds, ds};
}

void Machine::IretRoutine(REGS&, SREGS&) {}

void Machine::BiosTimerRoutine(REGS&, SREGS&) {
    Machine& m = Get();
    // Only this routine writes the count, so a load and a store do.
    std::uint32_t ticks = m.biosTicks_.load(std::memory_order_relaxed) + 1;
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        m.midnight_.store(1, std::memory_order_relaxed);
    }
    m.biosTicks_.store(ticks, std::memory_order_release);

    REGS regs{};
    SREGS segs = ProgramSegments();
    m.Interrupt(kUserTickVector, regs, segs);
    m.bus_.Out(Pic::kCommandPort, pic_reg::kEoi);
}

void Machine::RunExitCheck() {
    Machine& m = Get();
    const std::vector<std::string> lines = m.exitCheck_->Differences(ExitCheck::Take(m));
    if (lines.empty()) return;
    std::fflush(nullptr);
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    _exit(3);
}

}  // namespace pc
