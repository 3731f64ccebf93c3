#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/timer.h"

using namespace std::chrono_literals;

namespace {

TEST(TimerOs2Test, ZeroIsExpiredAtOnce) {
    Timer t(0);
    EXPECT_TRUE(t.Expired());
    EXPECT_FALSE(t.NotExpired());
    EXPECT_EQ(t.Remaining(), 0u);
}

TEST(TimerOs2Test, RunsOutAfterItsTime) {
    Timer t(60);
    EXPECT_TRUE(t.NotExpired());
    EXPECT_FALSE(t.Expired());
    EXPECT_GT(t.Remaining(), 0u);
    EXPECT_LE(t.Remaining(), 60u);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(t.Expired());
    EXPECT_FALSE(t.NotExpired());
    EXPECT_EQ(t.Remaining(), 0u);
    EXPECT_GE(t.Elapsed(), 100u);

    t.Set(100000);  // restarts from now
    EXPECT_TRUE(t.NotExpired());
    EXPECT_LT(t.Elapsed(), 100000u);
}

// A negative length lies in the past by the unsigned comparison.
TEST(TimerOs2Test, NegativeLengthNeverReportsANegativeRemainder) {
    Timer t(-5);
    EXPECT_EQ(t.Remaining(), 0u);
    EXPECT_EQ(t.Expired(), !t.NotExpired());
}

}  // namespace
