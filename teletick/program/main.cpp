// The program's entry: start steps, settings, then the usage text or the call, exit steps.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "teletick/program/call.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/settings.h"
#include "teletick/program/system.h"
#include "teletick/program/zone_check.h"
#include "teletick/support/error.h"

int ProgramEntry(int argc, char* argv[]) {
    StartSystem();
    Settings settings;
    const char* programPath = argc > 0 && argv[0] ? argv[0] : "";
    settings.configPath = MakeConfigPath(programPath);
    std::string complaint;
    bool configUsable = ReadConfigFile(settings.configPath, settings, &complaint);
    // TZ's zone file before the library opens it (-Z reads it): a pipe there would hold the run.
    if (!CheckZoneFile(&complaint)) {
        Error(complaint.c_str(), "", "\n", 0);
        EndSystem();
        return 1;
    }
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
    const char* further = ReadEnvironment(settings);
    if (!SplitFurtherNumbers(further, settings.furtherNumbers)) {
        std::string complaint = std::string("teletick: ") + kFurtherNumbersVariable + "=" +
                                further + ": numbers of at most 126 characters, blanks between";
        Error(complaint.c_str(), "", "\n", 0);
        EndSystem();
        return 1;
    }
    // Nothing is dialled with settings that cannot be used.
    if (!configUsable || !CheckSettings(settings, &complaint)) {
        Error(complaint.c_str(), " ", "\n", 0);
        EndSystem();
        return 1;
    }
    // The port layer's refusal cannot name the value; this line does, before it.
    if (!PortHasDriver(settings.port)) {
        std::string given = settings.portGiven.empty() ? "" : " " + settings.portGiven;
        std::string notice = "ParseCommandLine : no serial driver serves the port" + given;
        Error(notice.c_str(), " ", "\n", 0);
    }
    // Settings that would set the clock an hour or more from the computer's zone dial nothing.
    if (int zone = CheckZoneBeforeCall(settings); zone != kExitRun) {
        EndSystem();
        return zone;
    }
    int code = RunCall(settings);
    EndSystem();
    return code;
}
