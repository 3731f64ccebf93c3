// The runtime's entry: the program gets its full path as argv[0], as on the real system, and
// the C runtime's default zone when TZ is not set.
#include <string>
#include <vector>

#include "platform/host/process.h"
#include "platform/host/real_time.h"
#include "platform/host/settings_check.h"
#include "platform/os2/os2.h"

// Before any other thread, those that static objects start among them: threads made later
// inherit the policy.
[[gnu::constructor(101)]] static void RealTimeFirst() {
    host::RaiseProgramToRealTime();
}

int main(int argc, char* argv[]) {
    std::string path = host::ExecutablePath();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    if (argc > 0 && !path.empty()) {
        args[0] = path.data();
    }
    host::DefaultTimeZone();
    // Every setting, before anything is dialled.
    host::CheckSettingsOrExit(host::CommonSettingChecks());
    return ProgramEntry(argc, args.data());
}
