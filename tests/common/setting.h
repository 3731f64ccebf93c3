// A TELETICK_* setting for a test: into the environment, for the programs a test starts, and
// handed to this process's settings, which are otherwise taken once.
#pragma once
#include <stdlib.h>

#include <string>

#include "platform/host/settings/host_settings.h"

namespace teletick_test {

// An empty value takes the setting away. False when the value is unusable.
inline bool SetSetting(const char* name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
    return host::HandSetting(name, value);
}

}  // namespace teletick_test
