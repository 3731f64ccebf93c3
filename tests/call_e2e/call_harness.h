// What the whole-call tests and the call benchmark share: a unique temporary directory, the
// far end's trace read back, a program run on a pseudo-terminal as its console, and telsim
// as a child.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace call_test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// build/<system>/teletick, from TELETICK_BUILD_DIR.
std::string ProgramPath(const std::string& system);

// One line of the far end's trace: "TIME EVENT [VALUE]".
struct TraceEvent {
    double time = 0;
    std::string event;
    std::string value;
};
std::vector<TraceEvent> ReadTrace(const std::string& path);
// The bytes of the events named (rx or tx), in order.
std::string TraceBytes(const std::vector<TraceEvent>& trace, const std::string& event);

// A program whose standard input and output are the slave of a pseudo-terminal, standard
// error a file. The destructor kills and reaps a child that still runs.
class PtyChild {
  public:
    PtyChild(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& errPath);
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool Started() const { return pid_ > 0; }
    // Reads the console until its text holds what, from position from on; false at the
    // deadline or when the program ended first.
    bool WaitFor(const std::string& what, std::chrono::milliseconds timeout, std::size_t from = 0);
    void Type(const std::string& keys);
    // Reads the console until the program ends; its exit code, or -1 after a kill at the
    // deadline or a death by signal.
    // usage, when given, receives the program's resource use.
    int Finish(std::chrono::seconds timeout, rusage* usage = nullptr);
    // The program has ended (its status is left for Finish).
    bool Exited() const;
    const std::string& Output() const { return out_; }
    pid_t Pid() const { return pid_; }

  private:
    bool ReadSome(int waitMs);

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string out_;
};

// telsim on its pseudo-terminal, killed (SIGTERM, then SIGKILL) and reaped by the destructor.
class Telsim {
  public:
    Telsim(const std::vector<std::string>& options);
    ~Telsim();
    Telsim(const Telsim&) = delete;
    Telsim& operator=(const Telsim&) = delete;
    // The device path it printed; empty when it did not start.
    const std::string& Device() const { return device_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string device_;
};

}  // namespace call_test
