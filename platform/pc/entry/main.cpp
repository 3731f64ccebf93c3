// The runtime's entry: the program gets its full path as argv[0], as on the real system, and
// local time under TZ (EST5EDT when unset), as the runtime assumes.
#include <string>
#include <vector>

#include "platform/host/process.h"
#include "platform/host/real_time.h"
#include "platform/host/settings_check.h"
#include "platform/pc/dos.h"
#include "platform/pc/services.h"

// Before any other thread, those that static objects start among them: threads made later
// inherit the policy.
[[gnu::constructor(101)]] static void RealTimeFirst() {
    host::RaiseProgramToRealTime();
}

int main(int argc, char* argv[]) {
    host::DefaultTimeZone();
    // Every setting, before anything is dialled.
    std::vector<host::SettingCheck> checks = host::CommonSettingChecks();
    for (const host::SettingCheck& check : host::PcSettingChecks()) checks.push_back(check);
    host::CheckSettingsOrExit(checks);
    std::string self = host::ExecutablePath();
    std::vector<char*> args(argv, argv + argc);
    if (args.empty()) {
        args.push_back(self.data());
    } else {
        args[0] = self.data();
    }
    args.push_back(nullptr);
    // The machine, with DOS in its vector table, is there before the program starts.
    pc::GetVector(0x21);
    return ProgramEntry(static_cast<int>(args.size()) - 1, args.data());
}
