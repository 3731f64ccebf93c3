// The program's entry: start steps, settings, then the usage text or the call, exit steps.
#include "program/call.h"
#include "program/settings.h"
#include "program/system.h"
#include "support/error.h"

int ProgramEntry(int argc, char* argv[]) {
    StartSystem();
    Settings settings;
    const char* programPath = argc > 0 && argv[0] ? argv[0] : "";
    settings.configPath = MakeConfigPath(programPath);
    ReadConfigFile(settings.configPath, settings);
    switch (ParseCommandLine(argc, argv, settings)) {
        case CommandLine::kUsage:
            PrintUsage(programPath, settings.configPath);
            EndSystem();
            return 1;
        case CommandLine::kLongNumber:
            Error("ParseCommandLine : the -N telephone number is longer than 126 characters", " ",
                  "\n", 0);
            EndSystem();
            return 1;
        case CommandLine::kRun:
            break;
    }
    int code = RunCall(settings);
    EndSystem();
    return code;
}
