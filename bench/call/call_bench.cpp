// Whole calls of both built programs on the simulated line, several line delays and service
// offsets: how close the set clock comes to the service's time, how fast each '*' goes back,
// and how much processor time a call takes. Prints a table; `call_bench quick` runs one call
// per program; `call_bench telsim` runs the calls through telsim on a pseudo-terminal, with
// the DOS program on each UART chip, beside the same calls on the in-process line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/call_e2e/call_harness.h"

using namespace std::chrono_literals;

namespace {

constexpr double kCharTime = 10.0 / 1200;  // one 8N1 character at 1200 bit/s, in seconds

struct Row {
    std::string program;
    int delayMs = 0;
    double offset = 0;
    double errorMs = NAN;    // set clock offset less the service's
    double echoMaxMs = NAN;  // worst '*' turnaround in the program
    double echoMeanMs = NAN;
    double cpuShare = NAN;     // start to break
    double cpuShareAll = NAN;  // the whole run, end sequence included
    bool ok = false;
};

// The processor time the process has used so far, in seconds, from /proc.
double ProcessCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    char* p = text.data() + close + 2;
    unsigned long long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && *p; ++field) {
        if (field == 14) utime = std::strtoull(p, nullptr, 10);
        if (field == 15) stime = std::strtoull(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (!p) break;
        ++p;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Row Call(const std::string& system, const std::string& uart, int delayMs, double offset,
         bool telsim) {
    Row row;
    row.program = system + (uart.empty() ? "" : " " + uart) + (telsim ? " t" : "");
    row.delayMs = delayMs;
    row.offset = offset;
    call_test::TempDir dir;
    std::string trace = dir.File("trace");
    std::string clock = dir.File("clock");
    char offsetText[32];
    std::snprintf(offsetText, sizeof offsetText, "%.3f", offset);
    std::string options =
        "dialtime=1,delay=" + std::to_string(delayMs) + ",offset=" + offsetText + ",trace=" + trace;
    std::map<std::string, std::string> env = {
        {"TZ", "EST5EDT"}, {"TELETICK_CLOCK", clock}, {"TELETICK_COM1", "sim:" + options}};
    std::unique_ptr<call_test::Telsim> server;
    if (telsim) {
        server = std::make_unique<call_test::Telsim>(
            std::vector<std::string>{"dialtime=1", "delay=" + std::to_string(delayMs),
                                     std::string("offset=") + offsetText, "trace=" + trace});
        if (server->Device().empty()) return row;
        env["TELETICK_COM1"] = server->Device();
    }
    if (!uart.empty()) env["TELETICK_UART"] = uart;

    auto start = std::chrono::steady_clock::now();
    call_test::PtyChild child(call_test::ProgramPath(system), {"-Z"}, env, dir.File("stderr"));
    if (!child.Started()) return row;
    // The processor time up to the break: sampled when the trace first shows it.
    double cpuAtBreak = NAN;
    double wallAtBreak = NAN;
    while (!child.Exited() && std::chrono::steady_clock::now() - start < 60s) {
        child.WaitFor("\x01", 5ms);  // keeps the terminal drained
        if (std::isnan(cpuAtBreak) &&
            call_test::ReadFile(trace).find(" break 1") != std::string::npos) {
            cpuAtBreak = ProcessCpu(child.Pid());
            wallAtBreak =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    rusage usage{};
    int code = child.Finish(30s, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) return row;

    row.errorMs = (std::atof(call_test::ReadFile(clock).c_str()) - offset) * 1000;
    // Trace times are at the far modem's side of the caller's line: a '*' is there when its
    // last bit reaches the program, and the echo's last bit arrives one character time after
    // the program has started sending it.
    std::vector<call_test::TraceEvent> events = call_test::ReadTrace(trace);
    double sent = NAN, sum = 0;
    int echoes = 0;
    row.echoMaxMs = 0;
    for (const auto& e : events) {
        if (e.event == "tx" && e.value == "2A") sent = e.time;
        if (e.event == "rx" && e.value == "2A" && !std::isnan(sent)) {
            double ms = (e.time - sent - kCharTime) * 1000;
            row.echoMaxMs = std::max(row.echoMaxMs, ms);
            sum += ms;
            ++echoes;
            sent = NAN;
        }
    }
    row.echoMeanMs = echoes ? sum / echoes : NAN;
    row.cpuShare = cpuAtBreak / wallAtBreak;
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    row.cpuShareAll = cpu / wall;
    row.ok = true;
    return row;
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELETICK_BENCH_BUILD_DIR
    setenv("TELETICK_BUILD_DIR", TELETICK_BENCH_BUILD_DIR, 0);
#endif
    bool quick = argc > 1 && std::string(argv[1]) == "quick";
    bool telsim = argc > 1 && std::string(argv[1]) == "telsim";
    struct Program {
        const char* system;
        const char* uart;  // the emulated PC's chip; empty: its default (16550A)
        bool telsim;       // through telsim on a pseudo-terminal
    };
    std::vector<Program> programs = {
        {"dos", "", false}, {"dos", "16450", false}, {"os2", "", false}};
    if (telsim) {
        programs.clear();
        for (bool through : {false, true}) {
            programs.push_back({"os2", "", through});
            for (const char* chip : {"8250", "16450", "16550", "16550A"})
                programs.push_back({"dos", chip, through});
        }
    }
    std::vector<int> delays = quick || telsim ? std::vector<int>{20} : std::vector<int>{5, 20, 80};
    std::vector<double> offsets =
        quick ? std::vector<double>{0.3} : std::vector<double>{0.3, -12.7, 3600.45};

    std::printf("Whole calls on the simulated line, programs from %s\n",
                std::getenv("TELETICK_BUILD_DIR"));
    if (telsim) std::printf("Rows marked t: through telsim on a pseudo-terminal.\n");
    std::printf(
        "clock error: the file clock's offset after the call less the service's offset.\n"
        "echo: from a '*' reaching the program to its echo leaving it (trace rx less tx less\n"
        "  one character time; the trace times both at the caller's end of the line).\n"
        "cpu: processor time over wall time from the start to the break, sampled from /proc\n"
        "  when the trace shows the break: the end sequence's pauses are busy waits by\n"
        "  design and are left out; 'all' is the whole run from the child's rusage.\n\n");
    std::printf("%-10s %6s %10s %12s %10s %10s %8s %8s\n", "program", "delay", "offset", "error ms",
                "echo avg", "echo max", "cpu %", "all %");
    for (const Program& p : programs) {
        std::vector<double> errors, echoMax, cpu;
        for (int delay : delays) {
            for (double offset : offsets) {
                Row r = Call(p.system, p.uart, delay, offset, p.telsim);
                if (!r.ok) {
                    std::printf("%-10s %6d %10.2f  call failed\n", r.program.c_str(), delay,
                                offset);
                    continue;
                }
                std::printf("%-10s %6d %10.2f %12.2f %10.2f %10.2f %8.2f %8.2f\n",
                            r.program.c_str(), r.delayMs, r.offset, r.errorMs, r.echoMeanMs,
                            r.echoMaxMs, r.cpuShare * 100, r.cpuShareAll * 100);
                std::fflush(stdout);
                errors.push_back(std::fabs(r.errorMs));
                echoMax.push_back(r.echoMaxMs);
                cpu.push_back(r.cpuShare * 100);
            }
        }
        if (errors.empty()) continue;
        std::printf(
            "%-10s summary: |error| median %.2f ms, worst %.2f ms (goals 5, 20); "
            "echo worst %.2f ms (goal 2); cpu worst %.2f %% (goal 5)\n\n",
            (std::string(p.system) + (*p.uart ? std::string(" ") + p.uart : "") +
             (p.telsim ? " t" : ""))
                .c_str(),
            Median(errors), *std::max_element(errors.begin(), errors.end()),
            *std::max_element(echoMax.begin(), echoMax.end()),
            *std::max_element(cpu.begin(), cpu.end()));
    }
    return 0;
}
