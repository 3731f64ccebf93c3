// The far end's option text on hostile input: no crash or hang, faults explained, and the
// settings of an accepted text written out again parse to the same settings.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/options.h"

namespace {

std::string Seconds(sim::Nanos value, sim::Nanos unit, int digits) {
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char text[64];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%0*" PRIu64, value < 0 ? "-" : "",
                  magnitude / unit, digits, magnitude % unit);
    return text;
}

std::string Format(const sim::Options& o) {
    static const char* const answers[] = {"connect", "busy", "noanswer", "nocarrier"};
    char noise[40];
    std::snprintf(noise, sizeof noise, "%.17g", o.noise);
    std::string text =
        "offset=" + Seconds(o.offset, sim::kNanosPerSecond, 9) +
        ",delay=" + Seconds(o.delay, sim::kNanosPerMs, 6) + ",echoes=" + std::to_string(o.echoes) +
        ",dut1=" + Seconds(o.dut1Tenths, 10, 1) + ",answer=" + answers[static_cast<int>(o.answer)] +
        ",hangup=" + Seconds(o.hangup, sim::kNanosPerSecond, 9) + ",noise=" + noise +
        ",seed=" + std::to_string(o.seed) +
        ",dialtime=" + Seconds(o.dialtime, sim::kNanosPerSecond, 9);
    if (o.dst >= 0) text += ",dst=" + std::to_string(o.dst);
    if (o.leap >= 0) text += ",leap=" + std::to_string(o.leap);
    if (o.service == sim::Service::kEuropean) text += ",service=european";
    if (!o.zone.empty()) text += ",zone=" + o.zone;
    if (!o.trace.empty()) text += ",trace=" + o.trace;
    if (!o.script.empty()) text += ",script=" + o.script;
    return text;
}

// A decimal text of a nanosecond count goes through a double: allow its rounding.
bool Near(sim::Nanos a, sim::Nanos b) {
    double tolerance = 1 + std::fabs(static_cast<double>(a)) * 1e-15;
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= tolerance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(text, &options, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(options.delay >= 0 && options.delay <= 10000 * sim::kNanosPerMs);
    FUZZ_CHECK(options.hangup >= 0 && options.dialtime >= 0);
    FUZZ_CHECK(options.echoes >= 0 && options.echoes <= 1000);
    FUZZ_CHECK(options.dst >= -1 && options.dst <= 99 && options.leap >= -1 && options.leap <= 9);
    FUZZ_CHECK(options.dut1Tenths >= -9 && options.dut1Tenths <= 9);
    FUZZ_CHECK(options.noise >= 0 && options.noise <= 1);

    const std::string again = Format(options);
    sim::Options copy;
    FUZZ_CHECK(sim::ParseOptions(again, &copy, &error));
    FUZZ_CHECK(Near(copy.offset, options.offset) && Near(copy.delay, options.delay));
    FUZZ_CHECK(Near(copy.hangup, options.hangup) && Near(copy.dialtime, options.dialtime));
    FUZZ_CHECK(copy.echoes == options.echoes && copy.dst == options.dst &&
               copy.leap == options.leap && copy.dut1Tenths == options.dut1Tenths);
    FUZZ_CHECK(copy.answer == options.answer && copy.noise == options.noise &&
               copy.seed == options.seed);
    FUZZ_CHECK(copy.trace == options.trace && copy.script == options.script);
    FUZZ_CHECK(copy.service == options.service && copy.zone == options.zone);
    return 0;
}
