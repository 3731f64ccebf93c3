#include "platform/host/lines/sim_line.h"

#include <algorithm>

#include "base/clocks.h"
#include "base/mutex.h"
#include "platform/host/process/process.h"

namespace host {

using sim::kNever;
using sim::Nanos;

namespace {
// A thread's timed wait ends some tens of microseconds late on a virtual host, and a byte's
// notice would carry that to the program. Before an arrival waited for longer than
// kSpinAfter the thread sleeps until kSpin before it and spins the rest, so the spin takes at
// most a sixteenth of a core; arrivals closer together are waited for without a spin.
constexpr Nanos kSpin = 60'000;
constexpr Nanos kSpinAfter = 1'000'000;

// The far end's time: the process's carried clock. The process is the call, so its time of day
// is the host's clock as the process began, carried on by the monotonic clock; the far end's
// trace then shares its stamps with the emulated PC's.
Nanos Now() {
    return base::ProcessClock().Now();
}

}  // namespace

std::unique_ptr<SimLine> SimLine::Open(const std::string& options, std::string* error) {
    sim::Options parsed;
    if (!sim::ParseOptions(options, &parsed, error)) return nullptr;
    return Open(parsed, error);
}

std::unique_ptr<SimLine> SimLine::Open(const sim::Options& options, std::string* error) {
    std::unique_ptr<sim::FarEnd> farEnd = sim::FarEnd::Create(options, Now(), error);
    if (!farEnd) return nullptr;
    return std::unique_ptr<SimLine>(new SimLine(std::move(farEnd)));
}

std::unique_ptr<SerialLine> OpenSimLine(const std::string& options, std::string* error) {
    return SimLine::Open(options, error);
}

SimLine::SimLine(std::unique_ptr<sim::FarEnd> farEnd) : farEnd_(std::move(farEnd)) {
    farEnd_->SetFrame(settings_.rate, settings_.FrameBits());
    notifiedInputs_ = InputsLocked();
    // On a signal or at exit with the line still open: DTR down and the line closed, as a
    // device would be left, so the far end hangs up.
    restoreId_ = RegisterRestore([this] {
        base::MutexLock lock(mutex_);
        Nanos now = Now();
        PumpLocked(now);
        farEnd_->SetDtr(false, now);
        farEnd_->Close(now);
    });
    thread_ = std::thread([this] { Run(); });
}

SimLine::~SimLine() {
    UnregisterRestore(restoreId_);
    {
        base::MutexLock lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    farEnd_->Close(Now());
}

void SimLine::PumpLocked(Nanos now) {
    for (;;) {
        Nanos byteAt = toFarEnd_.empty() ? kNever : toFarEnd_.front().end;
        Nanos farAt = farEnd_->NextDue();
        if (std::min(byteAt, farAt) > now) break;
        if (byteAt <= farAt) {
            Outgoing b = toFarEnd_.front();
            toFarEnd_.pop_front();
            farEnd_->Receive(b.value, b.end);
        } else {
            farEnd_->Advance(farAt);
        }
    }
    farEnd_->Advance(now);
    std::size_t before = fromFarEnd_.size();
    std::vector<sim::LineByte> out;
    farEnd_->TakeOutput(&out);
    fromFarEnd_.insert(fromFarEnd_.end(), out.begin(), out.end());
    if (fromFarEnd_.size() != before) readable_.notify_all();
}

std::size_t SimLine::ReadableLocked(Nanos now) const {
    std::size_t n = 0;
    while (n < fromFarEnd_.size() && fromFarEnd_[n].arrives <= now) ++n;
    return n;
}

unsigned SimLine::InputsLocked() const {
    return (farEnd_->Carrier() ? kDcd : 0u) | kDsr | kCts;
}

// The far end hands out each byte a character time before its last bit arrives, so Read and
// WaitReadable can honour the arrival time exactly; this thread only has to keep the far end
// moving and to wake the notify callback, whose latency does not change what is readable when.
void SimLine::Run() {
    base::MutexLock lock(mutex_);
    Nanos spinTo = kNever;  // the arrival a wait ended kSpin before
    while (!stop_) {
        Nanos now = Now();
        PumpLocked(now);
        bool fire = false;
        std::size_t readable = ReadableLocked(now);
        if (readable > 0 && fromFarEnd_[readable - 1].arrives > notifiedUpTo_) {
            notifiedUpTo_ = fromFarEnd_[readable - 1].arrives;
            fire = true;
        }
        unsigned inputs = InputsLocked();
        if (inputs != notifiedInputs_) {
            notifiedInputs_ = inputs;
            fire = true;
        }
        if (fire && notify_) {
            std::function<void()> notify = notify_;
            lock.Unlock();
            notify();
            lock.Lock();
            continue;
        }
        Nanos next = farEnd_->NextDue();
        if (!toFarEnd_.empty()) next = std::min(next, toFarEnd_.front().end);
        Nanos arrival = kNever;
        for (const sim::LineByte& b : fromFarEnd_) {
            if (b.arrives > notifiedUpTo_) {
                arrival = b.arrives;
                break;
            }
        }
        next = std::min(next, arrival);
        if (next == kNever) {
            lock.Wait(wake_);
        } else if (next > now) {
            const bool toArrival = next == arrival;
            if (toArrival && (next - now > kSpinAfter || next == spinTo)) {
                spinTo = next;
                if (next - now > kSpin) {
                    lock.WaitFor(wake_, std::chrono::nanoseconds(next - now - kSpin));
                } else {
                    // Unlocked: a write meanwhile times its bytes itself, and is looked at
                    // after.
                    lock.Unlock();
                    while (Now() < next) {
                    }
                    lock.Lock();
                }
            } else {
                lock.WaitFor(wake_, std::chrono::nanoseconds(next - now));
            }
        }
    }
}

void SimLine::Write(const std::uint8_t* data, std::size_t size) {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    Nanos charTime = farEnd_->CharTime();
    for (std::size_t i = 0; i < size; ++i) {
        Nanos start = std::max(now, txFree_);
        txFree_ = start + charTime;
        toFarEnd_.push_back({data[i], start, txFree_});
    }
    wake_.notify_all();
}

std::size_t SimLine::Read(RxChar* out, std::size_t size) {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    std::size_t n = std::min(size, ReadableLocked(now));
    std::uint8_t mask = static_cast<std::uint8_t>((1u << settings_.dataBits) - 1);
    // One flipped bit always breaks the parity, so a caller that checks parity sees the error.
    bool parity = settings_.parity != 'N';
    for (std::size_t i = 0; i < n; ++i) {
        out[i].value = fromFarEnd_.front().value & mask;
        out[i].error = (parity && fromFarEnd_.front().corrupted) ? kRxParity : kRxOk;
        out[i].age = now - fromFarEnd_.front().arrives;
        fromFarEnd_.pop_front();
    }
    return n;
}

bool SimLine::WaitReadable(std::chrono::microseconds timeout) {
    base::MutexLock lock(mutex_);
    Nanos deadline = Now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    for (;;) {
        Nanos now = Now();
        PumpLocked(now);
        if (ReadableLocked(now) > 0) return true;
        if (now >= deadline) return false;
        Nanos until = deadline;
        if (!fromFarEnd_.empty()) until = std::min(until, fromFarEnd_.front().arrives);
        until = std::min(until, farEnd_->NextDue());
        lock.WaitFor(readable_, std::chrono::nanoseconds(std::max<Nanos>(until - now, 0)));
    }
}

void SimLine::NotifySetLocked() {
    wake_.notify_all();
}

void SimLine::ApplyLocked(const LineSettings& settings) {
    PumpLocked(Now());
    settings_ = settings;
    farEnd_->SetFrame(settings.rate, settings.FrameBits());
}

void SimLine::SetDtr(bool on) {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    farEnd_->SetDtr(on, now);
    wake_.notify_all();
}

void SimLine::SetRts(bool on) {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    farEnd_->SetRts(on, now);
    wake_.notify_all();
}

void SimLine::SetBreak(bool on) {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    farEnd_->SetBreak(on, now);
    wake_.notify_all();
}

unsigned SimLine::ModemInputs() {
    base::MutexLock lock(mutex_);
    PumpLocked(Now());
    return InputsLocked();
}

std::size_t SimLine::InputCount() {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    return ReadableLocked(now);
}

std::size_t SimLine::OutputCount() {
    base::MutexLock lock(mutex_);
    PumpLocked(Now());
    return toFarEnd_.size();
}

void SimLine::FlushInput() {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    fromFarEnd_.erase(fromFarEnd_.begin(),
                      fromFarEnd_.begin() + static_cast<long>(ReadableLocked(now)));
}

// The character already on the wire finishes; the ones still waiting are dropped.
void SimLine::FlushOutput() {
    base::MutexLock lock(mutex_);
    Nanos now = Now();
    PumpLocked(now);
    while (!toFarEnd_.empty() && toFarEnd_.back().start > now) toFarEnd_.pop_back();
    txFree_ = toFarEnd_.empty() ? now : toFarEnd_.back().end;
}

}  // namespace host
