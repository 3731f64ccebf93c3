#include "platform/host/settings/settings_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/clock/clock.h"
#include "platform/host/process/host_message.h"
#include "platform/host/process/last_word.h"

extern char** environ;

namespace host {

namespace {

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

bool ParseComLine(const std::string& suffix, const std::string& value, HostSettings* into,
                  std::string* why) {
    long n = 0;
    if (!WholeNumber(suffix, kComPorts, &n) || n < 1 || suffix[0] == '0') {
        *why = "there is no such COM port (COM1 to COM99)";
        return false;
    }
    ComLineSpec spec;
    if (!ParseComLineSpec(value, &spec, why)) return false;
    into->com[static_cast<int>(n)] = std::move(spec);
    return true;
}

// The form only: whether its file reads or its daemon is there, CheckClockUsable says.
bool ParseClock(const std::string&, const std::string& value, HostSettings* into,
                std::string* why) {
    ClockSetting setting = ParseClockSetting(value.c_str());
    if (!setting.error.empty()) {
        *why = setting.error;
        return false;
    }
    into->clock = std::move(setting);
    return true;
}

bool Switch(const std::string& value, bool* out, std::string* why) {
    if (value == "0" || value == "1") {
        *out = value == "1";
        return true;
    }
    *why = "1 (on) or 0 (off)";
    return false;
}

bool ParseSamples(const std::string&, const std::string& value, HostSettings* into,
                  std::string* why) {
    long n = 0;
    if (WholeNumber(value, kMostSamples, &n) && n >= 1) {
        into->samples = static_cast<int>(n);
        return true;
    }
    *why = "the time daemon's samples a call, 1 to " + std::to_string(kMostSamples);
    return false;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool ParseUart(const std::string&, const std::string& value, HostSettings* into, std::string* why) {
    static const struct {
        const char* name;
        UartModel model;
    } kModels[] = {{"8250", UartModel::k8250},
                   {"16450", UartModel::k16450},
                   {"16550", UartModel::k16550},
                   {"16550A", UartModel::k16550A},
                   {"none", UartModel::kNone}};
    for (const auto& m : kModels) {
        if (SameIgnoringCase(value, m.name)) {
            into->pc.uart = m.model;
            return true;
        }
    }
    *why = "unknown UART chip (8250, 16450, 16550, 16550A or none)";
    return false;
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

std::string Fault(const std::string& name, const std::string& value, const std::string& why) {
    return HostMessage(name + "=" + value + ": " + why);
}

}  // namespace

std::vector<SettingCheck> CommonSettingChecks() {
    return {
        {"TELETICK_COM*", ParseComLine},
        {"TELETICK_CLOCK", ParseClock},
        {"TELETICK_SAMPLES", ParseSamples},
        {"TELETICK_STEP", [](const std::string&, const std::string& value, HostSettings* into,
                             std::string* why) { return Switch(value, &into->step, why); }},
        {"TELETICK_LOCKDIR",
         [](const std::string&, const std::string& value, HostSettings* into, std::string*) {
             into->lockDir = value;
             return true;
         }},
        {"TELETICK_REALTIME", [](const std::string&, const std::string& value, HostSettings* into,
                                 std::string* why) { return Switch(value, &into->realTime, why); }},
    };
}

std::vector<SettingCheck> PcSettingChecks() {
    return {
        {"TELETICK_UART", ParseUart},
        {"TELETICK_FOSSIL", [](const std::string&, const std::string& value, HostSettings* into,
                               std::string* why) { return Switch(value, &into->pc.fossil, why); }},
        {"TELETICK_PC_CHECK", [](const std::string&, const std::string& value, HostSettings* into,
                                 std::string* why) { return Switch(value, &into->pc.check, why); }},
        {"TELETICK_PC_REALTIME",
         [](const std::string&, const std::string& value, HostSettings* into, std::string* why) {
             return Switch(value, &into->pc.realTime, why);
         }},
        // Whether it can be written, the machine's trace says when it opens it.
        {"TELETICK_PC_TRACE",
         [](const std::string&, const std::string& value, HostSettings* into, std::string*) {
             into->pc.trace = value;
             return true;
         }},
    };
}

SettingVariables EnvironmentSettings() {
    SettingVariables variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || std::strncmp(*entry, "TELETICK_", 9) != 0) continue;
        std::string value(equals + 1);
        if (value.empty()) continue;
        variables.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)),
                               std::move(value));
    }
    return variables;
}

bool ParseSetting(const std::vector<SettingCheck>& checks, const std::string& name,
                  const std::string& value, HostSettings* into, std::string* fault) {
    if (value.empty()) return true;
    for (const SettingCheck& check : checks) {
        std::string suffix, why;
        if (!Matches(check, name, &suffix)) continue;
        if (check.parse(suffix, value, into, &why)) return true;
        *fault = Fault(name, value, why);
        return false;
    }
    return true;
}

bool ParseSettings(const std::vector<SettingCheck>& checks, const SettingVariables& variables,
                   HostSettings* into, std::string* fault) {
    for (const auto& [name, value] : variables) {
        if (!ParseSetting(checks, name, value, into, fault)) return false;
    }
    return true;
}

bool CheckClockUsable(const HostSettings& settings, std::string* fault) {
    std::string why;
    if (CheckClockSetting(settings.clock, &why)) return true;
    *fault = Fault("TELETICK_CLOCK", settings.clock.value, why);
    return false;
}

bool ReadSettings(const std::vector<SettingCheck>& checks, HostSettings* into, std::string* fault) {
    return ParseSettings(checks, EnvironmentSettings(), into, fault) &&
           CheckClockUsable(*into, fault);
}

// exit: what is there by then (in main, the program's static objects and the machine they may
// have made) is restored and closed on the way out.
void ExitWithSettingFault(const std::string& fault) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::exit(1);
}

HostSettings ParseSettingsOrExit(const std::vector<SettingCheck>& checks) {
    HostSettings settings;
    std::string fault;
    if (!ParseSettings(checks, EnvironmentSettings(), &settings, &fault)) {
        ExitWithSettingFault(fault);
    }
    return settings;
}

bool CheckClockForRun(const HostSettings& settings, ClockUse use, std::string* fault,
                      bool* refused) {
    *refused = false;
    if (use == ClockUse::kNone) return true;
    if (!CheckClockUsable(settings, fault)) return false;
    std::string why;
    if (use == ClockUse::kRead || CheckClockSettable(settings.clock, settings.step, &why))
        return true;
    // The real clock alone is refused here, and it has no value to name.
    *fault = HostMessage(why);
    *refused = true;
    return false;
}

ClockAnswer AnswerClockUse(ClockUse use) {
    std::string fault;
    bool refused = false;
    if (CheckClockForRun(*StartSettings(), use, &fault, &refused)) return ClockAnswer::kFine;
    SayCauseAtExit(fault);
    return refused ? ClockAnswer::kNotSettable : ClockAnswer::kUnusable;
}

}  // namespace host
