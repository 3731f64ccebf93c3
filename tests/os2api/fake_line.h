// A serial line that a test drives by hand: it injects received bytes and modem inputs and
// looks at what the stand-in did to the line. The stand-in owns the line; the test keeps the
// shared state, which outlives it.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/lines/serial_line.h"

namespace os2test {

struct FakeLineState {
    struct BreakChange {
        std::chrono::steady_clock::time_point when;
        bool on;
    };

    void Inject(const std::string& bytes, std::uint8_t error = host::kRxOk);
    void SetModemInputs(unsigned bits);
    void SetOutputCount(std::size_t count);

    std::mutex mutex;
    std::deque<host::RxChar> input;
    std::vector<std::uint8_t> written;
    host::LineSettings settings;
    int configureCalls = 0;
    bool dtr = false;
    bool rts = false;
    std::vector<BreakChange> breaks;
    unsigned modemInputs = 0;
    std::size_t outputCount = 0;
    bool open = false;
    std::function<void()> notify;
};

class FakeLine : public host::SerialLine {
  public:
    explicit FakeLine(std::shared_ptr<FakeLineState> state);
    ~FakeLine() override;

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
    std::size_t OutputCount() override;
    void FlushInput() override;
    void FlushOutput() override;

  private:
    std::shared_ptr<FakeLineState> state_;
};

// Puts a fake line behind COM1 for the test's life; other COM numbers do not exist.
class FakeCom1 {
  public:
    FakeCom1();
    ~FakeCom1();
    FakeCom1(const FakeCom1&) = delete;
    FakeCom1& operator=(const FakeCom1&) = delete;

    std::shared_ptr<FakeLineState> state = std::make_shared<FakeLineState>();
};

}  // namespace os2test
