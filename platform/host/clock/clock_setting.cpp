#include "platform/host/clock/clock_setting.h"

#include <cstring>

#include "platform/host/clock/refclock_shm.h"

namespace host {

ClockSetting ParseClockSetting(const char* value) {
    ClockSetting s;
    if (value == nullptr || value[0] == '\0') return s;
    std::string text = value;
    s.value = text;
    if (text.rfind("sock:", 0) == 0) {
        s.kind = ClockSetting::kSock;
        s.path = text.substr(5);
        if (s.path.empty()) s.error = "sock: needs the path of the time daemon's socket";
    } else if (text.rfind("shm:", 0) == 0) {
        s.kind = ClockSetting::kShm;
        std::string digits = text.substr(4);
        bool ok = !digits.empty() && digits.size() <= 3 &&
                  digits.find_first_not_of("0123456789") == std::string::npos;
        s.unit = ok ? std::stoi(digits) : -1;
        if (!ok || s.unit >= kShmUnits) {
            s.error = "shm: needs a unit from 0 to " + std::to_string(kShmUnits - 1) + ", not \"" +
                      digits + "\"";
        }
    } else {
        s.kind = ClockSetting::kFile;
        s.path = text;
    }
    return s;
}

}  // namespace host
