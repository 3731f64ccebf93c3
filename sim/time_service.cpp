#include "sim/time_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

std::int64_t FloorDiv(Nanos a, Nanos b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

TimeService::TimeService(const Options& options, const std::vector<std::string>* script,
                         Nanos connected, Nanos charTime)
    : options_(options),
      code_(MakeServiceCode(options)),
      script_(script),
      connected_(connected),
      charTime_(charTime),
      msAdvance_(code_->FirstAdvanceMs()) {}

Nanos TimeService::HangupAt() const {
    Nanos at = connected_ + options_.hangup;
    if (scriptEnd_ >= 0) at = std::min(at, scriptEnd_);
    return at;
}

// Live lines end msADV before the second; script lines end on the second. A line ends with
// its marker, or, where the code's second begins later, with the characters after it.
Nanos TimeService::LineStart(std::int64_t second) const {
    Nanos end = second * kNanosPerSecond - options_.offset;
    std::size_t chars = code_->LineChars() + code_->CharsBeforeSecond();
    if (script_ != nullptr) {
        chars = scriptLine_ < script_->size() ? (*script_)[scriptLine_].size() : 0;
        chars += code_->CharsBeforeSecond();
    } else {
        end -= static_cast<Nanos>(std::llround(msAdvance_ * 1e6));
    }
    return end - LineLength(chars);
}

std::int64_t TimeService::FirstSecondFrom(Nanos free) const {
    std::int64_t second = FloorDiv(free + options_.offset, kNanosPerSecond);
    while (LineStart(second) < free) ++second;
    return second;
}

bool TimeService::NextBlock(Nanos* start, std::int64_t* second) const {
    if (!headerSent_) {
        *start = connected_ + kHeaderPause;
        *second = 0;
        return *start < HangupAt();
    }
    if (script_ != nullptr && scriptLine_ >= script_->size()) return false;
    std::int64_t s = second_;
    if (LineStart(s) < free_) s = FirstSecondFrom(free_);  // the advance grew meanwhile
    std::size_t chars = script_ != nullptr ? (*script_)[scriptLine_].size() : code_->LineChars();
    *start = LineStart(s);
    *second = s;
    return *start + LineLength(chars + 2) <= HangupAt();  // no line is cut off by the hang-up
}

Nanos TimeService::NextDue() const {
    Nanos due = kNever;
    if (!inbound_.empty() && inbound_.front().arrives < HangupAt()) due = inbound_.front().arrives;
    Nanos start = 0;
    std::int64_t second = 0;
    if (NextBlock(&start, &second)) due = std::min(due, start);
    return due;
}

std::string TimeService::NextLine() const {
    if (script_ != nullptr) return (*script_)[scriptLine_];
    return code_->Line(second_, msAdvance_, Marker());
}

void TimeService::Send(const std::string& text, Nanos start, std::vector<ServiceByte>* out) {
    Nanos at = std::max(start, free_);
    for (char c : text) {
        at += charTime_;
        out->push_back({static_cast<std::uint8_t>(c), at});
    }
    free_ = at;
}

void TimeService::Advance(Nanos now, std::vector<ServiceByte>* out) {
    for (;;) {
        Nanos inboundAt = kNever;
        if (!inbound_.empty() && inbound_.front().arrives < HangupAt()) {
            inboundAt = inbound_.front().arrives;
        }
        Nanos blockAt = kNever;
        std::int64_t second = 0;
        if (!NextBlock(&blockAt, &second)) blockAt = kNever;
        Nanos at = std::min(inboundAt, blockAt);
        if (at == kNever || at > now) return;
        if (inboundAt <= blockAt) {
            Inbound in = inbound_.front();
            inbound_.pop_front();
            if ((in.value == '*' || in.value == '#') && script_ == nullptr) TakeEcho(in.arrives);
        } else if (!headerSent_) {
            headerSent_ = true;
            Send(code_->Header(), blockAt, out);
            if (script_ != nullptr && script_->empty()) scriptEnd_ = free_ + kNanosPerSecond;
            second_ = FirstSecondFrom(free_);
        } else {
            second_ = second;
            Send(NextLine(), blockAt, out);
            lastOtm_ = free_;
            Send("\r\n", free_, out);
            if (script_ != nullptr && ++scriptLine_ == script_->size()) {
                scriptEnd_ = free_ + kNanosPerSecond;
            }
            second_ = FirstSecondFrom(free_);
        }
    }
}

void TimeService::Receive(std::uint8_t value, Nanos arrives) {
    auto at = std::upper_bound(inbound_.begin(), inbound_.end(), arrives,
                               [](Nanos t, const Inbound& in) { return t < in.arrives; });
    inbound_.insert(at, {value, arrives});
}

// The round trip runs from the marker's last bit leaving to the echo's last stop bit arriving,
// less the echo's own character time (the caller cannot start it before the marker is in):
// what is left is the line's delay both ways and the caller's turnaround, so a marker advanced
// by half of it arrives on the second at a caller that echoes at once. The first advance is
// half the mean of the first `echoes` measurements; each later echo, of '*' or '#', replaces
// it with half its own.
void TimeService::TakeEcho(Nanos arrives) {
    if (lastOtm_ < 0 || lastOtm_ == echoedOtm_) return;
    Nanos since = arrives - lastOtm_;
    if (since < 0 || since > kEchoWindow) return;
    echoedOtm_ = lastOtm_;
    Nanos roundTrip = std::max<Nanos>(0, since - charTime_);
    ++measured_;
    if (measured_ <= options_.echoes) sumRoundTrip_ += roundTrip;
    if (!Calibrated()) return;
    double roundTripMs =
        static_cast<double>(measured_ == options_.echoes ? sumRoundTrip_ / measured_ : roundTrip) /
        1e6;
    msAdvance_ = std::round(roundTripMs / 2 * 10) / 10;  // the line shows tenths
}

}  // namespace sim
