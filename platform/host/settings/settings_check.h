// The settings that the environment holds, parsed at the program's start into one typed value
// (host_settings.h), before anything is dialled: one parse per variable (or per family,
// TELETICK_COM<n>), so that a new variable is one more entry in a list.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/host/settings/host_settings.h"

namespace host {

struct SettingCheck {
    // The variable's name, or its stem followed by '*' for a family (TELETICK_COM*): the rest
    // of the name is handed to the parse as suffix.
    const char* name;
    // Puts the value (never empty: an empty variable is no setting) into *into when it is
    // usable; otherwise false, and *why says what it must be, naming the key and the range
    // where there are any.
    bool (*parse)(const std::string& suffix, const std::string& value, HostSettings* into,
                  std::string* why);
};

// What both stand-ins read: TELETICK_COM<n>, TELETICK_CLOCK, TELETICK_SAMPLES, TELETICK_STEP,
// TELETICK_LOCKDIR, TELETICK_REALTIME. The programs' own variables (TELETICK_TIMEOUT,
// TELETICK_NUMBERS) are the programs' to read and refuse, as on their own systems.
std::vector<SettingCheck> CommonSettingChecks();
// The emulated PC's own: TELETICK_UART, TELETICK_FOSSIL, TELETICK_PC_CHECK,
// TELETICK_PC_REALTIME, TELETICK_PC_TRACE.
std::vector<SettingCheck> PcSettingChecks();

// Name and value of each non-empty TELETICK_* variable of the environment, in its order.
using SettingVariables = std::vector<std::pair<std::string, std::string>>;
SettingVariables EnvironmentSettings();

// One variable into *into; true for a name no check has. On a fault, *fault is one line:
// "teletick: NAME=VALUE: why".
bool ParseSetting(const std::vector<SettingCheck>& checks, const std::string& name,
                  const std::string& value, HostSettings* into, std::string* fault);
// Every variable in turn, false at the first fault. Nothing is opened or read.
bool ParseSettings(const std::vector<SettingCheck>& checks, const SettingVariables& variables,
                   HostSettings* into, std::string* fault);
// Whether the clock that settings name can be used: its file readable, its time daemon there
// (which opens the daemon's feed). The fault as ParseSetting's.
bool CheckClockUsable(const HostSettings& settings, std::string* fault);
// The environment's settings: parsed, then the clock checked.
bool ReadSettings(const std::vector<SettingCheck>& checks, HostSettings* into, std::string* fault);

// What a run does with the clock, as its command line says: nothing (the usage text, --help,
// --version), read it (a trial run), or set it.
enum class ClockUse { kNone, kRead, kSet };

// Whether a run can do with the clock what it means to: CheckClockUsable when it reads or
// sets it, and CheckClockSettable when it sets it. *refused tells which of the two faults
// it is: a setting that cannot be used, or a run that cannot set this clock.
bool CheckClockForRun(const HostSettings& settings, ClockUse use, std::string* fault,
                      bool* refused);

// The way out of a fault: the line on standard error, exit status 1.
[[noreturn]] void ExitWithSettingFault(const std::string& fault);
// ParseSettings of the environment, or out.
HostSettings ParseSettingsOrExit(const std::vector<SettingCheck>& checks);

// What the clock's check makes of a run: the clock serves it, cannot be used at all, or cannot
// be set by this run (a time daemon keeps the real clock synchronised, or the privilege to step
// it is missing: no retry can mend that).
enum class ClockAnswer { kFine, kUnusable, kNotSettable };

// CheckClockForRun of the process's settings, for the stand-ins' clock services to answer the
// program with, once its command line has told it what the run does and before it dials. The
// fault of any answer but kFine is the run's last line (SayCauseAtExit), for the program to end
// on. The daemon's feed is opened here, on the asking thread, so that its own thread takes the
// program's policy.
ClockAnswer AnswerClockUse(ClockUse use);

}  // namespace host
