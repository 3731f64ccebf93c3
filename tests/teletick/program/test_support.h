// Small fixtures shared by the program's tests: a file clock and TZ, besides the common
// temporary directories and files.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/host/clock/clock_kernel.h"
#include "platform/host/process/host_zone.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace teletick_test {

// The computer's clock in these tests is always a file clock of the test process, made
// before main runs: its file, and its offset from the host's clock (0 when there is no file).
std::string ClockFile();
double ClockOffset();
void ResetClock();

// Sets TZ for one scope and puts the previous value back. The host's zone, which the clock's
// stand-ins use, is the same for the scope: a host whose environment gave the program its TZ.
class ScopedTz {
  public:
    explicit ScopedTz(const char* value);  // null: TZ unset
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    bool had;
    std::string old;
    host::HostZone oldZone;
};

// The kernel's clock as a test plays it, in the machine's place: whether a time daemon keeps
// it synchronised, whether this process may step it, and the steps asked of it.
class StandInKernel : public host::KernelClock {
  public:
    bool Synchronised() override { return synchronised; }
    bool MayStep() override { return mayStep; }
    int Step(host::Nanos when) override {
        steps.push_back(when);
        return 0;
    }
    bool synchronised = false;
    bool mayStep = true;
    std::vector<host::Nanos> steps;
};

// The real clock for one scope, on kernel: the file clock, and TELETICK_STEP unset, are put
// back after it.
class ScopedRealClock {
  public:
    ScopedRealClock();
    ~ScopedRealClock();
    ScopedRealClock(const ScopedRealClock&) = delete;
    ScopedRealClock& operator=(const ScopedRealClock&) = delete;

    StandInKernel kernel;

  private:
    std::optional<std::string> saved;
};

}  // namespace teletick_test
