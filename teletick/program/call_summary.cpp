#include "teletick/program/call_summary.h"

#include <cstdio>
#include <cstring>

#include "teletick/program/european_code.h"
#include "teletick/program/system.h"

bool LineDelayTenths(const CaptureBuffer& capture, long& tenths) {
    std::size_t length = strnlen(capture, kCaptureSize);
    std::size_t start = length;
    while (start > 0 && capture[start - 1] != '\n') --start;
    long ms = 0;
    if (EuropeanDelayMs(capture + start, length - start, ms)) {
        tenths = ms * 10;
        return true;
    }
    std::string line(capture + start, length - start);
    std::size_t name = line.find("UTC(NIST)");
    if (name == std::string::npos) return false;
    std::size_t end = name;
    while (end > 0 && line[end - 1] == ' ') --end;
    // "045.0": digits, a point, one digit.
    if (end < 3 || line[end - 2] != '.' || line[end - 1] < '0' || line[end - 1] > '9') return false;
    std::size_t begin = end - 2;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    if (begin == end - 2 || end - 2 - begin > 6) return false;
    long value = 0;
    for (std::size_t i = begin; i < end - 2; ++i) value = value * 10 + (line[i] - '0');
    tenths = value * 10 + (line[end - 1] - '0');
    return true;
}

std::string SettingGoesTo(const ClockKeeper& keeper, bool setClock) {
    if (!setClock) return "set nothing (a trial run)";
    switch (keeper.kind) {
        case ClockKeeper::kFile:
            return "set the clock file " + keeper.name;
        case ClockKeeper::kDaemon:
            return "handed the time daemon a sample (" + keeper.name + ")";
        case ClockKeeper::kSystemClock:
            break;
    }
    return "set the system clock";
}

void CallSummary::ClockBeforeSetting() {
    std::tm local{};
    int hundredths = 0;
    const bool readable = ReadSystemClock(local, hundredths);
    ClockBeforeSetting(readable, local, hundredths);
}

void CallSummary::ClockBeforeSetting(bool readable, const std::tm& reading, int hundredths) {
    known = false;
    if (!readable) return;
    std::tm local = reading;
    std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return;
    beforeMs = static_cast<long long>(seconds) * 1000 + hundredths * 10;
    known = true;
}

std::string CallSummary::Line(const CaptureBuffer& capture, std::time_t setTo,
                              const std::string& goesTo) const {
    char step[40] = "step unknown";
    if (known)
        std::snprintf(step, sizeof step, "step %+lld ms",
                      static_cast<long long>(setTo) * 1000 - beforeMs);
    char delay[40] = "line delay unknown";
    long tenths = 0;
    if (LineDelayTenths(capture, tenths))
        std::snprintf(delay, sizeof delay, "line delay %ld.%ld ms", tenths / 10, tenths % 10);
    return "teletick: " + goesTo + ": " + step + ", " + delay;
}
