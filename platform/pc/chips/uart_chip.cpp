#include "platform/pc/chips/uart_chip.h"

#include <algorithm>

#include "base/mutex.h"
#include "interfaces/uart_registers.h"
#include "platform/host/process/last_word.h"

namespace pc {
namespace {

using namespace uart_reg;

constexpr int kTimeoutChars = 4;

// The register an access reaches, by the data sheets' names.
const char* RegisterName(int offset, bool dlab, bool write) {
    static const char* const kRead[8] = {"RBR", "IER", "IIR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    static const char* const kWrite[8] = {"THR", "IER", "FCR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    if (dlab && offset == kDll) return "DLL";
    if (dlab && offset == kDlm) return "DLM";
    return (write ? kWrite : kRead)[offset & 7];
}

std::uint8_t LsrErrorsOf(std::uint8_t rxError) {
    std::uint8_t bits = 0;
    if (rxError & host::kRxParity) bits |= kLsrPe;
    if (rxError & host::kRxFraming) bits |= kLsrFe;
    if (rxError & host::kRxBreak) bits |= kLsrBi;
    return bits;
}

}  // namespace

UartChip::UartChip(const ChipType& type, EventClock& clock, IrqLine irq, LineOpener opener)
    : UartChip(type, clock, std::move(irq), std::move(opener), nullptr) {}

UartChip::UartChip(const ChipType& type, EventClock& clock, IrqLine irq, host::SerialLine* line)
    : UartChip(type, clock, std::move(irq), nullptr, line) {}

UartChip::UartChip(const ChipType& type, EventClock& clock, IrqLine irq, LineOpener opener,
                   host::SerialLine* line)
    : type_(type), clock_(clock), irq_(std::move(irq)), opener_(std::move(opener)), line_(line) {
    // Set once, before any event: an event reads it before it takes the chip's lock.
    for (Timer* t : {&txTimer_, &rxTimer_, &timeoutTimer_}) t->chip = this;
}

UartChip::~UartChip() {
    {
        base::MutexLock lock(mutex_);
        if (opened_ && line_) line_->SetNotify({});
        Disarm(txTimer_);
        Disarm(rxTimer_);
        Disarm(timeoutTimer_);
    }
    ownedLine_.reset();
    clock_.Cancel(notifyEvent_.load());
}

std::uint8_t UartChip::In(std::uint16_t port) {
    if (!type_.present) return 0xFF;
    base::MutexLock lock(mutex_);
    EnsureOpen();
    const bool dlab = lcr_ & kLcrDlab;
    std::uint8_t value = ReadRegister(port & 7);
    Finish(lock);
    if (PcTrace* trace = trace_.load(std::memory_order_relaxed)) {
        trace->Uart(traceCom_, false, RegisterName(port & 7, dlab, false), value);
    }
    return value;
}

void UartChip::Out(std::uint16_t port, std::uint8_t value) {
    if (!type_.present) return;
    base::MutexLock lock(mutex_);
    EnsureOpen();
    const bool dlab = lcr_ & kLcrDlab;
    WriteRegister(port & 7, value);
    Finish(lock);
    if (PcTrace* trace = trace_.load(std::memory_order_relaxed)) {
        trace->Uart(traceCom_, true, RegisterName(port & 7, dlab, true), value);
    }
}

std::uint8_t UartChip::PeekIer() const {
    if (!type_.present) return 0xFF;
    base::MutexLock lock(mutex_);
    return ier_;
}

std::uint8_t UartChip::PeekMcr() const {
    if (!type_.present) return 0xFF;
    base::MutexLock lock(mutex_);
    return mcr_;
}

void UartChip::Reset() {
    if (!type_.present) return;
    base::MutexLock lock(mutex_);
    Disarm(txTimer_);
    Disarm(rxTimer_);
    Disarm(timeoutTimer_);
    ier_ = lcr_ = mcr_ = fcr_ = scratch_ = 0;
    lsrErrors_ = 0;
    fifoError_ = false;
    rx_.clear();
    tx_.clear();
    rbr_ = tsr_ = 0;
    shifting_ = threPending_ = threDeferred_ = txHeldTwo_ = timeoutPending_ = rxHeld_ = false;
    rxFollowing_ = rxEnteredLate_ = false;
    if (opened_) {
        ApplyOutputs();
        ApplySettings();
        SetInputs(InputsNow(), false);
        if (line_) PullRx();
    }
    msrDeltas_ = 0;
    Finish(lock);
}

// ---- the line ----

void UartChip::CloseLine() {
    std::unique_ptr<host::SerialLine> closing;
    {
        base::MutexLock lock(mutex_);
        opener_ = nullptr;  // closed for good
        if (!ownedLine_) return;
        ownedLine_->SetNotify({});
        closing = std::move(ownedLine_);
        line_ = nullptr;
    }
    // Outside the lock: the line's thread may be inside a notify that schedules an event.
    closing.reset();
}

void UartChip::EnsureOpen() {
    if (opened_) return;
    opened_ = true;
    if (opener_) {
        std::string error;
        ownedLine_ = opener_(&error);
        line_ = ownedLine_.get();
        if (!line_) {
            lineFailed_.store(true);
            LineMissing(error);
            opener_ = nullptr;
        }
    }
    if (!line_) return;
    line_->SetNotify([this] { OnLineNotify(); });
    ApplySettings();
    ApplyOutputs();
    SetInputs(InputsNow(), false);
    PullRx();
}

// A program that raises DTR wants its modem. A line that is gone for good (a serial server
// that dropped the connection, a device that went away) can bring nothing more, and a PC's
// cable would be plugged in again: it is opened afresh, as the OS/2 stand-in's DosOpen opens a
// fresh line for each call. The chip keeps its registers. The old line is closed first, with
// the lock held (its reader's notify only schedules an event, which waits for nothing of the
// chip): a device's lock file and flock would refuse the new open while it lives. A line that
// cannot be had again is told, and the chip works on without one until the next try.
void UartChip::RenewGoneLine() {
    if (!opener_ || (ownedLine_ && !ownedLine_->Gone())) return;
    if (ownedLine_) {
        ownedLine_->SetNotify({});
        line_ = nullptr;
        ownedLine_.reset();
    }
    lineDtr_ = lineRts_ = lineBreak_ = false;
    appliedValid_ = false;
    rxHeld_ = rxFollowing_ = false;
    std::string error;
    ownedLine_ = opener_(&error);
    line_ = ownedLine_.get();
    if (!line_) {
        LineMissing(error);
        return;
    }
    line_->SetNotify([this] { OnLineNotify(); });
    ApplySettings();
}

// A host line that cannot be opened is reported once, and again as a failed run's last line
// (the driver's own message names only the missing chip); the chip then has a dead line
// (nothing arrives, what it sends goes nowhere).
void UartChip::LineMissing(const std::string& error) {
    host::SayCause(error);
}

void UartChip::OnLineNotify() {
    if (notifyQueued_.exchange(true)) return;
    notifyEvent_.store(clock_.Schedule(clock_.Now(), [this] { ServiceLine(); }));
}

void UartChip::ServiceLine() {
    notifyQueued_.store(false);
    base::MutexLock lock(mutex_);
    if (!line_) return;
    if (!Loopback()) SetInputs(InputsNow(), true);
    if (!rxTimer_.armed) PullRx();
    Finish(lock);
}

// Takes one character from the line if the receiver is free; the receiver is then busy for one
// character time, so a burst enters at the line's pace.
//
// The pace is the line's own: a character that follows on is due one character time after the
// one before, however late the host ran this event or long it held the receiver. A chip that
// the host has left behind that schedule takes what waits in the line as fast as the receiver
// has room, as the line delivered it meanwhile; without that, each delay of the host would
// stay in every character after it, and the program would read the service's seconds late for
// the rest of the call. It loses none of them: the delay was the host's, not the program's.
void UartChip::PullRx() {
    if (!line_ || rxTimer_.armed) return;
    host::RxChar c;
    if (Loopback()) {
        while (line_->Read(&c, 1) == 1) {  // the receiver hears its own transmitter; the
            dropped_.fetch_add(1);         // line's characters are lost
        }
        rxFollowing_ = false;
        return;
    }
    const Nanos now = clock_.Now();
    if (rx_.count >= Depth() && (rxEnteredLate_ || HostHoldsReceiver())) {
        // The machine's time stands still while the host keeps its CPU from the handler, so
        // the next character stays in the line, as it would stay at the far end, until the
        // handler reads the receiver (ReadRbr) or the hold ends; it is looked for again each
        // character time. So also behind a character that came in late: the program has not
        // had the character time the line would have given it to read that one.
        rxHeld_ = true;
        Arm(rxTimer_, now + CharTime(), &UartChip::PullRx);
        return;
    }
    rxHeld_ = false;
    if (line_->Read(&c, 1) == 0) {
        rxFollowing_ = false;  // the next character starts the line's pace afresh
        return;
    }
    // A character after a pause starts the schedule when its last bit arrived, where the line
    // knows that (the host may have passed it on late), so that those after it keep the line's
    // own moments, the on-time marker at the end of its line among them. The age is the
    // line's at its Read, after now: it is taken from a later reading, so that the next
    // character is not looked for before the line has it. A character that follows on but was
    // in the line before its schedule says moves the schedule back to its arrival: the
    // schedule began late, at a stamp later than its character (a device line stamps each read
    // at its reader's wake, by a different amount each time), so the line's last character
    // enters as early as the best of its stamps allows.
    const bool aged = c.age > 0 && c.age < CharTime() / 2;
    Nanos arrived = now;
    if (aged) arrived = std::min(now, clock_.Now() - c.age);
    Nanos due = rxFollowing_ ? rxDue_ : arrived;
    if (rxFollowing_ && aged) due = std::min(due, arrived);
    rxEnteredLate_ = now - due >= CharTime() / 2;
    Receive(c.value, LsrErrorsOf(c.error));
    rxDue_ = due + CharTime();
    rxFollowing_ = true;
    Arm(rxTimer_, std::max(rxDue_, now), &UartChip::PullRx);
}

// A full receiver whose request the CPU would take but has not, or is taking, or holds off
// behind handlers the host has not run for the FIFO's room: on a PC the handler would run
// within microseconds, and only the host, slow to schedule the CPU's threads, delays it
// (Cpu::HeldByHost). Every other reason is the program's own and overruns as on the chip:
// the receive interrupt off in the IER, OUT2 off, the request masked at the 8259, the flag
// clear on the main line, or handlers that have run longer than the room without reading.
bool UartChip::HostHoldsReceiver() const {
    if (!hostHold_.held || !(ier_ & kIerRx) || !wantIrq_.load()) return false;
    // From the request to the first character with no room: a FIFO above its trigger level
    // has Depth() - TriggerLevel() + 1 character times, a holding register one.
    const int chars = FifoMode() ? Depth() - TriggerLevel() + 1 : 1;
    return hostHold_.held(chars * CharTime());
}

host::LineSettings UartChip::Settings() const {
    host::LineSettings s;
    long divisor = divisor_ ? divisor_ : 65536;
    s.rate = kClockRate / divisor > 0 ? kClockRate / divisor : 1;
    s.dataBits = 5 + (lcr_ & 3);
    if (!(lcr_ & kLcrParity)) {
        s.parity = 'N';
    } else if (lcr_ & kLcrStick) {
        s.parity = (lcr_ & kLcrEven) ? 'S' : 'M';
    } else {
        s.parity = (lcr_ & kLcrEven) ? 'E' : 'O';
    }
    s.stopBits = (lcr_ & kLcrStop2) ? 2 : 1;
    return s;
}

void UartChip::ApplySettings() {
    if (!line_) return;
    host::LineSettings s = Settings();
    if (appliedValid_ && s.rate == applied_.rate && s.dataBits == applied_.dataBits &&
        s.parity == applied_.parity && s.stopBits == applied_.stopBits) {
        return;
    }
    applied_ = s;
    appliedValid_ = true;
    line_->Configure(s);
}

// In loopback the chip's outputs go inactive on the pins and loop back internally instead.
void UartChip::ApplyOutputs() {
    if (!line_) return;
    bool loop = Loopback();
    bool dtr = (mcr_ & kMcrDtr) && !loop;
    bool rts = (mcr_ & kMcrRts) && !loop;
    bool brk = (lcr_ & kLcrBreak) && !loop;
    if (dtr != lineDtr_) line_->SetDtr(lineDtr_ = dtr);
    if (rts != lineRts_) line_->SetRts(lineRts_ = rts);
    if (brk != lineBreak_) line_->SetBreak(lineBreak_ = brk);
}

std::uint8_t UartChip::InputsNow() {
    if (Loopback()) {
        std::uint8_t in = 0;
        if (mcr_ & kMcrRts) in |= kMsrCts;
        if (mcr_ & kMcrDtr) in |= kMsrDsr;
        if (mcr_ & kMcrOut1) in |= kMsrRi;
        if (mcr_ & kMcrOut2) in |= kMsrDcd;
        return in;
    }
    if (!line_) return 0;
    static_assert(host::kStatusCts == kMsrCts && host::kStatusDsr == kMsrDsr &&
                  host::kStatusRi == kMsrRi && host::kStatusDcd == kMsrDcd);
    return host::ModemStatusBits(line_->ModemInputs());
}

void UartChip::SetInputs(std::uint8_t inputs, bool recordDeltas) {
    std::uint8_t changed = inputs ^ msrInputs_;
    if (recordDeltas) {
        if (changed & kMsrCts) msrDeltas_ |= kMsrDcts;
        if (changed & kMsrDsr) msrDeltas_ |= kMsrDdsr;
        if ((changed & kMsrRi) && !(inputs & kMsrRi)) msrDeltas_ |= kMsrTeri;
        if (changed & kMsrDcd) msrDeltas_ |= kMsrDdcd;
    }
    msrInputs_ = inputs;
}

// ---- registers ----

bool UartChip::FifoMode() const {
    return type_.fifoWorks && (fcr_ & kFcrEnable);
}
bool UartChip::Loopback() const {
    return mcr_ & kMcrLoop;
}

int UartChip::TriggerLevel() const {
    static constexpr int kLevels[4] = {1, 4, 8, 14};
    return kLevels[(fcr_ & kFcrTrigger) >> 6];
}

// Start bit, data, parity and stop bits at the divisor's rate; 5-bit words with "two" stop
// bits get one and a half.
Nanos UartChip::CharTime() const {
    int data = 5 + (lcr_ & 3);
    int halfBits = 2 * (1 + data + ((lcr_ & kLcrParity) ? 1 : 0));
    halfBits += (lcr_ & kLcrStop2) ? (data == 5 ? 3 : 4) : 2;
    Nanos divisor = divisor_ ? divisor_ : 65536;
    return halfBits * divisor * 1'000'000'000 / (2 * kClockRate);
}

std::uint8_t UartChip::ReadRegister(int offset) {
    bool dlab = lcr_ & kLcrDlab;
    switch (offset) {
        case kRbr:
            return dlab ? std::uint8_t(divisor_ & 0xFF) : ReadRbr();
        case kIer:
            return dlab ? std::uint8_t(divisor_ >> 8) : ier_;
        case kIir: {
            std::uint8_t cause = Cause();
            if (cause == kIirThre) threPending_ = false;
            return cause | ((fcr_ & kFcrEnable) ? type_.iirFifoBits : 0);
        }
        case kLcr:
            return lcr_;
        case kMcr:
            return mcr_;
        case kLsr:
            return ReadLsr();
        case kMsr:
            return ReadMsr();
        default:
            return type_.hasScratch ? scratch_ : 0xFF;
    }
}

void UartChip::WriteRegister(int offset, std::uint8_t value) {
    bool dlab = lcr_ & kLcrDlab;
    switch (offset) {
        case kRbr:
            if (dlab) {
                divisor_ = (divisor_ & 0xFF00) | value;
                ApplySettings();
            } else {
                WriteThr(value);
            }
            break;
        case kIer:
            if (dlab) {
                divisor_ = std::uint16_t((divisor_ & 0x00FF) | (value << 8));
                ApplySettings();
            } else {
                WriteIer(value);
            }
            break;
        case kIir:
            WriteFcr(value);
            break;
        case kLcr:
            WriteLcr(value);
            break;
        case kMcr:
            WriteMcr(value);
            break;
        case kScratch:
            if (type_.hasScratch) scratch_ = value;
            break;
        default:  // LSR and MSR are read-only
            break;
    }
}

std::uint8_t UartChip::ReadRbr() {
    if (rx_.empty()) return rbr_;
    rbr_ = rx_.pop().value;
    if (hostHold_.progress) hostHold_.progress();
    if (FifoMode()) {
        // The next character's errors show once it reaches the top.
        if (!rx_.empty()) lsrErrors_ |= rx_.front().errors;
        RestartTimeout();
    }
    if (rxHeld_) {
        // The handler runs: the held character comes in now, and character time goes on
        // from here.
        Disarm(rxTimer_);
        PullRx();
    }
    return rbr_;
}

std::uint8_t UartChip::ReadLsr() {
    std::uint8_t value = lsrErrors_;
    if (!rx_.empty()) value |= kLsrDr;
    if (tx_.empty()) value |= kLsrThre;
    if (tx_.empty() && !shifting_) value |= kLsrTemt;
    if (fifoError_) value |= kLsrFifoError;
    lsrErrors_ = 0;
    if (fifoError_) {
        fifoError_ = false;
        for (int i = 0; i < rx_.count; ++i) fifoError_ |= rx_.at(i).errors != 0;
    }
    return value;
}

std::uint8_t UartChip::ReadMsr() {
    SetInputs(InputsNow(), true);
    std::uint8_t value = msrInputs_ | msrDeltas_;
    msrDeltas_ = 0;
    return value;
}

void UartChip::WriteThr(std::uint8_t value) {
    threPending_ = false;
    if (tx_.count < Depth()) {
        tx_.push(value);
        if (tx_.count >= 2) txHeldTwo_ = true;
    } else if (!FifoMode()) {
        tx_.back() = value;  // an unsent holding register is overwritten
        dropped_.fetch_add(1);
    } else {
        dropped_.fetch_add(1);  // a full FIFO drops the byte
    }
    if (!shifting_) StartShift();
}

void UartChip::WriteIer(std::uint8_t value) {
    std::uint8_t old = ier_;
    ier_ = value & 0x0F;
    // Enabling the transmitter interrupt with the holding register empty raises it at once.
    if ((ier_ & kIerThre) && !(old & kIerThre) && tx_.empty()) threPending_ = true;
}

void UartChip::WriteFcr(std::uint8_t value) {
    if (!type_.hasFcr) return;
    bool wasOn = fcr_ & kFcrEnable;
    bool on = value & kFcrEnable;
    fcr_ = on ? std::uint8_t(value & (kFcrEnable | kFcrTrigger)) : 0;
    if (!type_.fifoWorks) return;
    // Switching the FIFOs on or off empties both of them.
    if (on != wasOn || (on && (value & kFcrRxReset))) ClearRx();
    if (on != wasOn || (on && (value & kFcrTxReset))) ClearTx();
    if (on != wasOn) RaiseThre();  // the first transmitter interrupt after a switch is at once
}

void UartChip::WriteLcr(std::uint8_t value) {
    lcr_ = value;
    ApplySettings();
    ApplyOutputs();
}

void UartChip::WriteMcr(std::uint8_t value) {
    bool wasLoop = Loopback();
    bool dtrRises = (value & kMcrDtr) && !(mcr_ & kMcrDtr);
    mcr_ = value & 0x1F;
    if (dtrRises && !Loopback()) RenewGoneLine();
    ApplyOutputs();
    SetInputs(InputsNow(), true);
    if (wasLoop && !Loopback()) PullRx();
}

void UartChip::ClearRx() {
    rx_.clear();
    fifoError_ = false;
    timeoutPending_ = false;
    Disarm(timeoutTimer_);
}

// The shift register keeps its character; the emptied holding side reports THRE.
void UartChip::ClearTx() {
    if (tx_.empty()) return;
    tx_.clear();
    RaiseThre();
}

// ---- characters ----

// The front byte moves into the shift register and starts on the wire at once.
void UartChip::StartShift() {
    if (tx_.empty()) return;
    tsr_ = tx_.pop();
    shifting_ = true;
    if (line_ && !Loopback()) line_->Write(&tsr_, 1);
    Arm(txTimer_, FollowOn(txTimer_) + CharTime(), &UartChip::OnShiftDone);
    if (!tx_.empty()) return;
    // A FIFO that never held two bytes since it last emptied reports empty one character
    // later, so a handler filling it byte by byte is not interrupted after the first.
    if (FifoMode() && !txHeldTwo_) {
        threDeferred_ = true;
    } else {
        RaiseThre();
    }
}

void UartChip::RaiseThre() {
    threPending_ = true;
    txHeldTwo_ = false;
}

void UartChip::OnShiftDone() {
    shifting_ = false;
    if (threDeferred_) {
        threDeferred_ = false;
        if (tx_.empty()) RaiseThre();
    }
    if (Loopback()) Receive(tsr_, 0);
    StartShift();
    NotePolled(kIerRx | kIerThre);
}

// A driver that takes its bytes by interrupt but has turned the transmitter's off (its queue
// ran dry) polls nothing: only a chip with neither on tells the end of a character.
void UartChip::NotePolled(std::uint8_t ierBits) {
    if (!(ier_ & ierBits) && hostHold_.polled) hostHold_.polled();
}

// On a full receiver the character is lost: a 16450-style holding register is overwritten by
// it, a full FIFO keeps its 16 and drops it.
void UartChip::Receive(std::uint8_t value, std::uint8_t errors) {
    if (rx_.count >= Depth()) {
        lsrErrors_ |= kLsrOe;
        overruns_.fetch_add(1);
        if (!FifoMode()) {
            rx_.back() = Slot{value, errors};
            lsrErrors_ |= errors;
        }
    } else {
        if (!FifoMode() || rx_.empty()) lsrErrors_ |= errors;
        if (FifoMode() && errors) fifoError_ = true;
        rx_.push(Slot{value, errors});
    }
    if (FifoMode()) RestartTimeout();
    NotePolled(kIerRx);
}

void UartChip::RestartTimeout() {
    timeoutPending_ = false;
    if (rx_.empty()) {
        Disarm(timeoutTimer_);
    } else {
        Arm(timeoutTimer_, clock_.Now() + kTimeoutChars * CharTime(), &UartChip::OnTimeout);
    }
}

void UartChip::OnTimeout() {
    if (FifoMode() && !rx_.empty()) timeoutPending_ = true;
}

// ---- events and the interrupt line ----

// A character that follows straight on from the one before starts when that one was due, not
// when its event happened to run, so the event thread's lateness does not slow the line down.
Nanos UartChip::FollowOn(const Timer& previous) const {
    Nanos now = clock_.Now();
    return (previous.when <= now && now - previous.when < CharTime()) ? previous.when : now;
}

void UartChip::Arm(Timer& timer, Nanos when, void (UartChip::*handler)()) {
    Disarm(timer);
    timer.handler = handler;
    std::uint64_t generation = ++timer.generation;
    timer.armed = true;
    timer.when = when;
    // Two pointers' worth of capture: the event's function allocates nothing.
    Timer* t = &timer;
    timer.id = clock_.Schedule(when, [t, generation] { t->Fire(generation); });
}

void UartChip::Timer::Fire(std::uint64_t expected) {
    base::MutexLock lock(chip->mutex_);
    if (!armed || generation != expected) return;
    armed = false;
    (chip->*handler)();
    chip->Finish(lock);
}

void UartChip::Disarm(Timer& timer) {
    if (!timer.armed) return;
    timer.armed = false;
    clock_.Cancel(timer.id);
}

std::uint8_t UartChip::Cause() const {
    if ((ier_ & kIerLsr) && (lsrErrors_ & (kLsrOe | kLsrPe | kLsrFe | kLsrBi))) return kIirLsr;
    if (ier_ & kIerRx) {
        if (FifoMode() ? rx_.count >= TriggerLevel() : !rx_.empty()) return kIirRx;
        if (timeoutPending_) return kIirTimeout;
    }
    if ((ier_ & kIerThre) && threPending_) return kIirThre;
    if ((ier_ & kIerMsr) && msrDeltas_) return kIirMsr;
    return kIirNone;
}

// It gives up the caller's lock, which the analysis cannot follow into a parameter.
void UartChip::Finish(base::MutexLock& lock) NO_THREAD_SAFETY_ANALYSIS {
    // OUT2 gates the output onto the bus; in loopback it drives DCD instead.
    bool want = Cause() != kIirNone && (mcr_ & kMcrOut2) && !Loopback();
    wantIrq_.store(want);
    lock.Unlock();
    DriveIrq();
}

// Whoever changed the wanted level last drives the line after it, so the line ends at the
// last wanted level even when threads race here.
void UartChip::DriveIrq() {
    base::MutexLock lock(irqMutex_);
    bool want = wantIrq_.load();
    if (want == drivenIrq_.load()) return;
    if (want) lastRaise_.store(clock_.Now());
    drivenIrq_.store(want);
    if (irq_) irq_(want);
}

}  // namespace pc
