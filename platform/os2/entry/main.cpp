// The runtime's entry: the program gets its full path as argv[0], as on the real system, and
// the C runtime's default zone when TZ is not set (the host's own zone taken first, for the
// clock).
#include <string>
#include <vector>

#include "interfaces/os2.h"
#include "platform/host/process/process.h"
#include "platform/host/process/real_time.h"
#include "platform/host/settings/settings_check.h"

// Every setting, parsed once before anything reads one, static objects among them. Then real
// time, before any other thread: threads made later inherit the policy.
[[gnu::constructor(101)]] static void SettingsAndRealTimeFirst() {
    host::UseSettings(host::ParseSettingsOrExit(host::CommonSettingChecks()));
    host::RaiseProgramToRealTime(host::StartSettings()->realTime);
}

int main(int argc, char* argv[]) {
    std::string path = host::ExecutablePath();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    if (argc > 0 && !path.empty()) {
        args[0] = path.data();
    }
    host::DefaultTimeZone();
    return ProgramEntry(argc, args.data());
}
