// The program's TZ naming a zone file that is a pipe, on the program's whole library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(TELETICK_DOS)
#include "interfaces/dos.h"
#else
#include "interfaces/os2.h"
#endif
#include "teletick/program/zone_check.h"
#include "tests/common/child.h"
#include "tests/teletick/program/test_support.h"

using teletick_test::ScopedTz;
using teletick_test::TempDir;

namespace {

// TZ naming a zone file that is a pipe: the program says so and ends, before the library would
// open the pipe and wait for good (-Z reads TZ at once). In a child, which the wait cannot
// hold for good.
TEST(ZoneFileTest, APipeEndsTheRunAtOnce) {
    TempDir dir;
    std::string fifo = dir.File("zone");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // TZ is set and not handed to the library here: its tzset would wait on the pipe.
    std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    std::string complaint;
    setenv("TZ", (":" + fifo).c_str(), 1);
    EXPECT_FALSE(CheckZoneFile(&complaint));
    setenv("TZ", saved.c_str(), 1);
    EXPECT_EQ(complaint, "teletick: TZ=:" + fifo + ": the zone file " + fifo +
                             " is a pipe, not a regular file");
    for (const char* fine : {"EST5EDT", "Europe/Berlin", ":/nonexistent/zone", "UTC0"}) {
        ScopedTz tz(fine);
        EXPECT_TRUE(CheckZoneFile(&complaint)) << fine;
    }
    std::string err = dir.File("stderr");
    int status = 0;
    ASSERT_TRUE(teletick_test::RunInChild(
        [&fifo] {
            setenv("TZ", (":" + fifo).c_str(), 1);
            char program[] = "teletick", zoneFromTz[] = "-Z", trial[] = "--";
            char* argv[] = {program, zoneFromTz, trial, nullptr};
            return ProgramEntry(3, argv);
        },
        err, std::chrono::seconds(30), &status))
        << "the program waited on the pipe";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(teletick_test::ReadFile(err), complaint + "\n");
}

}  // namespace
