#include "tests/os2api/fake_line.h"

#include <thread>

#include "platform/os2/line_source.h"

namespace os2test {

void FakeLineState::Inject(const std::string& bytes, std::uint8_t error) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex);
        for (char c : bytes) {
            input.push_back({static_cast<std::uint8_t>(c), error});
        }
        wake = notify;
    }
    if (wake) {
        wake();
    }
}

void FakeLineState::SetModemInputs(unsigned bits) {
    std::lock_guard lock(mutex);
    modemInputs = bits;
}

void FakeLineState::SetOutputCount(std::size_t count) {
    std::lock_guard lock(mutex);
    outputCount = count;
}

FakeLine::FakeLine(std::shared_ptr<FakeLineState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
}

FakeLine::~FakeLine() {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    state_->notify = nullptr;
}

void FakeLine::Write(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(state_->mutex);
    state_->written.insert(state_->written.end(), data, data + size);
}

std::size_t FakeLine::Read(host::RxChar* out, std::size_t size) {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    while (n < size && !state_->input.empty()) {
        out[n++] = state_->input.front();
        state_->input.pop_front();
    }
    return n;
}

bool FakeLine::WaitReadable(std::chrono::microseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (InputCount() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return InputCount() > 0;
}

void FakeLine::SetNotify(std::function<void()> notify) {
    std::lock_guard lock(state_->mutex);
    state_->notify = std::move(notify);
}

void FakeLine::Configure(const host::LineSettings& settings) {
    std::lock_guard lock(state_->mutex);
    state_->settings = settings;
    ++state_->configureCalls;
}

host::LineSettings FakeLine::Settings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

void FakeLine::SetDtr(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->dtr = on;
}

void FakeLine::SetRts(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->rts = on;
}

void FakeLine::SetBreak(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->breaks.push_back({std::chrono::steady_clock::now(), on});
}

unsigned FakeLine::ModemInputs() {
    std::lock_guard lock(state_->mutex);
    return state_->modemInputs;
}

std::size_t FakeLine::InputCount() {
    std::lock_guard lock(state_->mutex);
    return state_->input.size();
}

std::size_t FakeLine::OutputCount() {
    std::lock_guard lock(state_->mutex);
    return state_->outputCount;
}

void FakeLine::FlushInput() {
    std::lock_guard lock(state_->mutex);
    state_->input.clear();
}

void FakeLine::FlushOutput() {
    std::lock_guard lock(state_->mutex);
    state_->outputCount = 0;
}

FakeCom1::FakeCom1() {
    os2::SetLineOpenerForTesting(
        [state = state](int n, std::string* error) -> std::unique_ptr<host::SerialLine> {
            if (n != 1) {
                *error = "TELETICK_COM" + std::to_string(n) + ": no such line";
                return nullptr;
            }
            return std::make_unique<FakeLine>(state);
        });
}

FakeCom1::~FakeCom1() {
    os2::SetLineOpenerForTesting(nullptr);
}

}  // namespace os2test
