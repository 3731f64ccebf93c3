// The decode step of a call on hostile captures: no crash, sane fields, and a run that only
// reports never moves the clock.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_errors.h"
#include "teletick/program/correction.h"
#include "teletick/program/log.h"
#include "teletick/program/settings.h"
#include "teletick/program/time_code.h"

namespace {

constexpr const char kClockText[] = "12345.5\n";
fuzz::ScratchDir* scratch = nullptr;
std::string clockPath;

// The day number of a civil date, computed the other way round from the decoder.
long long DayNumberOf(long long year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long yearOfEra = year - era * 400;
    long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + 40587;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = new fuzz::ScratchDir;  // removed by the exit handler below
    std::atexit([] { delete scratch; });
    clockPath = scratch->File("clock");
    fuzz::WriteFile(clockPath, kClockText, std::strlen(kClockText));
    setenv("TELETICK_CLOCK", clockPath.c_str(), 1);
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    fuzz::QuietErrors();
    // The report is the program's screen output; the fuzzer reports on standard error.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

// Byte 0: the zone (its upper seven bits, signed) and daylight-saving use (bit 0); the rest
// is the captured text, cut at 100 characters as the capture does, optionally preceded by
// the line before it and a NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Settings settings;
    settings.setClock = false;
    settings.useDst = (data[0] & 1) != 0;
    settings.zoneHours = static_cast<std::int8_t>(data[0]) / 2;

    // Text before a NUL is the line the previous marker closed.
    const std::uint8_t* text = data + 1;
    std::size_t textSize = size - 1;
    const void* nul = std::memchr(text, 0, textSize);
    CaptureBuffer before = {};
    bool hasBefore = nul != nullptr;
    if (hasBefore) {
        std::size_t part = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text);
        std::memcpy(before, text, part < 100 ? part : 100);
        text += part + 1;
        textSize -= part + 1;
    }
    CaptureBuffer capture = {};
    std::memcpy(capture, text, textSize < 100 ? textSize : 100);

    TimeCode code(capture);
    FUZZ_CHECK(code.Count() >= 0 && code.Count() <= TimeCode::kMaxNumbers);
    for (int i = 0; i < code.Count(); ++i) FUZZ_CHECK(code.Number(i) >= 0);
    FUZZ_CHECK(code.DayNumber() >= 0);

    CivilDate date = CivilDateOfDayNumber(code.DayNumber());
    FUZZ_CHECK(date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31);
    FUZZ_CHECK(DayNumberOf(date.year, date.month, date.day) == code.DayNumber());

    ServiceTime utc;
    bool decoded = code.Decode(utc);
    if (decoded) {
        FUZZ_CHECK(utc.year == date.year && utc.month == date.month && utc.day == date.day);
        FUZZ_CHECK(utc.hour >= 0 && utc.hour <= 23 && utc.minute >= 0 && utc.minute <= 59);
        FUZZ_CHECK(utc.second >= 0 && utc.second <= 60);
        FUZZ_CHECK(utc.leap >= 0 && utc.leap <= 2);
        // A European line is read by its columns and gives no numbers.
        if (code.European()) {
            FUZZ_CHECK(code.Count() == 0);
        } else {
            FUZZ_CHECK(code.Count() >= 8);
            FUZZ_CHECK(utc.year % 100 == code.Number(1));
        }
    }

    Log closed;
    int result = DecodeAndReport(capture, settings, closed, hasBefore ? &before : nullptr);
    FUZZ_CHECK(result == 0 || result == 1);
    if (!decoded) FUZZ_CHECK(result == 1);
    FUZZ_CHECK(fuzz::ReadFile(clockPath) == kClockText);
    return 0;
}
