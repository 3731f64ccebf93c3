#include "modem/modem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "support/error.h"

namespace {

constexpr int queueSize = 4096;
constexpr int fieldLength = 128;

char* CopyCommand(const char* text, const char* failure) {
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy == nullptr) {
        Error(failure, " ", "\n", 1);
        return nullptr;
    }
    std::memcpy(copy, text, n);
    return copy;
}

// Backslash escapes of the terminator's field, in place: \a \f \n \r \t \v are the control
// characters, a backslash before anything else stands for that character, a final one drops.
void TranslateEscapes(char* field) {
    char* out = field;
    for (const char* in = field; *in != '\0'; ++in) {
        if (*in != '\\') {
            *out++ = *in;
            continue;
        }
        ++in;
        switch (*in) {
            case '\0':
                *out = '\0';
                return;
            case 'a':
                *out++ = 7;
                break;
            case 'f':
                *out++ = 12;
                break;
            case 'n':
                *out++ = 10;
                break;
            case 'r':
                *out++ = 13;
                break;
            case 't':
                *out++ = 9;
                break;
            case 'v':
                *out++ = 11;
                break;
            default:
                *out++ = *in;
                break;
        }
    }
    *out = '\0';
}

// Reads up to eight fields: runs of at most 128 characters without a line feed, white space
// skipped between fields but not before the first. Returns how many were read.
int ReadFields(std::FILE* file, char (&fields)[Modem::commandCount][fieldLength + 1]) {
    int n = 0;
    while (n < Modem::commandCount) {
        const char* format = n == 0 ? "%128[^\n]" : " %128[^\n]";
        if (std::fscanf(file, format, fields[n]) != 1) {
            break;
        }
        // Both systems read text files with CR LF line ends as LF alone.
        const std::size_t len = std::strlen(fields[n]);
        const int next = std::fgetc(file);
        if (next != EOF) {
            std::ungetc(next, file);
        }
        if (len > 0 && fields[n][len - 1] == '\r' && (next == '\n' || next == EOF)) {
            fields[n][len - 1] = '\0';
        }
        ++n;
    }
    return n;
}

}  // namespace

const char* const Modem::defaultCommands[Modem::commandCount] = {"ATZ",  "ATDT", "ATDP", "ATA",
                                                                 "ATH0", "ATZ",  "\r\n", "+++"};
const char* const Modem::defaultConfigFile = "Modem.ini";

Modem::Modem(int port, Long baud, int parity, int stopBits, int dataBits, int translate)
    : SerialPort(port, baud, parity, stopBits, dataBits, translate, queueSize, queueSize) {
    for (int i = 0; i < commandCount; ++i) {
        commands[i] = CopyCommand(defaultCommands[i], "Modem::Modem out of memory");
    }
}

Modem::~Modem() {
    for (char* command : commands) {
        delete[] command;
    }
}

void Modem::Reset() {
    Put(commands[resetCommand]);
    Put(commands[terminator]);
}

void Modem::Dial(const char* number, int tone) {
    Put(commands[tone ? toneDial : pulseDial]);
    Put(number);
    Put(commands[terminator]);
}

void Modem::Answer() {
    Put(commands[answerCommand]);
    Put(commands[terminator]);
}

void Modem::Escape() {
    Put(commands[escapeSequence]);
    Delay(3000);
}

void Modem::HangUp() {
    Put(commands[hangUpCommand]);
    Put(commands[terminator]);
}

void Modem::Command(const char* text) {
    Put(text);
    Put(commands[terminator]);
}

void Modem::LoadConfig(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "Modem error:  cannot open or use config file %s\n", path);
        return;
    }
    char fields[commandCount][fieldLength + 1];
    const int read = ReadFields(file, fields);
    std::fclose(file);
    if (read < commandCount) {
        std::fprintf(stderr, "Error in configuration file %s\n", path);
        return;
    }
    TranslateEscapes(fields[terminator]);

    // All copies first, so that a failure leaves the old commands whole.
    char* fresh[commandCount];
    for (int i = 0; i < commandCount; ++i) {
        fresh[i] = CopyCommand(fields[i], "Modem::LoadConfig out of memory");
    }
    for (int i = 0; i < commandCount; ++i) {
        delete[] commands[i];
        commands[i] = fresh[i];
    }
    Reset();
}
