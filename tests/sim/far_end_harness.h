// Drives a far end on a virtual clock, as a caller at the other end of the cable would.
#pragma once
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "sim/far_end.h"

namespace sim::testing {

class Caller {
  public:
    explicit Caller(const Options& options, Nanos start = Nanos{1798000000} * kNanosPerSecond)
        : now_(start) {
        std::string error;
        farEnd_ = FarEnd::Create(options, now_, &error);
    }

    FarEnd& far() { return *farEnd_; }
    Nanos now() const { return now_; }

    // Writes text now; the far end times it on the line. Runs time on until its last bit is
    // there.
    void Send(const std::string& text) {
        for (char c : text) farEnd_->Write(static_cast<std::uint8_t>(c), now_);
        Run(farEnd_->WrittenArrive());
    }

    // Runs the far end until `until`, taking each byte when its last bit arrives.
    void Run(Nanos until) {
        while (RunToNextByte(until)) {
        }
    }
    void RunFor(Nanos span) { Run(now_ + span); }

    // Runs until the next byte arrives (true) or until `until` (false).
    bool RunToNextByte(Nanos until) {
        for (;;) {
            Nanos next = farEnd_->NextDue();
            if (!inFlight_.empty()) next = std::min(next, inFlight_.front().arrives);
            if (next > until) break;
            now_ = std::max(now_, next);
            farEnd_->Advance(now_);
            if (Collect()) return true;
        }
        now_ = std::max(now_, until);
        farEnd_->Advance(now_);
        return Collect();
    }

    // Everything received so far, and when each byte's last bit arrived.
    const std::string& Received() const { return received_; }
    const std::vector<Nanos>& Times() const { return times_; }
    std::string Take() {
        std::string r = received_.substr(taken_);
        taken_ = received_.size();
        return r;
    }

  private:
    bool Collect() {
        std::vector<LineByte> out;
        farEnd_->TakeOutput(&out);
        inFlight_.insert(inFlight_.end(), out.begin(), out.end());
        bool any = false;
        while (!inFlight_.empty() && inFlight_.front().arrives <= now_) {
            received_.push_back(static_cast<char>(inFlight_.front().value));
            times_.push_back(inFlight_.front().arrives);
            inFlight_.pop_front();
            any = true;
        }
        return any;
    }

    std::unique_ptr<FarEnd> farEnd_;
    Nanos now_;
    std::deque<LineByte> inFlight_;
    std::string received_;
    std::vector<Nanos> times_;
    std::size_t taken_ = 0;
};

}  // namespace sim::testing
