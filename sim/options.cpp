#include "sim/options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "sim/centre_zone.h"

namespace sim {

namespace {

// A decimal number with optional sign and fraction, scaled to nanoseconds per unit.
bool ParseScaled(const std::string& text, double unit, double min, double max, Nanos* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    if (value < min || value > max) return false;
    // Whole seconds and the fraction apart, so large offsets keep nanosecond resolution.
    double whole = std::trunc(value);
    *out = static_cast<Nanos>(whole) * static_cast<Nanos>(unit) +
           static_cast<Nanos>(std::llround((value - whole) * unit));
    return true;
}

bool ParseInt(const std::string& text, long min, long max, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || value < min || value > max) return false;
    *out = value;
    return true;
}

bool ParseValue(const std::string& key, const std::string& value, Options* o, bool* known) {
    *known = true;
    long n = 0;
    // About 126 years either way: the service's time in nanoseconds stays within 64 bits.
    if (key == "offset") return ParseScaled(value, 1e9, -4e9, 4e9, &o->offset);
    if (key == "delay") return ParseScaled(value, 1e6, 0, 10000, &o->delay);
    if (key == "hangup") return ParseScaled(value, 1e9, 0, 1e6, &o->hangup);
    if (key == "dialtime") return ParseScaled(value, 1e9, 0, 3600, &o->dialtime);
    if (key == "echoes") {
        if (!ParseInt(value, 0, 1000, &n)) return false;
        o->echoes = static_cast<int>(n);
        return true;
    }
    if (key == "dst") {
        if (!ParseInt(value, 0, 99, &n)) return false;
        o->dst = static_cast<int>(n);
        return true;
    }
    if (key == "leap") {
        if (!ParseInt(value, 0, 9, &n)) return false;
        o->leap = static_cast<int>(n);
        return true;
    }
    if (key == "dut1") {
        Nanos tenths = 0;  // in units of 0.1 s: scale 10 gives tenths directly
        if (!ParseScaled(value, 10, -0.9, 0.9, &tenths)) return false;
        o->dut1Tenths = static_cast<int>(tenths);
        return true;
    }
    if (key == "answer") {
        if (value == "connect")
            o->answer = Answer::kConnect;
        else if (value == "busy")
            o->answer = Answer::kBusy;
        else if (value == "noanswer")
            o->answer = Answer::kNoAnswer;
        else if (value == "nocarrier")
            o->answer = Answer::kNoCarrier;
        else
            return false;
        return true;
    }
    if (key == "noise") {
        char* end = nullptr;
        double p = std::strtod(value.c_str(), &end);
        if (value.empty() || end != value.c_str() + value.size() || !(p >= 0 && p <= 1)) {
            return false;
        }
        o->noise = p;
        return true;
    }
    if (key == "seed") {
        if (!ParseInt(value, 0, 4294967295L, &n)) return false;
        o->seed = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "busyto") {
        // Numbers with '/' between them, each with at least one digit.
        std::vector<std::string> numbers;
        std::string_view rest(value);
        for (;;) {
            std::size_t slash = rest.find('/');
            std::string digits = DialledDigits(std::string(rest.substr(0, slash)));
            if (digits.empty()) return false;
            numbers.push_back(digits);
            if (slash == std::string_view::npos) break;
            rest = rest.substr(slash + 1);
        }
        o->busyTo = numbers;
        return true;
    }
    if (key == "service") {
        if (value == "nist")
            o->service = Service::kNist;
        else if (value == "european")
            o->service = Service::kEuropean;
        else
            return false;
        return true;
    }
    if (key == "zone") {
        if (FindCentreZone(value) == nullptr) return false;
        o->zone = value;
        return true;
    }
    if (key == "trace" || key == "script") {
        if (value.empty()) return false;
        (key == "trace" ? o->trace : o->script) = value;
        return true;
    }
    *known = false;
    return false;
}

// What each key takes, for the messages.
constexpr const char* kRanges[][2] = {
    {"offset", "seconds from -4000000000 to 4000000000"},
    {"delay", "ms from 0 to 10000"},
    {"echoes", "0 to 1000"},
    {"dst", "0 to 99"},
    {"leap", "0 to 9"},
    {"dut1", "-0.9 to 0.9"},
    {"answer", "connect, busy, noanswer or nocarrier"},
    {"hangup", "seconds from 0 to 1000000"},
    {"noise", "0 to 1"},
    {"seed", "0 to 4294967295"},
    {"dialtime", "seconds from 0 to 3600"},
    {"trace", "a file"},
    {"script", "a file"},
    {"busyto", "numbers with / between them"},
    {"service", "nist or european"},
    {"zone", "a European centre's zone"},
};

std::string Range(const std::string& key) {
    if (key == "zone") return " (" + CentreZoneNames() + ")";
    for (const auto& range : kRanges)
        if (key == range[0]) return std::string(" (") + range[1] + ")";
    return "";
}

std::string Keys() {
    std::string keys;
    for (const auto& range : kRanges) keys += std::string(keys.empty() ? "" : ", ") + range[0];
    return " (" + keys + ")";
}

// The keys that belong to one service's line.
bool FitsTheService(const Options& options, std::string* error) {
    const bool european = options.service == Service::kEuropean;
    if (european && options.dst >= 0) {
        *error =
            "sim option 'dst' is the NIST line's TT field: the European line names its "
            "local time from the centre's zone (zone)";
        return false;
    }
    if (european && options.leap > 2) {
        *error = "bad value '" + std::to_string(options.leap) +
                 "' for sim option 'leap' with service=european (0 to 2)";
        return false;
    }
    if (!european && !options.zone.empty()) {
        *error = "sim option 'zone' needs service=european";
        return false;
    }
    return true;
}

}  // namespace

std::string DialledDigits(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

bool ParseOptions(const std::string& text, Options* options, std::string* error) {
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        std::string key(item.substr(0, eq));
        if (eq == std::string_view::npos) {
            bool known = false;
            Options scratch;
            ParseValue(key, "", &scratch, &known);
            *error = known ? "sim option '" + key + "' needs a value" + Range(key)
                           : "unknown sim option '" + key + "'" + Keys();
            return false;
        }
        std::string value(item.substr(eq + 1));
        bool known = false;
        if (!ParseValue(key, value, options, &known)) {
            *error = known ? "bad value '" + value + "' for sim option '" + key + "'" + Range(key)
                           : "unknown sim option '" + key + "'" + Keys();
            return false;
        }
    }
    return FitsTheService(*options, error);
}

}  // namespace sim
