// telsim as a child on its pseudo-terminal, for a test to dial through.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace teletick_test {

class Telsim {
  public:
    // env is laid over the test's own environment.
    explicit Telsim(const std::vector<std::string>& options,
                    const std::map<std::string, std::string>& env = {});
    ~Telsim() { Stop(); }
    Telsim(const Telsim&) = delete;
    Telsim& operator=(const Telsim&) = delete;

    // The device path it printed first; empty when it did not start.
    const std::string& Device() const { return device_; }
    pid_t Pid() const { return pid_; }
    // The processor time its main thread has used so far, in seconds (from /proc); negative
    // when it cannot be read.
    double CpuSeconds() const;
    // SIGTERM, then SIGKILL when it has not ended within 5 s; its wait status (-1 when it
    // never ran).
    int Stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string device_;
};

}  // namespace teletick_test
