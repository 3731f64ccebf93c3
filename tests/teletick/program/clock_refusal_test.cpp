// The program beside a time daemon that keeps the real clock synchronised: the setting is
// refused, with the reason first and once, exit status 1 and "would have" in the report;
// TELETICK_STEP=1 steps it. (A run is refused before it dials; this is a daemon that took the
// clock during the call.) A stand-in kernel takes the machine's place, so nothing here touches its
// clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "teletick/program/correction.h"
#include "tests/common/setting.h"
#include "tests/teletick/program/line_maker.h"
#include "tests/teletick/program/test_support.h"

namespace {

// The real clock for one test, on a kernel the test plays.
class RealClockTest : public testing::Test {
  protected:
    teletick_test::ScopedRealClock real;
    teletick_test::StandInKernel& kernel = real.kernel;
};

TEST_F(RealClockTest, ASynchronisedClockIsNotSteppedUnlessAskedFor) {
    struct Case {
        bool synchronised;
        const char* step;
        int code;
        bool stepped;
    } cases[] = {{true, nullptr, 1, false}, {true, "1", 0, true}, {false, nullptr, 0, true}};
    for (const Case& c : cases) {
        if (c.step != nullptr) {
            teletick_test::SetSetting("TELETICK_STEP", c.step);
        } else {
            teletick_test::SetSetting("TELETICK_STEP", "");
        }
        kernel.synchronised = c.synchronised;
        kernel.steps.clear();
        teletick_test::Capture capture("\r\n" +
                                       teletick_test::TimeCodeLine(2026, 12, 26, 12, 0, 0, 0));
        Settings settings;
        Log log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int code = DecodeAndReport(capture.buffer, settings, log);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << err;
        EXPECT_EQ(!kernel.steps.empty(), c.stepped);
        std::size_t reason = err.find("TELETICK_CLOCK=sock:PATH");
        EXPECT_EQ(reason != std::string::npos, !c.stepped) << err;
        // Told once, before the program's own refusal.
        EXPECT_EQ(reason, err.rfind("TELETICK_CLOCK=sock:PATH")) << err;
        EXPECT_EQ(out.find("would have") != std::string::npos, !c.stepped) << out;
    }
}

}  // namespace
