// The time service behind the far modem: after the call connects, its header, then one
// time-code line a second in its code (NIST's or the European one, service_code.h), CR LF right
// after the marker. The second a line names begins msADV after the line's marker (NIST's) or
// the CR after it (the European code's) has left. It measures the round trip of markers that
// the caller echoes ('*' and '#') and advances by half of it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/service_code.h"

namespace sim {

// A byte the service sends, with the moment its last bit leaves the service.
struct ServiceByte {
    std::uint8_t value;
    Nanos leaves;
};

class TimeService {
  public:
    // script: lines sent instead of live time codes (null for live codes).
    TimeService(const Options& options, const std::vector<std::string>* script, Nanos connected,
                Nanos charTime);

    void SetCharTime(Nanos charTime) { charTime_ = charTime; }
    // When Advance next has work (the largest Nanos when it has none left before HangupAt()).
    Nanos NextDue() const;
    // Runs the service up to now, appending what it starts to send by then.
    void Advance(Nanos now, std::vector<ServiceByte>* out);
    // A byte from the caller whose last bit reaches the service at `arrives`.
    void Receive(std::uint8_t value, Nanos arrives);
    // When the service hangs up.
    Nanos HangupAt() const;

    double MsAdvance() const { return msAdvance_; }
    char Marker() const { return Calibrated() ? '#' : '*'; }

    static constexpr Nanos kHeaderPause = 250 * kNanosPerMs;
    // Echoes count up to here after a marker: room for long lines and slow callers, well short
    // of the next marker a second later.
    static constexpr Nanos kEchoWindow = 600 * kNanosPerMs;

  private:
    struct Inbound {
        std::uint8_t value;
        Nanos arrives;
    };
    bool Calibrated() const { return measured_ >= options_.echoes; }
    // Where the next line's first bit starts, for second `second`, with the current advance.
    Nanos LineStart(std::int64_t second) const;
    Nanos LineLength(std::size_t chars) const { return static_cast<Nanos>(chars) * charTime_; }
    std::int64_t FirstSecondFrom(Nanos free) const;
    bool NextBlock(Nanos* start, std::int64_t* second) const;
    std::string NextLine() const;
    void Send(const std::string& text, Nanos start, std::vector<ServiceByte>* out);
    void TakeEcho(Nanos arrives);

    Options options_;
    std::unique_ptr<ServiceCode> code_;
    const std::vector<std::string>* script_;
    Nanos connected_;
    Nanos charTime_;
    bool headerSent_ = false;
    Nanos free_ = 0;           // when the service's transmitter is free
    std::int64_t second_ = 0;  // service second of the next line
    std::size_t scriptLine_ = 0;
    Nanos lastOtm_ = -1;    // when the last marker's last bit left
    Nanos echoedOtm_ = -1;  // the marker whose echo was measured last
    Nanos sumRoundTrip_ = 0;
    int measured_ = 0;
    double msAdvance_;
    Nanos scriptEnd_ = -1;  // after the script's last line
    std::deque<Inbound> inbound_;
};

}  // namespace sim
