#include "tests/pc_uart/fake_line.h"

namespace pc_uart_test {

// Notifies with its own lock held, as a back end with a reader thread may: the chip must not
// wait for itself inside the notify.
void FakeLine::Inject(std::string_view bytes, std::uint8_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (char c : bytes) input_.push_back(host::RxChar{std::uint8_t(c), error});
    if (notify_) notify_();
}

void FakeLine::SetInputs(unsigned modemInputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_ = modemInputs;
    if (notify_) notify_();
}

std::vector<FakeLine::Sent> FakeLine::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<host::LineSettings> FakeLine::configs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configs_;
}

std::vector<FakeLine::Change> FakeLine::changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

bool FakeLine::dtr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dtr_;
}

bool FakeLine::rts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rts_;
}

bool FakeLine::breakOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return break_;
}

std::size_t FakeLine::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

void FakeLine::Write(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < size; ++i) sent_.push_back(Sent{data[i], clock_.Now()});
}

std::size_t FakeLine::Read(host::RxChar* out, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    while (n < size && !input_.empty()) {
        out[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

bool FakeLine::WaitReadable(std::chrono::microseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !input_.empty();
}

void FakeLine::SetNotify(std::function<void()> notify) {
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = std::move(notify);
}

void FakeLine::Configure(const host::LineSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    configs_.push_back(settings);
}

host::LineSettings FakeLine::Settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void FakeLine::SetDtr(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    dtr_ = on;
    changes_.push_back(Change{Output::kDtr, on});
}

void FakeLine::SetRts(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    rts_ = on;
    changes_.push_back(Change{Output::kRts, on});
}

void FakeLine::SetBreak(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    break_ = on;
    changes_.push_back(Change{Output::kBreak, on});
}

unsigned FakeLine::ModemInputs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

std::size_t FakeLine::InputCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

void FakeLine::FlushInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.clear();
}

}  // namespace pc_uart_test
