#include "teletick/program/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "teletick/drivers/port_numbers.h"
#include "teletick/program/decimal.h"
#include "teletick/program/own_file.h"
#include "teletick/program/version.h"

namespace {

Int ToInt(const char* text, const char** end = nullptr) {
    return static_cast<Int>(ToClampedDecimal(text, std::numeric_limits<Int>::min(),
                                             std::numeric_limits<Int>::max(), end));
}

constexpr std::size_t kConfigFieldLength = 100;

// Whether decimal text (as ToInt reads it, to its end) holds a number that the program's int
// holds: a port beyond it names no port, and clamped it would name another.
bool FitsInt(const char* text) {
    // Clamped to the wider range, a value past it is still past the int's.
    long long wide = ToClampedDecimal(text, std::numeric_limits<long long>::min(),
                                      std::numeric_limits<long long>::max());
    return wide >= std::numeric_limits<Int>::min() && wide <= std::numeric_limits<Int>::max();
}

// The configuration file is read by the rules of formatted input: fields are words or
// decimal numbers, any run of white space between them (blank lines too) separates them, and
// reading stops at the first field that does not convert.
class FieldReader {
  public:
    explicit FieldReader(std::FILE* file) : file(file) {}

    // *given, when asked for, is the field as it stands in the file (at most its first
    // kConfigFieldLength characters), for a message that names it.
    bool ReadInt(Int& value, std::string* given = nullptr) {
        SkipSpace();
        std::string text;
        int c = std::getc(file);
        if (c == '+' || c == '-') {
            text += static_cast<char>(c);
            c = std::getc(file);
        }
        bool digits = false;
        while (c != EOF && std::isdigit(c)) {
            digits = true;
            // Enough digits to saturate any Int and to name the field; the rest only move the
            // value further out.
            if (text.size() < kConfigFieldLength) text += static_cast<char>(c);
            c = std::getc(file);
        }
        if (c != EOF) std::ungetc(c, file);
        if (!digits) return false;
        value = ToInt(text.c_str());
        if (given != nullptr) *given = text;
        return true;
    }

    bool ReadWord(std::string& word, std::size_t maxLength) {
        SkipSpace();
        word.clear();
        int c = std::getc(file);
        while (c != EOF && !std::isspace(c) && word.size() < maxLength) {
            word += static_cast<char>(c);
            if (word.size() == maxLength) return true;
            c = std::getc(file);
        }
        if (c != EOF) std::ungetc(c, file);
        return !word.empty();
    }

  private:
    void SkipSpace() {
        int c;
        do c = std::getc(file);
        while (c != EOF && std::isspace(c));
        if (c != EOF) std::ungetc(c, file);
    }

    std::FILE* file;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string Shown(const std::string& text) {
    std::string shown;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte == 0x1B) {
            shown += "\\e";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

namespace {

// What ends a folder's name in a program's path: DOS takes both slashes.
#if defined(TELETICK_DOS)
constexpr const char kPathSeparators[] = "/\\";
#else
constexpr const char kPathSeparators[] = "/";
#endif

}  // namespace

std::string MakeConfigPath(const char* programPath) {
    constexpr std::size_t kBufferSize = 256;
    constexpr std::size_t kCopied = 250;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer) return "teletick.cfg";
    std::strncpy(buffer.get(), programPath ? programPath : "", kCopied);
    buffer[kCopied] = '\0';
    // The extension is looked for in the file name only: a dot in a folder's name
    // (~/.local/bin/teletick, C:\V1.2\TELETICK) would otherwise name a file elsewhere.
    char* name = buffer.get();
    for (char* c = buffer.get(); *c != '\0'; ++c)
        if (std::strchr(kPathSeparators, *c) != nullptr) name = c + 1;
    char* dot = std::strrchr(name, '.');
    if (dot)
        dot[1] = '\0';
    else
        std::strcat(buffer.get(), ".");
    std::strcat(buffer.get(), "CFG");
    return buffer.get();
}

bool ReadConfigFile(const std::string& configPath, Settings& settings, std::string* complaint) {
    std::FILE* opened = nullptr;
    std::string why;
    switch (OpenOwnFile(configPath.c_str(), "r", &opened, &why)) {
        case OwnFileOpen::kOpened:
            break;
        case OwnFileOpen::kNotAFile:
            if (complaint != nullptr) {
                *complaint =
                    "ReadConfigFile : the configuration file " + Shown(configPath) + " is " + why;
            }
            return false;
        case OwnFileOpen::kRefusedLink:
            if (complaint != nullptr) *complaint = "ReadConfigFile : " + why;
            return false;
        default:
            return true;  // a file that cannot be read is no file
    }
    std::unique_ptr<std::FILE, FileCloser> file(opened);
    FieldReader reader(file.get());
    std::string number, dstWord, logPath, port;
    if (!reader.ReadInt(settings.port, &port)) return true;
    settings.portGiven = port + " in " + Shown(configPath);
    settings.badPort = FitsInt(port.c_str()) ? std::string() : settings.portGiven;
    if (!reader.ReadWord(number, kConfigFieldLength)) return true;
    settings.number = number;
    settings.numberGiven = number + " in " + configPath;
    if (!reader.ReadInt(settings.zoneHours)) return true;
    settings.zoneGiven = std::to_string(settings.zoneHours) + " in " + Shown(configPath);
    if (reader.ReadWord(dstWord, 2)) reader.ReadWord(logPath, kConfigFieldLength);
    // The file can only switch daylight saving off; it is on by default.
    if (!dstWord.empty() && std::toupper(static_cast<unsigned char>(dstWord[0])) == 'N')
        settings.useDst = false;
    if (!logPath.empty()) settings.logPath = logPath;
    return true;
}

// -? wins wherever it stands, and only the -N that takes effect, the leftmost, must fit.
// --help and --version, exactly so spelt, are what every program on the host answers; any
// other "--..." is still a trial run.
CommandLine ParseCommandLine(int argc, char* argv[], Settings& settings) {
    bool numberTooLong = false;
    for (int i = argc - 1; i >= 1; --i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) return CommandLine::kHelp;
        if (std::strcmp(arg, "--version") == 0) return CommandLine::kVersion;
        if (arg[0] != '-' && arg[0] != '/') continue;
        if (arg[1] == '\0') continue;
        const char* value = arg + 2;
        switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
            case '-':
                settings.setClock = false;
                break;
            case '?':
                return CommandLine::kUsage;
            case 'D':
                switch (std::toupper(static_cast<unsigned char>(value[0]))) {
                    case 'Y':
                        settings.useDst = true;
                        settings.zoneFromTz = false;
                        break;
                    case 'N':
                        settings.useDst = false;
                        settings.zoneFromTz = false;
                        break;
                }
                break;
            case 'L':
                settings.logPath = value;
                break;
            case 'N':
                numberTooLong = std::strlen(value) > kMaxNumberLength;
                if (!numberTooLong) {
                    settings.number = value;
                    settings.numberGiven = arg;
                }
                break;
            case 'P': {
                const char* end = nullptr;
                settings.port = ToInt(value, &end);
                // A number, sign allowed, that the int holds; a bad value is told by name, not
                // dialled as port 0 or as the port it would clamp to.
                bool number = end != value && std::isdigit(static_cast<unsigned char>(end[-1])) &&
                              *end == '\0' && FitsInt(value);
                settings.badPort = number ? std::string() : std::string(arg);
                settings.portGiven = Shown(arg);
                break;
            }
            case 'T':
                settings.zoneHours = ToInt(value);
                settings.zoneFromTz = false;
                settings.zoneGiven = arg;
                break;
            case 'Z':
                settings.zoneFromTz = true;
                if (!std::getenv("TZ")) {
                    // The runtime's own assumption, EST5EDT.
                    settings.zoneHours = 5;
                    settings.useDst = true;
                    settings.zoneGiven.clear();
                } else {
                    settings.zoneGiven = "TZ=" + std::string(std::getenv("TZ"));
                    tzset();
                    long hours = timezone / 3600;
                    if (hours < std::numeric_limits<Int>::min())
                        hours = std::numeric_limits<Int>::min();
                    if (hours > std::numeric_limits<Int>::max())
                        hours = std::numeric_limits<Int>::max();
                    settings.zoneHours = static_cast<Int>(hours);
                    settings.useDst = daylight != 0;
                }
                break;
            default:
                break;
        }
    }
    return numberTooLong ? CommandLine::kLongNumber : CommandLine::kRun;
}

bool CheckSettings(const Settings& settings, std::string* complaint) {
    if (!settings.badPort.empty()) {
        *complaint = "CheckSettings : the port " + Shown(settings.badPort) + " is not a number";
        return false;
    }
    if (!CheckNumber(settings.number, settings.numberGiven, complaint)) return false;
    for (const std::string& further : settings.furtherNumbers) {
        if (!CheckNumber(further, further + " in " + kFurtherNumbersVariable, complaint))
            return false;
    }
    if (settings.zoneHours < kZoneHoursLeast || settings.zoneHours > kZoneHoursMost) {
        std::string given = settings.zoneGiven.empty() ? std::to_string(settings.zoneHours)
                                                       : Shown(settings.zoneGiven);
        *complaint = "CheckSettings : the time zone " + given + " is not from " +
                     std::to_string(kZoneHoursLeast) + " to " + std::to_string(kZoneHoursMost) +
                     " hours behind universal time";
        return false;
    }
    return true;
}

bool CheckNumber(const std::string& number, const std::string& given, std::string* complaint) {
    const char* fault = nullptr;
    for (char c : number) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            fault = " holds a control character";
            break;
        }
        if (c == ';' && fault == nullptr)
            fault = " holds a ';', after which the modem takes the rest as commands";
    }
    if (fault == nullptr) return true;
    *complaint =
        "CheckSettings : the telephone number " + Shown(given.empty() ? number : given) + fault;
    return false;
}

bool PortHasDriver(Int port) {
    return port_numbers::Served(port);
}

void PrintUsage(const char* programPath, const std::string& configPath) {
    std::printf(
        "teletick: sets the computer's clock from the NIST telephone time service\n"
        "*** Usage:\n"
        "%s -Pport -Nnumber -Llog file\n"
        "    -Ttimezone -Dy --DoNotSet  -Z\n"
        "Example:  %s -p1 -n%s -lnist.log -t5 -dy\n"
        "will call using port COM1, dial number %s,\n"
        "and set the clock after adjusting for\n"
        "Eastern Standard Time (-t5) and Daylight Savings Time (-dy),\n"
        "and log results to file nist.log.\n"
        "\n"
        "The -Z means use the Unix style TZ environment variable to determine\n"
        "the time zone and whether daylight savings time is applicable\n"
        "(defaults to SET TZ=EST5EDT).\n"
        "The file %s, if present, is used as a\n"
        "configuration file as follows:\n"
        "First line: port number(1-4)\n"
        "Second line: telephone number\n"
        "Third line: time zone(5 EST, 6 CST, 7 MST, 8 PST)\n"
        "Fourth line: N if Daylight Savings Time not to be used.\n"
        "Fifth line: log file path name(blank if none).\n"
        "\n"
        "Required:  DOS version >= 3.0 and a 1200 baud or better\n"
        "Hayes AT command set-compatible modem.",
        programPath, programPath, kDefaultNumber, kDefaultNumber, configPath.c_str());
}

void PrintVersion() {
#if defined(TELETICK_DOS)
    constexpr const char kBuild[] = "the DOS program";
#else
    constexpr const char kBuild[] = "the OS/2 program";
#endif
    std::printf("teletick %s (%s)\n", kTeletickVersion, kBuild);
}

const char* ReadEnvironment(Settings& settings) {
    const char* timeout = std::getenv("TELETICK_TIMEOUT");
    settings.timeoutSetting = timeout != nullptr ? timeout : "";
    return std::getenv(kFurtherNumbersVariable);
}

bool SplitFurtherNumbers(const char* text, std::vector<std::string>& numbers,
                         std::string* complaint) {
    std::vector<std::string> found;
    for (const char* p = text ? text : ""; *p != '\0';) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        const char* end = p;
        while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (static_cast<std::size_t>(end - p) > kMaxNumberLength) {
            if (complaint != nullptr) {
                *complaint = std::string("teletick: ") + kFurtherNumbersVariable + "=" +
                             Shown(text) + ": numbers of at most 126 characters, blanks between";
            }
            return false;
        }
        found.emplace_back(p, end);
        p = end;
    }
    numbers = std::move(found);
    return true;
}
