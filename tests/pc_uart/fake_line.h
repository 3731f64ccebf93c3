// An in-memory host line for chip tests: records what the chip does to it and lets the test
// play the far end (received characters with their error flags, modem inputs).
#pragma once
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/host/lines/serial_line.h"
#include "platform/pc/clock/event_clock.h"

namespace pc_uart_test {

class FakeLine : public host::SerialLine {
  public:
    struct Sent {
        std::uint8_t value;
        pc::Nanos at;
    };
    enum class Output { kDtr, kRts, kBreak };
    struct Change {
        Output output;
        bool on;
    };

    explicit FakeLine(const pc::EventClock& clock) : clock_(clock) {}

    // The far end.
    void Inject(std::string_view bytes, std::uint8_t error = host::kRxOk);
    void SetInputs(unsigned modemInputs);

    std::vector<Sent> sent() const;
    std::vector<host::LineSettings> configs() const;
    std::vector<Change> changes() const;
    bool dtr() const;
    bool rts() const;
    bool breakOn() const;
    std::size_t waiting() const;

    void Write(const std::uint8_t* data, std::size_t size) override;
    std::size_t Read(host::RxChar* out, std::size_t size) override;
    bool WaitReadable(std::chrono::microseconds timeout) override;
    void SetNotify(std::function<void()> notify) override;
    void Configure(const host::LineSettings& settings) override;
    host::LineSettings Settings() const override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    void SetBreak(bool on) override;
    unsigned ModemInputs() override;
    std::size_t InputCount() override;
    std::size_t OutputCount() override { return 0; }
    void FlushInput() override;
    void FlushOutput() override {}

  private:
    const pc::EventClock& clock_;
    mutable std::mutex mutex_;
    std::function<void()> notify_;
    std::deque<host::RxChar> input_;
    std::vector<Sent> sent_;
    std::vector<host::LineSettings> configs_;
    std::vector<Change> changes_;
    host::LineSettings settings_;
    bool dtr_ = false, rts_ = false, break_ = false;
    unsigned inputs_ = 0;
};

}  // namespace pc_uart_test
