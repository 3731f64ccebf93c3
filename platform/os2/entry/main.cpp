// The runtime's entry: the program gets its full path as argv[0], as on the real system, and
// the C runtime's default zone when TZ is not set.
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/process.h"
#include "platform/os2/os2.h"

int main(int argc, char* argv[]) {
    std::string path = host::ExecutablePath();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    if (argc > 0 && !path.empty()) {
        args[0] = path.data();
    }
    host::DefaultTimeZone();
    if (!host::CheckClockSettingAtStart()) return 1;
    return ProgramEntry(argc, args.data());
}
