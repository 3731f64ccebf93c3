// The check of every setting that the environment holds, made before anything is dialled:
// one check per variable (or per family, TELETICK_COM<n>), so that a new variable is one more
// entry in a list.
#pragma once
#include <string>
#include <vector>

namespace host {

struct SettingCheck {
    // The variable's name, or its stem followed by '*' for a family (TELETICK_COM*): the rest
    // of the name is handed to the check as suffix.
    const char* name;
    // True when the value (never empty: an empty variable is no setting) is usable; otherwise
    // *why says what it must be, naming the key and the range where there are any.
    bool (*check)(const std::string& suffix, const std::string& value, std::string* why);
};

// What both stand-ins read: TELETICK_COM<n>, TELETICK_CLOCK, TELETICK_TIMEOUT.
std::vector<SettingCheck> CommonSettingChecks();
// The emulated PC's own switches: TELETICK_FOSSIL, TELETICK_PC_CHECK, TELETICK_PC_REALTIME,
// TELETICK_PC_TRACE.
std::vector<SettingCheck> PcSettingChecks();

// Checks every variable of the environment that one of checks names. False at the first that
// fails, with *fault one line: "teletick: NAME=VALUE: why".
bool CheckSettings(const std::vector<SettingCheck>& checks, std::string* fault);
// CheckSettings; a fault goes to standard error and ends the process with exit status 1.
void CheckSettingsOrExit(const std::vector<SettingCheck>& checks);

}  // namespace host
