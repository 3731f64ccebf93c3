// The settings of a run: built-in defaults, then the configuration file beside the program,
// then the command line from its last argument to its first.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "teletick/program/computer_zone.h"
#include "teletick/support/types.h"

// The time service's dial-in number (Boulder).
inline constexpr const char kDefaultNumber[] = "1-303-494-4774";

// The longest telephone number the dial command carries.
inline constexpr std::size_t kMaxNumberLength = 126;

struct Settings {
    Int port = 1;
    std::string number = kDefaultNumber;
    // Where number came from, as a message names it ("-N555", "555 in FILE"); empty for the
    // default.
    std::string numberGiven;
    Int zoneHours = 7;
    bool useDst = true;
    // -Z took effect: TZ's own rules make local time of the service's universal time.
    bool zoneFromTz = false;
    bool setClock = true;
    std::optional<std::string> logPath;
    std::string configPath;
    // Dialled in turn after number when a call nobody watches fails before its time code.
    std::vector<std::string> furtherNumbers;
    // Where zoneHours came from, as a message names it ("-T100", "100 in FILE", "TZ=..."); empty
    // for the default.
    std::string zoneGiven;
    // A -P value that is not a number, as given; empty when the port is a number.
    std::string badPort;
    // Where port came from, as a message names it ("-P0", "0 in FILE"); empty for the default.
    std::string portGiven;
    // The environment's TELETICK_TIMEOUT, as ReadEnvironment found it (empty when not set): the
    // call's time limit.
    std::string timeoutSetting;
    // The zone the computer's clock keeps, as its system told it before the call (none on a
    // real DOS or OS/2), and the clock's error in it that the run was warned of then (0: none).
    std::optional<ComputerZone> computerZone;
    long long zoneWarned = 0;
};

// The program's own variables, read once at start: TELETICK_TIMEOUT into settings;
// TELETICK_NUMBERS is returned (null when not set), for SplitFurtherNumbers.
const char* ReadEnvironment(Settings& settings);

// The time zones of the Earth: from 14 hours ahead of universal time to 12 behind it.
inline constexpr Int kZoneHoursLeast = -14;
inline constexpr Int kZoneHoursMost = 12;

// The configuration path from the program's own path: up to the last '.' of its file name,
// then "CFG"; a file name without a '.' gets ".CFG".
std::string MakeConfigPath(const char* programPath);

// Applies the file at configPath, when it can be read, to the settings. False, with
// *complaint the message, when something other than a plain file stands at the path (a pipe
// would hold the program, a device might never end): nothing is then read.
bool ReadConfigFile(const std::string& configPath, Settings& settings,
                    std::string* complaint = nullptr);

enum class CommandLine {
    kRun,         // the settings are complete: make the call
    kUsage,       // -? was given: print the usage text
    kLongNumber,  // a -N value does not fit the number field
    kHelp,        // --help: the usage text, and a run that did what was asked
    kVersion,     // --version
};

// Applies the options, last argument first, so that the leftmost of repeated options wins.
CommandLine ParseCommandLine(int argc, char* argv[], Settings& settings);

// Whether complete settings can be used, checked before anything is dialled: a port that is
// a number the program's int holds, telephone numbers that can make a call (CheckNumber: the
// first and every further one), a zone that exists. False with *complaint the message,
// naming the value.
bool CheckSettings(const Settings& settings, std::string* complaint);

// Whether a telephone number can make a call: no control character (a carriage return would
// end the dial command early, a backspace edit it, and the rest would reach the modem as a
// command of its own) and no ';' (after which the modem goes back to command mode and takes
// the rest of the number as commands). given names where it came from ("-N5;H0Z",
// "5;H0Z in TELETICK_NUMBERS"); empty: the number alone. False with *complaint the message.
bool CheckNumber(const std::string& number, const std::string& given, std::string* complaint);

// Whether a driver of this program serves the port number (DOS: the UART driver 1 to 4, the
// FOSSIL driver -1 to -99; OS/2: 1 and above). For a message that names the value before the
// port layer's or the driver's own, which cannot.
bool PortHasDriver(Int port);

// A value as a message shows it: control bytes as escapes, so that it stays on one line and
// leaves the terminal alone.
std::string Shown(const std::string& text);

// The usage text on standard output.
void PrintUsage(const char* programPath, const std::string& configPath);

// The program's name and version on standard output, one line.
void PrintVersion();

// The further numbers of TELETICK_NUMBERS: words separated by blanks, each at most
// kMaxNumberLength characters. False, with numbers untouched and *complaint (when given) the
// message, when one is longer. What each number holds, CheckSettings checks.
inline constexpr const char kFurtherNumbersVariable[] = "TELETICK_NUMBERS";
bool SplitFurtherNumbers(const char* text, std::vector<std::string>& numbers,
                         std::string* complaint = nullptr);
