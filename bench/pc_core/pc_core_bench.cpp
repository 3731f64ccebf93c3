// Prints a table: event lateness on the real-time clock, the time from a rising request
// edge to its handler, and the cost of a CLI/STI pair on the main line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/realtime_threads.h"
#include "platform/pc/chips/pic.h"
#include "platform/pc/clock/real_clock.h"
#include "platform/pc/cpu/cpu.h"

namespace {

using pc::Nanos;

void Row(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::size_t(q * double(us.size() - 1))]; };
    std::printf("%-34s %8.1f %8.1f %8.1f %8.1f\n", what, at(0.5), at(0.9), at(0.99), us.back());
}

std::vector<double> EventLateness(int n) {
    pc::RealClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::vector<double> late;
    const Nanos t0 = clock.Now() + 1'000'000;
    for (int i = 0; i < n; ++i) {
        // 8.33 ms apart: the character time at 1200 bit/s.
        const Nanos when = t0 + Nanos(i) * 8'333'333;
        clock.Schedule(when, [&, when] {
            std::lock_guard lock(m);
            late.push_back(double(clock.Now() - when) / 1000.0);
            cv.notify_all();
        });
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return late.size() == std::size_t(n); });
    return late;
}

std::vector<double> DeliveryLatency(int n) {
    pc::Pic pic(0x00);
    pc::IrqLine line = pic.Line(4);
    const auto origin = std::chrono::steady_clock::now();
    auto now = [&] {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - origin)
            .count();
    };
    std::atomic<double> raisedAt{0}, handledAt{0};
    std::atomic<int> done{0};
    pc::Cpu cpu(pic, [&](int) {
        handledAt = now();
        line(false);  // the device's cause is cleared; the line stays high until then
        pic.Out(0x20, 0x20);
        ++done;
    });
    cpu.Start();
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        raisedAt = now();
        line(true);
        while (done.load() != i + 1) std::this_thread::yield();
        us.push_back(handledAt - raisedAt);
    }
    return us;
}

std::vector<double> CliSti(int n) {
    pc::Pic pic;
    pc::Cpu cpu(pic, [](int) {});
    cpu.Start();
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        const auto t = std::chrono::steady_clock::now();
        for (int k = 0; k < 1000; ++k) {
            cpu.Disable();
            cpu.Enable();
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t)
                         .count() /
                     1000.0);
    }
    return us;
}

}  // namespace

int main() {
    std::printf("%-34s %8s %8s %8s %8s   (microseconds)\n", "", "median", "p90", "p99", "max");
    Row("event lateness (real clock)", EventLateness(300));
    Row("request edge to handler", DeliveryLatency(500));
    Row("CLI+STI pair, main line", CliSti(200));
    return 0;
}
