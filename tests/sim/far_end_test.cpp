#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/european_code.h"
#include "sim/time_code.h"
#include "tests/common/temp_dir.h"
#include "tests/sim/far_end_harness.h"

namespace sim {
namespace {

using teletick_test::TempDir;
using testing::Caller;

constexpr Nanos kMs = kNanosPerMs;
constexpr Nanos kS = kNanosPerSecond;

Options Defaults() {
    return Options();
}

TEST(FarEndModem, CommandsAndTheirResults) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"noise AT\r", "noise AT\r\r\nOK\r\n"},
        {"ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        {"ATV0\rAT\r", "ATV0\r0\rAT\r0\r"},
        {"ATQ1\rAT\r", "ATQ1\rAT\r"},
        {"ATE1 V1 Q0\r", "ATE1 V1 Q0\r\r\nOK\r\n"},
        {"ATK\r", "ATK\r\r\nERROR\r\n"},
        {"ATE2\r", "ATE2\r\r\nERROR\r\n"},
        {"ATS2?\r", "ATS2?\r\r\n043\r\n\r\nOK\r\n"},
        {"ATS12=25S12?\r", "ATS12=25S12?\r\r\n025\r\n\r\nOK\r\n"},
        {"ATS40=1\r", "ATS40=1\r\r\nERROR\r\n"},
        {"AT&D2&C1\r", "AT&D2&C1\r\r\nOK\r\n"},
        {"AT&D4\r", "AT&D4\r\r\nERROR\r\n"},
        {"ATH\rATH0\r", "ATH\r\r\nOK\r\nATH0\r\r\nOK\r\n"},
        {"ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
        {"ATO\r", "ATO\r\r\nERROR\r\n"},
        {"ATX\bE0\r", "ATX\bE0\r\r\nOK\r\n"},
        {"ATS2?\rA/", "ATS2?\r\r\n043\r\n\r\nOK\r\nA/\r\n043\r\n\r\nOK\r\n"},
        {"ATA\r", "ATA\r"},  // nobody rings: NO CARRIER comes after the dial time
    };
    for (const Case& c : cases) {
        Caller caller(Defaults());
        caller.Send(c.input);
        caller.RunFor(500 * kMs);
        EXPECT_EQ(caller.Received(), c.output) << c.input;
    }
}

TEST(FarEndModem, LineFeedAfterTheCommandIsEchoedAndIgnored) {
    Caller caller(Defaults());
    caller.Send("AT\r\n");
    caller.RunFor(100 * kMs);
    EXPECT_EQ(caller.Received(), "AT\r\r\nOK\r\n\n");
}

TEST(FarEndModem, DialResultsFollowTheAnswerOption) {
    struct Case {
        const char* answer;
        const char* result;
        bool carrier;
    } cases[] = {
        {"connect", "\r\nCONNECT 1200\r\n", true},
        {"busy", "\r\nBUSY\r\n", false},
        {"noanswer", "\r\nNO ANSWER\r\n", false},
        {"nocarrier", "\r\nNO CARRIER\r\n", false},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions(std::string("answer=") + c.answer, &o, &error));
        Caller caller(o);
        caller.Send("ATDT 1 (303) 494-4774\r\n");
        EXPECT_EQ(caller.Take(), "ATDT 1 (303) 494-4774\r") << "no echo while dialing";
        caller.RunFor(1900 * kMs);
        EXPECT_EQ(caller.Take(), "") << "nothing before the dial time";
        caller.RunFor(300 * kMs);
        EXPECT_EQ(caller.Take(), c.result) << c.answer;
        EXPECT_EQ(caller.far().Carrier(), c.carrier);
    }
}

// busyto answers BUSY to its numbers only, however they are written, and lets others connect.
TEST(FarEndModem, BusyToAnswersOnlyItsNumbersBusy) {
    struct Case {
        const char* dial;
        const char* result;
    } cases[] = {
        {"ATDT1-303-494-4774\r", "\r\nBUSY\r\n"},
        {"ATDT 1 (303) 494 4774\r", "\r\nBUSY\r\n"},
        {"ATDT5550199\r", "\r\nBUSY\r\n"},
        {"ATDT1-808-335-4721\r", "\r\nCONNECT 1200\r\n"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions("busyto=13034944774/555-0199", &o, &error)) << error;
        Caller caller(o);
        caller.Send(c.dial);
        caller.RunFor(2200 * kMs);
        std::string text = caller.Take();
        EXPECT_EQ(text.substr(std::string(c.dial).size()).substr(0, std::strlen(c.result)),
                  c.result)
            << c.dial;
    }
}

TEST(FarEndModem, ConnectNamesTheCallersRate) {
    struct Case {
        long rate;
        const char* verbose;
        const char* numeric;
    } cases[] = {
        {0, "\r\nCONNECT 1200\r\n", "5\r"},  // not set: 1200
        {300, "\r\nCONNECT 300\r\n", "1\r"},    {2400, "\r\nCONNECT 2400\r\n", "10\r"},
        {9600, "\r\nCONNECT 9600\r\n", "12\r"}, {38400, "\r\nCONNECT 38400\r\n", "1\r"},
    };
    for (const Case& c : cases) {
        for (bool verbose : {true, false}) {
            Caller caller(Defaults());
            if (c.rate != 0) caller.far().SetFrame(c.rate, 10);
            caller.Send(verbose ? "ATDT1\r" : "ATV0DT1\r");
            caller.RunFor(2700 * kMs);
            std::string text = caller.Take();
            std::string want =
                std::string(verbose ? "ATDT1\r" : "ATV0DT1\r") + (verbose ? c.verbose : c.numeric);
            EXPECT_EQ(text.substr(0, want.size()), want) << c.rate;
        }
    }
}

// Trace times in whole microseconds, as written.
std::vector<long long> TraceTimes(const std::string& path, const std::string& event) {
    std::ifstream in(path);
    std::vector<long long> times;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, name;
        fields >> time >> name;
        if (name != event) continue;
        std::size_t dot = time.find('.');
        times.push_back(std::stoll(time.substr(0, dot)) * 1000000 +
                        std::stoll(time.substr(dot + 1)));
    }
    return times;
}

TEST(FarEndLine, AWrittenByteIsReceivedOneCharacterTimeLater) {
    struct Case {
        long rate;
        int frameBits;  // start, data, parity, stop
        const char* frame;
    } cases[] = {{300, 10, "8N1"},  {1200, 10, "8N1"}, {1200, 10, "7E1"},
                 {9600, 10, "8N1"}, {9600, 10, "7E1"}, {2400, 11, "8N2"}};
    for (const Case& c : cases) {
        TempDir dir;
        Options o;
        o.trace = dir.File("trace");
        Nanos charTime = 0;
        Nanos t0 = 0, t1 = 0;
        {
            Caller caller(o);
            caller.far().SetFrame(c.rate, c.frameBits);
            charTime = caller.far().CharTime();
            EXPECT_EQ(charTime, c.frameBits * kS / c.rate) << c.frame;
            caller.RunFor(3 * kMs);
            t0 = caller.now();
            caller.Send("AT\r");  // written together: each after the one before
            caller.RunFor(1 * kS);
            t1 = caller.now();
            caller.Send("A");
            caller.RunFor(1 * kS);
        }
        std::vector<long long> rx = TraceTimes(o.trace, "rx");
        std::vector<Nanos> want = {t0 + charTime, t0 + 2 * charTime, t0 + 3 * charTime,
                                   t1 + charTime};
        ASSERT_EQ(rx.size(), want.size()) << c.rate << " " << c.frame;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(rx[i], want[i] / 1000) << c.rate << " " << c.frame << " byte " << i;
        }
    }
}

TEST(FarEndModem, AKeyWhileDialingAbandonsTheCall) {
    Caller caller(Defaults());
    caller.Send("ATDT5551234\r");
    caller.RunFor(500 * kMs);
    caller.Take();
    caller.Send("x");
    caller.RunFor(3 * kS);
    EXPECT_EQ(caller.Take(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(caller.far().Carrier());
}

// Connects and returns the text after CONNECT, run for `seconds`.
std::string Call(Caller& caller, Nanos span) {
    caller.Send("ATDT5551234\r");
    caller.Run(caller.now() + 2 * kS + 200 * kMs);
    caller.Take();
    caller.RunFor(span);
    return caller.Take();
}

TEST(FarEndService, LinesNameTheSecondTheirMarkerArrivesOn) {
    Options o;
    o.offset = 3600 * kS + 250 * kMs;  // the service's clock is ahead of the host's
    o.delay = 45 * kMs;                // so the uncalibrated 45 ms advance is exact
    o.dut1Tenths = -2;
    Caller caller(o);
    std::string text = Call(caller, 5 * kS);
    EXPECT_EQ(text.find_first_of("*#"), text.find("UTC(NIST) *") + 10) << "header without markers";
    const auto& times = caller.Times();
    const std::string& all = caller.Received();
    int lines = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != '*') continue;
        ASSERT_GE(i, 51u);
        std::string line = all.substr(i - 49, 50);
        EXPECT_EQ(all.substr(i - 51, 2), "\r\n");
        // CR LF right after the marker, not before the next line.
        ASSERT_LT(i + 2, all.size());
        EXPECT_EQ(all.substr(i + 1, 2), "\r\n");
        EXPECT_EQ(times[i + 2], times[i] + 2 * caller.far().CharTime());
        Nanos serviceTime = times[i] + o.offset;
        ASSERT_EQ(serviceTime % kS, 0) << "the marker's last bit arrives on the second";
        TimeCodeFields f;
        f.dut1Tenths = -2;
        EXPECT_EQ(line, TimeCodeLine(serviceTime / kS, f));
        ++lines;
    }
    EXPECT_GE(lines, 3);
}

TEST(FarEndService, TheHeaderIsFiveLinesAndABlankOne) {
    Caller caller(Defaults());
    caller.Send("ATDT5551234\r");
    caller.RunFor(2 * kS);  // to CONNECT's first bit
    caller.Take();
    caller.RunFor(5 * kS);
    std::string text = caller.Take();
    ASSERT_EQ(text.rfind("\r\nCONNECT 1200\r\n", 0), 0u) << text;
    text = text.substr(16);
    std::vector<std::string> lines;
    for (std::size_t at = 0; lines.size() < 7;) {
        std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << text;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    const std::vector<std::string> header = {
        "National Institute of Standards and Technology",
        "Telephone Time Service, Generator 3B",
        "Enter question mark \"?\" for HELP",
        std::string(25, ' ') + "D  L D",
        " MJD  YR MO DA H  M  S  ST S UT1 msADV        <OTM>",
        "",
    };
    const std::size_t lengths[] = {46, 36, 32, 31, 51, 0};
    for (std::size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(lines[i], header[i]) << i;
        EXPECT_EQ(lines[i].size(), lengths[i]) << i;
    }
    EXPECT_EQ(lines[6].size(), 50u) << "then the time codes: " << lines[6];
    EXPECT_EQ(lines[6].back(), '*');
}

// A caller that sends each marker straight back.
void EchoCall(Caller& caller, Nanos span, std::string* text) {
    caller.Send("ATDT5551234\r");
    Nanos end = caller.now() + span;
    while (caller.now() < end) {
        if (caller.RunToNextByte(end) && caller.Received().back() == '*') caller.Send("*");
    }
    *text = caller.Received();
}

TEST(FarEndService, EchoedMarkersCalibrateTheAdvance) {
    struct Case {
        int delayMs, echoes;
        const char* advance;
        long rate;
    } cases[] = {{20, 2, "020.0", 1200},
                 {33, 3, "033.0", 1200},
                 {0, 1, "000.0", 1200},
                 {20, 2, "020.0", 300},
                 {47, 2, "047.0", 9600}};
    for (const Case& c : cases) {
        Options o;
        o.delay = c.delayMs * kMs;
        o.echoes = c.echoes;
        Caller caller(o);
        caller.far().SetFrame(c.rate, 10);
        std::string text;
        EchoCall(caller, 20 * kS, &text);  // at 300 bit/s the header alone takes 7 s
        std::size_t hash = text.find('#');
        ASSERT_NE(hash, std::string::npos) << c.delayMs << " " << c.rate;
        std::size_t stars = 0;
        for (std::size_t i = 0; i < hash; ++i) stars += text[i] == '*';
        EXPECT_EQ(stars, static_cast<std::size_t>(c.echoes)) << c.delayMs << " " << c.rate;
        EXPECT_EQ(text.substr(hash - 16, 5), c.advance) << c.rate;
        // Advanced by the one-way delay, the marker arrives on the second.
        EXPECT_EQ(caller.Times()[hash] % kS, 0) << c.delayMs << " " << c.rate;
    }
}

// Echoes `turnaround` after each marker; '#' too when `hashes`. Returns the advance each line
// showed, in the order of the lines.
std::vector<std::string> Advances(Caller& caller, Nanos span, bool hashes,
                                  const std::function<Nanos(int)>& turnaround) {
    caller.Send("ATDT5551234\r");
    Nanos end = caller.now() + span;
    std::vector<std::string> advances;
    while (caller.now() < end) {
        if (!caller.RunToNextByte(end)) continue;
        const std::string& all = caller.Received();
        char c = all.back();
        if (c != '*' && c != '#') continue;
        advances.push_back(all.substr(all.size() - 17, 5));
        if (c == '#' && !hashes) continue;
        caller.RunFor(turnaround(static_cast<int>(advances.size())));
        caller.Send(std::string(1, c));
    }
    return advances;
}

TEST(FarEndService, EchoesOfHashesKeepCalibrating) {
    Options o;
    o.delay = 30 * kMs;
    // The caller's turnaround is part of the round trip: 10 ms at first, 40 ms from the sixth.
    auto turnaround = [](int line) { return (line < 6 ? 10 : 40) * kMs; };
    Caller echoing(o);
    std::vector<std::string> a = Advances(echoing, 14 * kS, true, turnaround);
    ASSERT_GE(a.size(), 10u);
    EXPECT_EQ(a[0], "045.0");
    EXPECT_EQ(a[2], "035.0") << "after two echoes: half of 60 + 10 ms";
    EXPECT_EQ(a.back(), "050.0") << "follows the latest: half of 60 + 40 ms";

    Caller starsOnly(o);
    std::vector<std::string> b = Advances(starsOnly, 14 * kS, false, turnaround);
    ASSERT_GE(b.size(), 10u);
    EXPECT_EQ(b.back(), "035.0") << "no echoes of '#': no new measurement";
}

TEST(FarEndService, LateEchoesAreNotMeasured) {
    Options o;
    Caller caller(o);
    caller.Send("ATDT5551234\r");
    Nanos end = caller.now() + 8 * kS;
    std::size_t seen = 0;
    while (caller.now() < end) {
        caller.RunFor(caller.far().CharTime());
        for (const std::string& all = caller.Received(); seen < all.size(); ++seen) {
            if (all[seen] == '*') {
                caller.RunFor(700 * kMs);  // too slow to be an echo
                caller.Send("*");
            }
        }
    }
    EXPECT_EQ(caller.Received().find('#'), std::string::npos);
}

TEST(FarEndService, HangsUpAfterTheHangupTime) {
    Options o;
    o.hangup = 5 * kS;
    Caller caller(o);
    std::string text = Call(caller, 4 * kS);
    EXPECT_TRUE(caller.far().Carrier());
    caller.RunFor(2 * kS);
    text = caller.Take();
    EXPECT_EQ(text.substr(text.size() - 14), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(caller.far().Carrier());
    caller.RunFor(3 * kS);
    EXPECT_EQ(caller.Take(), "");
    caller.Send("AT\r");  // back in command mode
    caller.RunFor(100 * kMs);
    EXPECT_EQ(caller.Take(), "AT\r\r\nOK\r\n");
}

TEST(FarEndService, DroppingDtrHangsUp) {
    Caller caller(Defaults());
    caller.far().SetDtr(true, caller.now());
    Call(caller, 3 * kS);
    ASSERT_TRUE(caller.far().Carrier());
    caller.far().SetDtr(false, caller.now());
    EXPECT_FALSE(caller.far().Carrier());
    caller.RunFor(50 * kMs);
    caller.Take();  // a character already on the wire may finish
    caller.RunFor(3 * kS);
    EXPECT_EQ(caller.Take(), "");
}

TEST(FarEndService, EscapeNeedsTheGuardTime) {
    Caller caller(Defaults());
    Call(caller, 2 * kS);
    caller.Send("+++");  // right after other bytes? no: silence before it was long enough
    caller.RunFor(1200 * kMs);
    EXPECT_NE(caller.Take().find("\r\nOK\r\n"), std::string::npos);
    EXPECT_EQ(caller.far().CurrentMode(), FarEnd::Mode::kOnlineCommand);
    caller.RunFor(2 * kS);
    EXPECT_EQ(caller.Take(), "") << "no time codes in command mode";
    caller.Send("ATH\r");
    caller.RunFor(100 * kMs);
    EXPECT_EQ(caller.Take(), "ATH\r\r\nOK\r\n");
    EXPECT_FALSE(caller.far().Carrier());

    Caller hasty(Defaults());
    Call(hasty, 2 * kS);
    hasty.Send("x+++");  // no silence before the first '+'
    hasty.RunFor(1500 * kMs);
    EXPECT_EQ(hasty.far().CurrentMode(), FarEnd::Mode::kOnline);
    hasty.Send("+++y");  // a byte within the guard time after
    hasty.RunFor(1500 * kMs);
    EXPECT_EQ(hasty.far().CurrentMode(), FarEnd::Mode::kOnline);
}

TEST(FarEndService, ScriptLinesEndOnSecondsThenTheCallEnds) {
    TempDir dir;
    std::string script = dir.File("script");
    std::ofstream(script) << "first line\nsecond\n";
    Options o;
    o.script = script;
    Caller caller(o);
    std::string text = Call(caller, 6 * kS);
    std::size_t first = text.find("\r\nfirst line");
    std::size_t second = text.find("\r\nsecond");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("\r\nNO CARRIER\r\n", second), std::string::npos);
    const std::string& all = caller.Received();
    std::size_t lastOfFirst = all.find("first line") + 9;
    std::size_t lastOfSecond = all.find("second") + 5;
    EXPECT_EQ((caller.Times()[lastOfFirst] - o.delay) % kS, 0);
    EXPECT_EQ(caller.Times()[lastOfSecond] - caller.Times()[lastOfFirst], kS);
    EXPECT_FALSE(caller.far().Carrier());
}

TEST(FarEndService, ScriptThatCannotBeReadIsRefused) {
    Options o;
    o.script = "/nonexistent/script";
    std::string error;
    EXPECT_EQ(FarEnd::Create(o, 0, &error), nullptr);
    EXPECT_EQ(error.rfind("cannot read sim script '/nonexistent/script'", 0), 0u) << error;
}

TEST(FarEndService, NoiseCorruptsReceivedBytesReproducibly) {
    auto run = [](double noise, std::uint32_t seed) {
        Options o;
        o.noise = noise;
        o.seed = seed;
        o.offset = 0;
        Caller caller(o, Nanos{1798000000} * kS);
        return Call(caller, 3 * kS);
    };
    std::string clean = run(0, 1);
    std::string noisy = run(1, 1);
    ASSERT_EQ(clean.size(), noisy.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        EXPECT_NE(clean[i], noisy[i]) << i;
    }
    EXPECT_EQ(run(0.3, 5), run(0.3, 5));
}

TEST(FarEndTrace, EventsInTimeOrderWithTheirValues) {
    TempDir dir;
    Options o;
    o.trace = dir.File("trace");
    o.hangup = 4 * kS;
    {
        Caller caller(o);
        caller.far().SetDtr(true, caller.now());
        caller.far().SetRts(true, caller.now());
        Call(caller, 3 * kS);
        caller.far().SetBreak(true, caller.now());
        caller.far().SetBreak(false, caller.now() + 10 * kMs);
        caller.RunFor(2 * kS);
        caller.far().Close(caller.now());
    }
    std::ifstream in(o.trace);
    std::string line;
    std::vector<std::string> events;
    double last = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, event, value;
        fields >> time >> event >> value;
        ASSERT_EQ(time.size(), time.find('.') + 7) << "six decimals: " << line;
        double t = std::stod(time);
        EXPECT_GE(t, last) << line;
        last = t;
        events.push_back(value.empty() ? event : event + " " + value);
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "open");
    EXPECT_EQ(events.back(), "close");
    auto has = [&](const std::string& e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    for (const char* e : {"dtr 1", "rts 1", "rx 41", "rx 0D", "tx 41", "connect", "break 1",
                          "break 0", "hangup", "tx 2A"}) {
        EXPECT_TRUE(has(e)) << e;
    }
}

// ---- the European service ---------------------------------------------------------------

Options European(const std::string& more = "") {
    Options o;
    std::string error;
    EXPECT_TRUE(ParseOptions("service=european" + more, &o, &error)) << error;
    return o;
}

// No greeting, then a line a second: its CR's last bit arrives on the second it names.
TEST(FarEndEuropean, LinesNameTheSecondTheirCarriageReturnEndsOn) {
    Options o = European(",delay=70,dut1=-0.2,offset=3600.25");  // the 70 ms assumed is exact
    Caller caller(o);
    std::string text = Call(caller, 5 * kS);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text[0] >= '0' && text[0] <= '9') << "no header: " << text.substr(0, 40);
    const auto& times = caller.Times();
    const std::string& all = caller.Received();
    const Nanos c = caller.far().CharTime();
    int lines = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != '*') continue;
        ASSERT_GE(i, 77u);
        ASSERT_LT(i + 2, all.size());
        EXPECT_EQ(all.substr(i + 1, 2), "\r\n");
        EXPECT_EQ(times[i + 1], times[i] + c);
        Nanos serviceTime = times[i + 1] + o.offset;
        ASSERT_EQ(serviceTime % kS, 0) << "the CR's last bit arrives on the second";
        EXPECT_EQ(all.substr(i - 77, 78), EuropeanCode(o).Line(serviceTime / kS, 70.0, '*'));
        ++lines;
    }
    EXPECT_GE(lines, 3);
}

TEST(FarEndEuropean, EchoedMarkersCalibrateTheDelayItAllowsFor) {
    struct Case {
        int delayMs, echoes;
        const char* shown;
    } cases[] = {{20, 2, "020"}, {33, 3, "033"}, {0, 1, "000"}, {120, 2, "120"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        Options o =
            European(",delay=" + std::to_string(c.delayMs) + ",echoes=" + std::to_string(c.echoes));
        Caller caller(o);
        std::string text;
        EchoCall(caller, 12 * kS, &text);
        std::size_t hash = text.find('#');
        ASSERT_NE(hash, std::string::npos);
        std::size_t stars = 0;
        for (std::size_t i = 0; i < hash; ++i) stars += text[i] == '*';
        EXPECT_EQ(stars, static_cast<std::size_t>(c.echoes));
        EXPECT_EQ(text.substr(hash - 18, 3), c.shown);
        EXPECT_EQ(text.substr(hash - 77, 4).find_first_not_of("0123456789"), std::string::npos);
        // Advanced by the one-way delay, the CR after the marker ends on the second.
        EXPECT_EQ(caller.Times()[hash + 1] % kS, 0);
    }
}

// The options that exist for NIST work for the European line; its own keep to it.
TEST(FarEndEuropean, TheServicesOptions) {
    Options leap = European(",leap=1");
    Caller caller(leap);
    std::string text = Call(caller, 2 * kS);
    std::size_t marker = text.find('*');
    ASSERT_NE(marker, std::string::npos);
    const std::string line = text.substr(marker - 77, 78);
    EXPECT_EQ(line.substr(56, 3), "+" + line.substr(41, 2)) << "inserted at this month's end";
    Options rome = European(",zone=Europe/Rome");
    Caller italian(rome);
    text = Call(italian, 2 * kS);
    EXPECT_NE(text.find(" CE"), std::string::npos) << text;
    for (const char* busy : {",answer=busy", ",busyto=5551234"}) {
        Caller engaged(European(busy));
        engaged.Send("ATDT5551234\r");
        engaged.RunFor(2200 * kMs);
        EXPECT_NE(engaged.Take().find("\r\nBUSY\r\n"), std::string::npos) << busy;
    }
    Caller brief(European(",hangup=3"));
    text = Call(brief, 4 * kS);
    EXPECT_NE(text.find("*\r\n\r\nNO CARRIER\r\n"), std::string::npos) << text;
    EXPECT_FALSE(brief.far().Carrier());
    Caller clean(European()), noisy(European(",noise=1"));
    const std::string sent = Call(clean, 3 * kS), garbled = Call(noisy, 3 * kS);
    ASSERT_EQ(sent.size(), garbled.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_NE(sent[i], garbled[i]) << i;
}

}  // namespace
}  // namespace sim
