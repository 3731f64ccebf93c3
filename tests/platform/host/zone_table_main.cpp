// zone_table_check STEP ZONE...: every zone's table against the C library, from 1970 to 2110,
// at each change and every STEP seconds; one line per disagreement, status 1 when there is
// any. scripts/check-zone-tables runs it over every zone of the host.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/host/zone_table_check.h"

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zone_table_check STEP ZONE...\n");
        return 2;
    }
    long step = std::atol(argv[1]);
    if (step < 1) {
        std::fprintf(stderr, "zone_table_check: STEP must be a number of seconds\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::string> wrong = teletick_test::ZoneTableAgainstLibrary(
            argv[i], teletick_test::kZoneTableFirst, teletick_test::kZoneTableEnd, step);
        for (const std::string& line : wrong) std::printf("%s\n", line.c_str());
        if (!wrong.empty()) status = 1;
    }
    return status;
}
