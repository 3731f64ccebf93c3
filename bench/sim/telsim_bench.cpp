// telsim as a caller sees it: its processor share while idle before the first caller and after
// one has left, how soon it answers a caller that has just opened the device, and, at each
// rate, when each calibrated on-time marker ('#') becomes readable at the caller against the
// second its line names. The caller busy-polls the device as the programs do and echoes each
// '*' at once. With --realtime, telsim and the caller run at the lowest real-time priority and
// the caller sleeps until the device is readable: what the far end does on a quiet host.
//
//   telsim_bench [seconds=20] [rate ...] [--realtime] [key=value ...]
// Rates are 1200 and 9600 when none are given; key=value arguments go to telsim.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "bench/sim/named_second.h"
#include "platform/host/lines/device_line.h"
#include "platform/host/settings/host_settings.h"
#include "tests/common/telsim.h"

namespace {

using Clock = std::chrono::steady_clock;

double IdleShare(const teletick_test::Telsim& telsim, double seconds) {
    double cpu = telsim.CpuSeconds();
    auto start = Clock::now();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (telsim.CpuSeconds() - cpu) / wall;
}

void Put(host::SerialLine& line, const std::string& text) {
    line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Opens the device, writes "AT\r" at once and returns how long after its line time (the
// caller's byte in, then the modem's echo back: two character times) the echo arrived, in ms.
double FirstAnswerMs(const std::string& device) {
    std::string error;
    auto opened = Clock::now();
    auto line = host::DeviceLine::Open(device, host::StartSettings()->lockDir, &error);
    if (!line) return NAN;
    Put(*line, "AT\r");
    double charTime = 10.0 / 1200;
    while (Clock::now() - opened < std::chrono::seconds(2)) {
        host::RxChar c;
        if (line->Read(&c, 1) == 1) {
            double since = std::chrono::duration<double>(Clock::now() - opened).count();
            return (since - 2 * charTime) * 1000;
        }
    }
    return NAN;
}

struct Arrivals {
    std::vector<double> errorsMs;  // '#' readable less its second
    std::string connect;
};

Arrivals Call(const std::string& device, long rate, int seconds, bool sleep) {
    Arrivals result;
    std::string error;
    auto line = host::DeviceLine::Open(device, host::StartSettings()->lockDir, &error);
    if (!line) {
        std::fprintf(stderr, "telsim_bench: %s\n", error.c_str());
        return result;
    }
    host::LineSettings settings;
    settings.rate = rate;
    line->Configure(settings);
    Put(*line, "ATDT5551234\r");
    std::string current, all;
    const base::Nanos end = base::MonotonicNow() + (seconds + 3) * base::kNanosPerSecond;
    while (base::MonotonicNow() < end) {
        host::RxChar c;
        if (sleep) line->WaitReadable(std::chrono::milliseconds(100));
        if (line->Read(&c, 1) == 0) continue;
        // telsim's call runs on the host's clock as the call began, carried on.
        const base::Nanos at = base::WallNow();
        char ch = static_cast<char>(c.value);
        if (ch == '*') {
            std::uint8_t star = '*';
            line->Write(&star, 1);
        }
        all.push_back(ch);
        if (ch == '\n') {
            current.clear();
        } else if (ch != '\r') {
            current.push_back(ch);
        }
        long long second = 0;
        if (ch == '#' && bench::NamedSecond(current, &second)) {
            result.errorsMs.push_back(static_cast<double>(at - second * 1000000000LL) / 1e6);
        }
    }
    auto connect = all.find("CONNECT");
    if (connect != std::string::npos)
        result.connect = all.substr(connect, all.find('\r', connect) - connect);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELETICK_BENCH_BUILD_DIR
    setenv("TELETICK_BUILD_DIR", TELETICK_BENCH_BUILD_DIR, 0);
#endif
    bool realtime = false;
    std::vector<std::string> args, more;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--realtime") {
            realtime = true;
        } else if (std::string(argv[i]).find('=') != std::string::npos) {
            more.push_back(argv[i]);
        } else {
            args.push_back(argv[i]);
        }
    }
    int seconds = args.empty() ? 20 : std::atoi(args[0].c_str());
    if (seconds <= 0) seconds = 20;
    std::vector<long> rates;
    for (std::size_t i = 1; i < args.size(); ++i) rates.push_back(std::atol(args[i].c_str()));
    if (rates.empty()) rates = {1200, 9600};

    std::vector<std::string> options = {"dialtime=0.5", "delay=20",
                                        "hangup=" + std::to_string(seconds + 10)};
    options.insert(options.end(), more.begin(), more.end());
    if (realtime) {
        options.push_back("--realtime");
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            std::perror("telsim_bench: real-time scheduling");
            return 1;
        }
    }
    teletick_test::Telsim telsim(options);
    if (telsim.Device().empty()) {
        std::fprintf(stderr, "telsim_bench: telsim did not start\n");
        return 1;
    }
    std::printf("%-44s %8.3f %%\n", "idle before the first caller (5 s), cpu",
                IdleShare(telsim, 5) * 100);
    std::printf("%-44s %8.3f ms\n", "first answer after the open, beyond line time",
                FirstAnswerMs(telsim.Device()));
    usleep(200000);
    for (long rate : rates) {
        Arrivals a = Call(telsim.Device(), rate, seconds, realtime);
        if (a.errorsMs.empty()) {
            std::printf("%ld bit/s: no calibrated markers arrived\n", rate);
            continue;
        }
        std::vector<double> sorted = a.errorsMs, size;
        for (double e : a.errorsMs) size.push_back(std::fabs(e));
        std::sort(sorted.begin(), sorted.end());
        std::sort(size.begin(), size.end());
        std::size_t within = static_cast<std::size_t>(
            std::count_if(size.begin(), size.end(), [](double e) { return e <= 0.1; }));
        std::printf(
            "%6ld bit/s (%s): %zu markers; '#' readable less its second: median %.3f ms, "
            "90th percentile |%.3f| ms, worst |%.3f| ms; %zu within 0.1 ms\n",
            rate, a.connect.c_str(), a.errorsMs.size(), sorted[sorted.size() / 2],
            size[size.size() * 9 / 10], size.back(), within);
        usleep(200000);
    }
    std::printf("%-44s %8.3f %%\n", "idle after the last caller left (5 s), cpu",
                IdleShare(telsim, 5) * 100);
    return 0;
}
