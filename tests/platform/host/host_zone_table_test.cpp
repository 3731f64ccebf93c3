// The host's zone table against the C library over every year the programs can set, in a
// sample of zones whose rules are the hardest to follow; scripts/check-zone-tables does every
// zone of the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/host/zone_table_check.h"

namespace {

TEST(HostZoneTableTest, AgreesWithTheLibraryFrom1970To2110) {
    // Summer time (Denver, Berlin, Santiago south of the equator), winter time that the data
    // calls daylight saving (Dublin, Casablanca's Ramadan), offsets of quarter hours and a
    // half-hour saving (Chatham, Lord Howe), east of UTC+12 (Kiritimati, Tongatapu), a day
    // skipped at the date line (Apia), two hours' saving (Troll), the most changes (Hebron).
    const char* zones[] = {"America/Denver",      "Europe/Berlin",      "America/Santiago",
                           "Europe/Dublin",       "Africa/Casablanca",  "Pacific/Chatham",
                           "Australia/Lord_Howe", "Pacific/Kiritimati", "Pacific/Tongatapu",
                           "Pacific/Apia",        "Antarctica/Troll",   "Asia/Hebron"};
    for (const char* zone : zones) {
        std::vector<std::string> wrong = teletick_test::ZoneTableAgainstLibrary(
            zone, teletick_test::kZoneTableFirst, teletick_test::kZoneTableEnd, 3 * 3600 + 7);
        EXPECT_TRUE(wrong.empty()) << wrong.front();
    }
}

}  // namespace
