// The program's entry: start steps, settings, then the usage text or the call, exit steps.
#include <cstdio>
#include <cstdlib>
#include <string>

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
        case CommandLine::kHelp:
            PrintUsage(programPath, settings.configPath);
            std::printf("\n");
            EndSystem();
            return 0;
        case CommandLine::kVersion:
            PrintVersion();
            EndSystem();
            return 0;
        case CommandLine::kRun:
            break;
    }
    const char* further = std::getenv(kFurtherNumbersVariable);
    if (!SplitFurtherNumbers(further, settings.furtherNumbers)) {
        std::string complaint = std::string("teletick: ") + kFurtherNumbersVariable + "=" +
                                further + ": numbers of at most 126 characters, blanks between";
        Error(complaint.c_str(), "", "\n", 0);
        EndSystem();
        return 1;
    }
    int code = RunCall(settings);
    EndSystem();
    return code;
}
