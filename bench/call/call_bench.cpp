// Whole calls of both built programs on the simulated line, several line delays and service
// offsets: how close the set clock comes to the service's time, how fast each '*' goes back,
// and how much processor time a call takes. Prints a table; `call_bench quick` runs one call
// per program; `call_bench telsim` runs the calls through telsim on a pseudo-terminal, with
// the DOS program on each UART chip, beside the same calls on the in-process line;
// `call_bench unattended` runs them with standard input ended (as under the timer unit), the
// DOS program on each chip and through the resident FOSSIL, and the OS/2 program, on the
// in-process line and through telsim; `call_bench --busy N` runs five
// unattended calls each of the OS/2 program, the DOS program on a 16450 and through the
// FOSSIL beside N ordinary busy loops. A last argument `european` makes every call to the
// European far end instead of NIST's (rows marked eu).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

#include "tests/common/call_harness.h"
#include "tests/common/child.h"
#include "tests/common/child_runner.h"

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
    double mainShare = NAN;    // start to break, the main thread alone (the DOS main line)
    double cpuShareAll = NAN;  // the whole run, end sequence included
    bool ok = false;
};

// The processor time the process (or, with its pid as task, its main thread) has used so far,
// in seconds, from /proc.
double ProcessCpu(pid_t pid, bool mainThread = false) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream in(mainThread ? dir + "/task/" + std::to_string(pid) + "/stat" : dir + "/stat");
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

struct Program {
    const char* system;
    const char* uart;  // the emulated PC's chip; empty: its default (16550A); "fossil"
    bool telsim;       // through telsim on a pseudo-terminal
};

// The far end's service: NIST's, or with `european` the European code.
bool european = false;

std::string Name(const Program& p) {
    return std::string(p.system) + (*p.uart ? std::string(" ") + p.uart : "") +
           (p.telsim ? " t" : "") + (european ? " eu" : "");
}

// N ordinary busy loops, one process each, as a build or a batch job loads the host.
class BusyLoops {
  public:
    explicit BusyLoops(int n) {
        for (int i = 0; i < n; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x + 1u;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) teletick_test::KillAndReap(pid);
    }

  private:
    std::vector<pid_t> pids_;
};

Row Call(const Program& p, int delayMs, double offset, bool unattended) {
    const std::string system = p.system;
    const std::string uart = p.uart;
    const bool telsim = p.telsim;
    const bool fossil = uart == "fossil";
    Row row;
    row.program = Name(p);
    row.delayMs = delayMs;
    row.offset = offset;
    call_test::TempDir dir;
    std::string trace = dir.File("trace");
    std::string clock = dir.File("clock");
    char offsetText[32];
    std::snprintf(offsetText, sizeof offsetText, "%.3f", offset);
    const std::string service = european ? "service=european," : "";
    std::string options = service + "dialtime=1,delay=" + std::to_string(delayMs) +
                          ",offset=" + offsetText + ",trace=" + trace;
    std::map<std::string, std::string> env = {
        {"TZ", "EST5EDT"}, {"TELETICK_CLOCK", clock}, {"TELETICK_COM1", "sim:" + options}};
    std::unique_ptr<call_test::Telsim> server;
    if (telsim) {
        // Real-time as the program is, where the host allows it: otherwise an ordinary far end
        // on a busy host would time its bytes by the host's scheduling, not by the line's.
        std::vector<std::string> telsimOptions = {
            "--realtime", "dialtime=1", "delay=" + std::to_string(delayMs),
            std::string("offset=") + offsetText, "trace=" + trace};
        if (european) telsimOptions.push_back("service=european");
        server = std::make_unique<call_test::Telsim>(telsimOptions);
        if (server->Device().empty()) return row;
        env["TELETICK_COM1"] = server->Device();
    }
    std::vector<std::string> args = {"-Z"};
    if (fossil) {
        env["TELETICK_FOSSIL"] = "1";
        args.push_back("-P-1");
    } else if (!uart.empty()) {
        env["TELETICK_UART"] = uart;
    }

    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<call_test::PtyChild> console;
    std::unique_ptr<teletick_test::ChildRunner> alone;
    if (unattended) {
        // Standard input ended, as the timer unit runs the program.
        alone = std::make_unique<teletick_test::ChildRunner>(
            call_test::ProgramPath(system), args, env, dir.File("output"), dir.File("output"),
            teletick_test::ChildConsole{teletick_test::ChildConsole::kNull});
        if (alone->Pid() <= 0) return row;
    } else {
        console = std::make_unique<call_test::PtyChild>(call_test::ProgramPath(system), args, env,
                                                        dir.File("stderr"));
        if (!console->Started()) return row;
    }
    const pid_t pid = unattended ? alone->Pid() : console->Pid();
    // The processor time up to the break: sampled when the trace first shows it.
    double cpuAtBreak = NAN;
    double mainAtBreak = NAN;
    double wallAtBreak = NAN;
    while (!(unattended ? !alone->Running() : console->Exited()) &&
           std::chrono::steady_clock::now() - start < 60s) {
        if (unattended)
            std::this_thread::sleep_for(5ms);
        else
            console->WaitFor("\x01", 5ms);  // keeps the terminal drained
        if (std::isnan(cpuAtBreak) &&
            call_test::ReadFile(trace).find(" break 1") != std::string::npos) {
            cpuAtBreak = ProcessCpu(pid);
            mainAtBreak = ProcessCpu(pid, true);
            wallAtBreak =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    rusage usage{};
    int code = -1;
    if (unattended) {
        const teletick_test::Ending e = alone->Wait(30s);
        if (e.ended) code = e.exitCode;
        usage = alone->Usage();
    } else {
        code = console->Finish(30s, &usage);
    }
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
    row.mainShare = mainAtBreak / wallAtBreak;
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
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool quick = mode == "quick";
    const bool telsim = mode == "telsim";
    const bool busy = mode == "--busy" && argc > 2;
    const bool unattended = mode == "unattended" || busy;
    const int busyLoops = busy ? std::atoi(argv[2]) : 0;
    european = argc > 1 && std::strcmp(argv[argc - 1], "european") == 0;
    std::vector<Program> programs = {
        {"dos", "", false}, {"dos", "16450", false}, {"os2", "", false}};
    if (telsim) {
        programs.clear();
        for (bool through : {false, true}) {
            programs.push_back({"os2", "", through});
            for (const char* chip : {"8250", "16450", "16550", "16550A"})
                programs.push_back({"dos", chip, through});
        }
    } else if (busy) {
        programs = {{"os2", "", false}, {"dos", "16450", false}, {"dos", "fossil", false}};
    } else if (unattended) {
        // Every path on the in-process line, then through telsim (to the European far end with
        // `european`).
        programs.clear();
        for (bool through : {false, true}) {
            for (const char* chip : {"16550A", "8250", "16450", "16550", "fossil"})
                programs.push_back({"dos", chip, through});
            programs.push_back({"os2", "", through});
        }
    }
    std::vector<int> delays =
        quick || telsim || unattended ? std::vector<int>{20} : std::vector<int>{5, 20, 80};
    std::vector<double> offsets = quick  ? std::vector<double>{0.3}
                                  : busy ? std::vector<double>{0.3, -12.7, 3600.45, 0.3, -12.7}
                                         : std::vector<double>{0.3, -12.7, 3600.45};

    std::printf("Whole calls on the simulated line, programs from %s\n",
                std::getenv("TELETICK_BUILD_DIR"));
    if (telsim || unattended) std::printf("Rows marked t: through telsim on a pseudo-terminal.\n");
    if (unattended) std::printf("Standard input ended (/dev/null), output to a file.\n");
    if (european)
        std::printf("The European far end: the second begins as the CR after each marker ends.\n");
    if (busy)
        std::printf("Beside %d ordinary busy loops on %ld cores.\n", busyLoops,
                    sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "clock error: the file clock's offset after the call less the service's offset.\n"
        "echo: from a '*' reaching the program to its echo leaving it (trace rx less tx less\n"
        "  one character time; the trace times both at the caller's end of the line).\n"
        "cpu: processor time over wall time from the start to the break, sampled from /proc\n"
        "  when the trace shows the break: the end sequence's pauses are busy waits by\n"
        "  design and are left out; 'main' is the main thread alone (the DOS main line);\n"
        "  'all' is the whole run from the child's rusage.\n\n");
    BusyLoops load(busyLoops);
    std::printf("%-11s %6s %10s %12s %10s %10s %8s %8s %8s\n", "program", "delay", "offset",
                "error ms", "echo avg", "echo max", "cpu %", "main %", "all %");
    for (const Program& p : programs) {
        std::vector<double> errors, echoMax, cpu, mainCpu;
        for (int delay : delays) {
            for (double offset : offsets) {
                Row r = Call(p, delay, offset, unattended);
                if (!r.ok) {
                    std::printf("%-11s %6d %10.2f  call failed\n", r.program.c_str(), delay,
                                offset);
                    continue;
                }
                std::printf("%-11s %6d %10.2f %12.2f %10.2f %10.2f %8.2f %8.2f %8.2f\n",
                            r.program.c_str(), r.delayMs, r.offset, r.errorMs, r.echoMeanMs,
                            r.echoMaxMs, r.cpuShare * 100, r.mainShare * 100, r.cpuShareAll * 100);
                std::fflush(stdout);
                errors.push_back(std::fabs(r.errorMs));
                echoMax.push_back(r.echoMaxMs);
                cpu.push_back(r.cpuShare * 100);
                mainCpu.push_back(r.mainShare * 100);
            }
        }
        if (errors.empty()) continue;
        std::printf(
            "%-11s summary: |error| median %.2f ms, worst %.2f ms; echo worst %.2f ms; "
            "cpu worst %.2f %%, main line worst %.2f %%\n\n",
            Name(p).c_str(), Median(errors), *std::max_element(errors.begin(), errors.end()),
            *std::max_element(echoMax.begin(), echoMax.end()),
            *std::max_element(cpu.begin(), cpu.end()),
            *std::max_element(mainCpu.begin(), mainCpu.end()));
    }
    return 0;
}
