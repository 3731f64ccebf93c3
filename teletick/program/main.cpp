// The program's entry: start steps, settings, then the usage text or the call, exit steps.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "teletick/program/call.h"
#include "teletick/program/call_failure.h"
#include "teletick/program/exit_status.h"
#include "teletick/program/help.h"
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
            PrintHelp(settings.configPath);
            EndSystem();
            return 0;
        case CommandLine::kVersion:
            PrintVersion();
            EndSystem();
            return 0;
        case CommandLine::kRun:
            break;
    }
    // A clock this run cannot use, or cannot set, dials nothing; the system told why.
    switch (AskClockUse(settings.setClock ? ClockUse::kSet : ClockUse::kRead)) {
        case ClockAnswer::kServes:
            break;
        case ClockAnswer::kUnusable:
            EndSystem();
            return kExitFault;
        case ClockAnswer::kNotSettable:
            EndSystem();
            return kExitSetupRefused;
    }
    const char* further = ReadEnvironment(settings);
    long limit = 0;
    if (!settings.timeoutSetting.empty() && !ReadCallLimit(settings.timeoutSetting, &limit)) {
        complaint =
            "teletick: TELETICK_TIMEOUT=" + Shown(settings.timeoutSetting) + ": " + CallLimitForm();
        Error(complaint.c_str(), "", "\n", 0);
        EndSystem();
        return 1;
    }
    if (!SplitFurtherNumbers(further, settings.furtherNumbers, &complaint)) {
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
