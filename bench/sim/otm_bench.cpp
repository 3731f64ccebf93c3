// How exactly on-time markers arrive on a `sim` line: from the receiving end, busy-polling as
// the programs do, the moment each calibrated marker ('#') becomes readable against the second
// its line names. Markers are echoed so the service calibrates its advance.
//
//   sim_otm_bench [seconds=60] [sim options]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "bench/sim/named_second.h"
#include "platform/host/lines/sim_line.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) seconds = 60;
    std::string options = "dialtime=0.5,hangup=" + std::to_string(seconds + 10);
    if (argc > 2) options += std::string(",") + argv[2];
    std::string error;
    auto line = host::OpenSimLine(options, &error);
    if (!line) {
        std::fprintf(stderr, "sim_otm_bench: %s\n", error.c_str());
        return 1;
    }
    line->SetDtr(true);
    const std::string dial = "ATDT5551234\r";
    line->Write(reinterpret_cast<const std::uint8_t*>(dial.data()), dial.size());

    std::vector<double> errorsMs;
    std::string current;
    const base::Nanos end = base::MonotonicNow() + (seconds + 5) * base::kNanosPerSecond;
    while (base::MonotonicNow() < end) {
        host::RxChar c;
        if (line->Read(&c, 1) == 0) continue;
        // The far end's own time of day: the in-process line runs on the process's clock.
        const base::Nanos at = base::ProcessClock().Now();
        char ch = static_cast<char>(c.value);
        if (ch == '*') {
            std::uint8_t star = '*';
            line->Write(&star, 1);
        }
        if (ch == '\n')
            current.clear();
        else
            current.push_back(ch);
        long long second = 0;
        if (ch == '#' && bench::NamedSecond(current, &second)) {
            errorsMs.push_back(static_cast<double>(at - second * 1000000000LL) / 1e6);
        }
    }
    if (errorsMs.empty()) {
        std::fprintf(stderr, "sim_otm_bench: no calibrated markers arrived\n");
        return 1;
    }
    std::vector<double> sorted = errorsMs;
    std::sort(sorted.begin(), sorted.end(),
              [](double a, double b) { return std::abs(a) < std::abs(b); });
    double worst = sorted.back();
    std::vector<double> byValue = errorsMs;
    std::sort(byValue.begin(), byValue.end());
    double median = byValue[byValue.size() / 2];
    std::printf("%-28s %10s\n", "markers (#) measured", std::to_string(errorsMs.size()).c_str());
    std::printf("%-28s %10.3f ms\n", "median arrival error", median);
    std::printf("%-28s %10.3f ms\n", "worst arrival error", worst);
    std::printf("(error = when the marker became readable minus the second its line names)\n");
    return 0;
}
