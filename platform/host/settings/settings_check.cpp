#include "platform/host/settings/settings_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/clock/clock.h"
#include "platform/host/clock/daemon_clock.h"
#include "platform/host/lines/rfc2217_line.h"
#include "platform/host/process/shown_value.h"
#include "sim/options.h"

extern char** environ;

namespace host {

namespace {

constexpr long kLongestTimeout = 86400;
constexpr int kComPorts = 99;

// Digits only, so that "5s", "-1" and " 5" are refused rather than half read; leading zeros
// are any number of them, and the value stops growing once it is past most.
bool WholeNumber(const std::string& text, long most, long* out) {
    if (text.empty()) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (n <= most) n = n * 10 + (c - '0');
    }
    if (n > most) return false;
    *out = n;
    return true;
}

bool CheckComLine(const std::string& suffix, const std::string& value, std::string* why) {
    long n = 0;
    if (!WholeNumber(suffix, kComPorts, &n) || n < 1 || suffix[0] == '0') {
        *why = "there is no such COM port (COM1 to COM99)";
        return false;
    }
    if (value == "sim") return true;
    if (value.rfind("sim:", 0) == 0) {
        sim::Options options;
        return sim::ParseOptions(value.substr(4), &options, why);
    }
    if (value.rfind("rfc2217://", 0) == 0) {
        std::string host, port;
        return Rfc2217Line::ParseAddress(value.substr(10), &host, &port, why);
    }
    // A device path: whether it opens, the open says, with its cause.
    return true;
}

bool CheckClock(const std::string&, const std::string& value, std::string* why) {
    return CheckClockSetting(value.c_str(), why);
}

bool CheckTimeout(const std::string&, const std::string& value, std::string* why) {
    long seconds = 0;
    if (WholeNumber(value, kLongestTimeout, &seconds)) return true;
    *why = "seconds from 0 to 86400 (0: no limit)";
    return false;
}

bool CheckSwitch(const std::string&, const std::string& value, std::string* why) {
    if (value == "0" || value == "1") return true;
    *why = "1 (on) or 0 (off)";
    return false;
}

bool CheckSamples(const std::string&, const std::string& value, std::string* why) {
    long n = 0;
    if (WholeNumber(value, kMostSamples, &n) && n >= 1) return true;
    *why = "the time daemon's samples a call, 1 to " + std::to_string(kMostSamples);
    return false;
}

bool CheckAnyPath(const std::string&, const std::string&, std::string*) {
    return true;
}

// The name matches the check's name, or its stem when the check's name ends in '*'.
bool Matches(const SettingCheck& check, const std::string& name, std::string* suffix) {
    std::size_t length = std::strlen(check.name);
    if (length > 0 && check.name[length - 1] == '*') {
        if (name.compare(0, length - 1, check.name, length - 1) != 0) return false;
        *suffix = name.substr(length - 1);
        return true;
    }
    suffix->clear();
    return name == check.name;
}

}  // namespace

std::vector<SettingCheck> CommonSettingChecks() {
    return {{"TELETICK_COM*", CheckComLine},
            {"TELETICK_CLOCK", CheckClock},
            {"TELETICK_TIMEOUT", CheckTimeout},
            {"TELETICK_SAMPLES", CheckSamples},
            {"TELETICK_STEP", CheckSwitch},

            {"TELETICK_REALTIME", CheckSwitch}};
}

std::vector<SettingCheck> PcSettingChecks() {
    return {{"TELETICK_FOSSIL", CheckSwitch},
            {"TELETICK_PC_CHECK", CheckSwitch},
            {"TELETICK_PC_REALTIME", CheckSwitch},
            {"TELETICK_PC_TRACE", CheckAnyPath}};
}

bool CheckSettings(const std::vector<SettingCheck>& checks, std::string* fault) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || std::strncmp(*entry, "TELETICK_", 9) != 0) continue;
        std::string name(*entry, static_cast<std::size_t>(equals - *entry));
        std::string value(equals + 1);
        if (value.empty()) continue;
        for (const SettingCheck& check : checks) {
            std::string suffix, why;
            if (!Matches(check, name, &suffix)) continue;
            if (!check.check(suffix, value, &why)) {
                *fault = ShownValue("teletick: " + name + "=" + value + ": " + why);
                return false;
            }
            break;
        }
    }
    return true;
}

void CheckSettingsOrExit(const std::vector<SettingCheck>& checks) {
    std::string fault;
    if (CheckSettings(checks, &fault)) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::exit(1);
}

}  // namespace host
