// The runtime's entry: the program gets its full path as argv[0], as on the real system, and
// local time under TZ (EST5EDT when unset), as the runtime assumes; the clock keeps the host's
// own zone, taken first.
#include <string>
#include <vector>

#include "interfaces/dos.h"
#include "platform/host/process/process.h"
#include "platform/host/process/real_time.h"
#include "platform/host/settings/settings_check.h"
#include "platform/pc/services.h"

// Every setting, parsed once before anything reads one: the program's static objects may make
// the machine before main. Then real time, before any other thread, those that static objects
// start among them: threads made later inherit the policy.
[[gnu::constructor(101)]] static void SettingsAndRealTimeFirst() {
    std::vector<host::SettingCheck> checks = host::CommonSettingChecks();
    for (const host::SettingCheck& check : host::PcSettingChecks()) checks.push_back(check);
    host::UseSettings(host::ParseSettingsOrExit(checks));
    host::RaiseProgramToRealTime(host::StartSettings()->realTime);
}

int main(int argc, char* argv[]) {
    host::DefaultTimeZone();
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
