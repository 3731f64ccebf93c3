#include "sim/options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

#define kKeys                                                                                  \
    " (offset, delay, echoes, dst, leap, dut1, answer, hangup, noise, seed, dialtime, trace, " \
    "script, busyto, service, zone)"

TEST(SimOptions, EveryKeyTakesItsValue) {
    Options o;
    std::string error;
    ASSERT_TRUE(
        ParseOptions("offset=-1.5,delay=45.5,echoes=3,dst=51,leap=1,dut1=-.3,answer=busy,"
                     "hangup=10,noise=0.25,seed=7,dialtime=0.5,trace=/tmp/t,script=/tmp/s",
                     &o, &error))
        << error;
    EXPECT_EQ(o.offset, -1500 * kNanosPerMs);
    EXPECT_EQ(o.delay, 45500000);
    EXPECT_EQ(o.echoes, 3);
    EXPECT_EQ(o.dst, 51);
    EXPECT_EQ(o.leap, 1);
    EXPECT_EQ(o.dut1Tenths, -3);
    EXPECT_EQ(o.answer, Answer::kBusy);
    EXPECT_EQ(o.hangup, 10 * kNanosPerSecond);
    EXPECT_DOUBLE_EQ(o.noise, 0.25);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.dialtime, 500 * kNanosPerMs);
    EXPECT_EQ(o.trace, "/tmp/t");
    EXPECT_EQ(o.script, "/tmp/s");
}

TEST(SimOptions, EmptyTextKeepsTheDefaults) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions("", &o, &error));
    EXPECT_EQ(o.delay, 20 * kNanosPerMs);
    EXPECT_EQ(o.echoes, 2);
    EXPECT_EQ(o.hangup, 40 * kNanosPerSecond);
    EXPECT_EQ(o.dialtime, 2 * kNanosPerSecond);
    EXPECT_EQ(o.answer, Answer::kConnect);
}

TEST(SimOptions, FaultsSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"foo=1", "unknown sim option 'foo'" kKeys},
        {"delay=20,foo", "unknown sim option 'foo'" kKeys},
        {"delay", "sim option 'delay' needs a value (ms from 0 to 10000)"},
        {"delay=abc", "bad value 'abc' for sim option 'delay' (ms from 0 to 10000)"},
        {"delay=-1", "bad value '-1' for sim option 'delay' (ms from 0 to 10000)"},
        {"answer=maybe",
         "bad value 'maybe' for sim option 'answer' (connect, busy, noanswer or nocarrier)"},
        {"noise=1.5", "bad value '1.5' for sim option 'noise' (0 to 1)"},
        {"dst=100", "bad value '100' for sim option 'dst' (0 to 99)"},
        {"dut1=2", "bad value '2' for sim option 'dut1' (-0.9 to 0.9)"},
        {"echoes=2x", "bad value '2x' for sim option 'echoes' (0 to 1000)"},
        {"trace=", "bad value '' for sim option 'trace' (a file)"},
        {"busyto=555/", "bad value '555/' for sim option 'busyto' (numbers with / between them)"},
        {"busyto=abc", "bad value 'abc' for sim option 'busyto' (numbers with / between them)"},
        {"service=ptb", "bad value 'ptb' for sim option 'service' (nist or european)"},
        {"service=european,zone=Europe/Paris",
         "bad value 'Europe/Paris' for sim option 'zone' (Europe/Berlin, Europe/Vienna, "
         "Europe/Zurich, Europe/Rome, Europe/Amsterdam, Europe/Brussels, Europe/Madrid, "
         "Europe/Stockholm, Europe/Warsaw, Europe/London, Europe/Lisbon, Europe/Bucharest)"},
        {"zone=Europe/Rome", "sim option 'zone' needs service=european"},
        {"dst=50,service=european",
         "sim option 'dst' is the NIST line's TT field: the European line names its local time "
         "from the centre's zone (zone)"},
        {"service=european,leap=3",
         "bad value '3' for sim option 'leap' with service=european (0 to 2)"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(c.text, &o, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(SimOptions, TheServiceAndItsCentresZone) {
    Options o;
    std::string error;
    EXPECT_EQ(o.service, Service::kNist);
    ASSERT_TRUE(ParseOptions("zone=Europe/Rome,service=european,leap=2", &o, &error)) << error;
    EXPECT_EQ(o.service, Service::kEuropean);
    EXPECT_EQ(o.zone, "Europe/Rome");
    EXPECT_EQ(o.leap, 2);
    ASSERT_TRUE(ParseOptions("service=nist", &o, &error) == false) << "the zone stays given";
    Options n;
    ASSERT_TRUE(ParseOptions("service=european,service=nist", &n, &error)) << error;
    EXPECT_EQ(n.service, Service::kNist);
}

TEST(SimOptions, BusyNumbersAreKeptAsTheirDigits) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions("busyto=1-303-494-4774/(808) 335 4721", &o, &error)) << error;
    EXPECT_EQ(o.busyTo, (std::vector<std::string>{"13034944774", "8083354721"}));
}

}  // namespace
}  // namespace sim
