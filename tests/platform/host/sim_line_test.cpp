#include "platform/host/lines/sim_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "tests/common/trace.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

using base::Nanos;
constexpr Nanos kMs = base::kNanosPerMs;
constexpr Nanos kCharTime1200 = 10 * 1000 * kMs / 1200;  // 8N1

// Reads what arrives within `span`, echoing each '*' when `echo`.
std::string ReadFor(SerialLine& line, Nanos span, bool echo = false,
                    std::vector<Nanos>* times = nullptr) {
    std::string text;
    Nanos end = base::MonotonicNow() + span;
    for (Nanos now = base::MonotonicNow(); now < end; now = base::MonotonicNow()) {
        if (!line.WaitReadable(std::chrono::microseconds((end - now) / 1000 + 1))) continue;
        RxChar c[64];
        std::size_t n = line.Read(c, 64);
        Nanos at = base::MonotonicNow();
        for (std::size_t i = 0; i < n; ++i) {
            text.push_back(static_cast<char>(c[i].value));
            if (times) times->push_back(at);
            if (echo && c[i].value == '*') {
                std::uint8_t star = '*';
                line.Write(&star, 1);
            }
        }
    }
    return text;
}

// Reads until `done` holds for what has come, echoing each '*' when `echo`; what has come by a
// deadline that only a line that never delivers reaches.
std::vector<RxChar> ReadUntil(SerialLine& line,
                              const std::function<bool(const std::vector<RxChar>&)>& done,
                              bool echo = false) {
    std::vector<RxChar> got;
    const Nanos end = base::MonotonicNow() + 30000 * kMs;
    while (!done(got) && base::MonotonicNow() < end) {
        if (!line.WaitReadable(std::chrono::milliseconds(100))) continue;
        RxChar c[64];
        std::size_t n = line.Read(c, 64);
        for (std::size_t i = 0; i < n; ++i) {
            got.push_back(c[i]);
            if (echo && c[i].value == '*') {
                std::uint8_t star = '*';
                line.Write(&star, 1);
            }
        }
    }
    return got;
}

std::string Text(const std::vector<RxChar>& chars) {
    std::string text;
    for (const RxChar& c : chars) text.push_back(static_cast<char>(c.value));
    return text;
}

// The text read until `want` has come (or the deadline).
std::string ReadThrough(SerialLine& line, const std::string& want, bool echo = false) {
    return Text(ReadUntil(
        line,
        [&](const std::vector<RxChar>& got) { return Text(got).find(want) != std::string::npos; },
        echo));
}

void Send(SerialLine& line, const std::string& text) {
    line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(SimLine, BadOptionsAreRefused) {
    std::string error;
    EXPECT_EQ(SimLine::Open("foo=1", &error), nullptr);
    EXPECT_EQ(error,
              "unknown sim option 'foo'"
              " (offset, delay, echoes, dst, leap, dut1, answer, hangup, noise, seed,"
              " dialtime, trace, script, busyto, service, zone)");
    EXPECT_EQ(OpenSimLine("trace=/nonexistent/dir/trace", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open sim trace '/nonexistent/dir/trace'", 0), 0u) << error;
}

TEST(SimLine, CommandsTakeTheirCharacterTimes) {
    std::string error;
    auto line = OpenSimLine("", &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Settings().rate, 1200);
    Nanos start = base::MonotonicNow();
    Send(*line, "AT\r");
    const std::size_t waiting = line->OutputCount();
    // None has left before its character time; a slow host may let some leave meanwhile.
    EXPECT_LE(waiting, 3u);
    EXPECT_GE(waiting + static_cast<std::size_t>((base::MonotonicNow() - start) / kCharTime1200),
              3u);
    std::string text = ReadThrough(*line, "OK\r\n");
    EXPECT_EQ(text, "AT\r\r\nOK\r\n");
    EXPECT_EQ(line->OutputCount(), 0u);
    EXPECT_EQ(line->InputCount(), 0u);
    // At 1200 bit/s 8N1 the first character out, then 9 back (each echo follows its character
    // in at once): 83 ms at least.
    EXPECT_GE(base::MonotonicNow() - start, 10 * kCharTime1200);
}

// The far end's trace has the line's own times, which no host's pace changes: at 9600 bit/s
// the caller's characters reach it, and its reply leaves, 1.04 ms apart, not 8.3 ms.
TEST(SimLine, FasterRateShortensCharacters) {
    testing::TempDir dir;
    const std::string trace = dir.File("trace");
    {
        std::string error;
        auto line = OpenSimLine("trace=" + trace, &error);
        ASSERT_TRUE(line) << error;
        LineSettings fast;
        fast.rate = 9600;
        line->Configure(fast);
        Send(*line, "AT\r");
        EXPECT_EQ(ReadThrough(*line, "OK\r\n"), "AT\r\r\nOK\r\n");
    }
    const double charTime = 10.0 / 9600;
    std::vector<double> rx, tx;
    for (const auto& e : teletick_test::ReadTrace(trace)) {
        if (e.event == "rx") rx.push_back(e.time);
        if (e.event == "tx") tx.push_back(e.time);
    }
    ASSERT_EQ(rx.size(), 3u);
    ASSERT_EQ(tx.size(), 9u);
    for (std::size_t i = 1; i < rx.size(); ++i)
        EXPECT_NEAR(rx[i] - rx[i - 1], charTime, 2e-6) << "the caller's character " << i;
    for (std::size_t i = 4; i < tx.size(); ++i)  // the reply, after the echoes
        EXPECT_NEAR(tx[i] - tx[i - 1], charTime, 2e-6) << "the far end's character " << i;
}

TEST(SimLine, ConnectNamesTheConfiguredRate) {
    std::string error;
    auto line = OpenSimLine("dialtime=0.1", &error);
    ASSERT_TRUE(line) << error;
    LineSettings fast;
    fast.rate = 9600;
    line->Configure(fast);
    Send(*line, "ATDT1\r");
    std::string text = Text(ReadUntil(*line, [](const std::vector<RxChar>& got) {
        const std::string t = Text(got);
        const std::size_t connect = t.find("CONNECT");
        return connect != std::string::npos && t.find("\r\n", connect) != std::string::npos;
    }));
    EXPECT_EQ(text.rfind("ATDT1\r\r\nCONNECT 9600\r\n", 0), 0u) << text;
}

TEST(SimLine, CallWithEchoesReachesTheHashMarkerAndDcdFollowsTheCall) {
    std::string error;
    auto line = OpenSimLine("dialtime=0.2,delay=100", &error);
    ASSERT_TRUE(line) << error;
    std::atomic<int> notified{0};
    line->SetNotify([&] { ++notified; });
    line->SetDtr(true);
    EXPECT_EQ(line->ModemInputs() & kDcd, 0u);
    Send(*line, "ATDT1-303-494-4774\r\n");
    std::string text = ReadThrough(*line, " UTC(NIST) #", true);
    EXPECT_NE(text.find("\r\nCONNECT 1200\r\n"), std::string::npos) << text;
    std::size_t hash = text.find(" UTC(NIST) #");
    ASSERT_NE(hash, std::string::npos) << text;
    double advance = std::stod(text.substr(hash - 5, 5));
    // Half the round trip: the delay plus half the time this test took to echo, which a busy
    // host stretches. A round trip not halved would be 200 ms and more.
    EXPECT_GE(advance, 99.9);
    EXPECT_LT(advance, 190.0);
    EXPECT_NE(line->ModemInputs() & kDcd, 0u);
    EXPECT_GT(notified.load(), 0);
    line->SetDtr(false);
    EXPECT_EQ(line->ModemInputs() & kDcd, 0u);
    ReadFor(*line, 150 * kMs);  // what was on the line: the delay and a character
    EXPECT_EQ(ReadFor(*line, 1200 * kMs), "");
}

TEST(SimLine, FlushDropsWhatIsWaiting) {
    std::string error;
    auto line = OpenSimLine("", &error);
    ASSERT_TRUE(line) << error;
    Send(*line, "ATI\r");
    line->WaitReadable(std::chrono::milliseconds(500));
    while (line->InputCount() < 4) line->WaitReadable(std::chrono::milliseconds(10));
    // The reply goes on arriving: only the characters whose time has come since the flush may
    // be there, none on a host that runs the test without a pause.
    const Nanos flushed = base::MonotonicNow();
    line->FlushInput();
    const std::size_t after = line->InputCount();
    EXPECT_LE(after,
              static_cast<std::size_t>((base::MonotonicNow() - flushed) / kCharTime1200) + 1);
    // Two and a half seconds of characters: a busy host may let some leave before the count,
    // not all of them.
    std::string commands;
    for (int i = 0; i < 100; ++i) commands += "AT\r";
    Send(*line, commands);
    const std::size_t waiting = line->OutputCount();
    EXPECT_LE(waiting, commands.size());
    EXPECT_GT(waiting, 1u);
    line->FlushOutput();
    EXPECT_LE(line->OutputCount(), 1u) << "only the character on the wire remains";
}

// Noise flips one bit of a service byte: with parity on, the caller sees a parity error on
// exactly those bytes, and the modem's own replies stay clean.
TEST(SimLine, NoiseIsAParityErrorWhenTheCallerChecksParity) {
    for (char parity : {'E', 'N'}) {
        std::string error;
        auto line = OpenSimLine("noise=1,dialtime=0.1", &error);
        ASSERT_TRUE(line) << error;
        LineSettings settings = line->Settings();
        settings.parity = parity;
        line->Configure(settings);
        Send(*line, "ATDT1\r");
        int clean = 0, flagged = 0;
        auto count = [&](const std::vector<RxChar>& got) {
            clean = flagged = 0;
            for (const RxChar& c : got) (c.error == kRxParity ? flagged : clean)++;
        };
        // Twenty of the header's characters after the echo and CONNECT's 22.
        count(ReadUntil(*line, [&](const std::vector<RxChar>& got) {
            count(got);
            return clean + flagged >= 42;
        }));
        EXPECT_GT(clean, 10) << parity;  // the echo and CONNECT
        if (parity == 'E') {
            EXPECT_GT(flagged, 10) << "the header, corrupted";
        } else {
            EXPECT_EQ(flagged, 0);
        }
    }
}

}  // namespace
}  // namespace host
