// A cause a stand-in saw is said at once, and again as the last line only of a run that fails;
// the latest cause is the one said again. A cause the program ends on at once is said only
// last, once.
#include "platform/host/process/last_word.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(LastWordDeathTest, AFailedRunSaysItsCauseAgainLast) {
    struct Case {
        int status;
        const char* err;  // all of standard error
    } cases[] = {
        {0, "^first\nsecond\nafter\n$"},
        {1, "^first\nsecond\nafter\nsecond\n$"},
        {4, "^first\nsecond\nafter\nsecond\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EXIT(
            {
                host::SayCause("first");
                host::SayCause("second");
                std::fprintf(stderr, "after\n");
                std::exit(c.status);
            },
            testing::ExitedWithCode(c.status), c.err);
    }
}

TEST(LastWordDeathTest, ACauseTheRunEndsOnIsSaidOnceLast) {
    struct Case {
        int status;
        bool later;       // another cause said after it
        const char* err;  // all of standard error
    } cases[] = {
        {4, false, "^refused\n$"},
        {1, false, "^refused\n$"},
        {0, false, "^$"},
        {1, true, "^refused\nlater\nlater\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EXIT(
            {
                host::SayCauseAtExit("refused");
                if (c.later) host::SayCause("later");
                std::exit(c.status);
            },
            testing::ExitedWithCode(c.status), c.err);
    }
}

}  // namespace
