#include "platform/host/lines/sim_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/host/clock/clock.h"

namespace host {
namespace {

constexpr Nanos kMs = 1000000;

// Reads what arrives within `span`, echoing each '*' when `echo`.
std::string ReadFor(SerialLine& line, Nanos span, bool echo = false,
                    std::vector<Nanos>* times = nullptr) {
    std::string text;
    Nanos end = HostNow() + span;
    for (Nanos now = HostNow(); now < end; now = HostNow()) {
        if (!line.WaitReadable(std::chrono::microseconds((end - now) / 1000 + 1))) continue;
        RxChar c[64];
        std::size_t n = line.Read(c, 64);
        Nanos at = HostNow();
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

void Send(SerialLine& line, const std::string& text) {
    line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(SimLine, BadOptionsAreRefused) {
    std::string error;
    EXPECT_EQ(SimLine::Open("foo=1", &error), nullptr);
    EXPECT_EQ(error,
              "unknown sim option 'foo'"
              " (offset, delay, echoes, dst, leap, dut1, answer, hangup, noise, seed,"
              " dialtime, trace, script, busyto)");
    EXPECT_EQ(OpenSimLine("trace=/nonexistent/dir/trace", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open sim trace '/nonexistent/dir/trace'", 0), 0u) << error;
}

TEST(SimLine, CommandsTakeTheirCharacterTimes) {
    std::string error;
    auto line = OpenSimLine("", &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Settings().rate, 1200);
    Nanos start = HostNow();
    Send(*line, "AT\r");
    EXPECT_EQ(line->OutputCount(), 3u);
    std::string text = ReadFor(*line, 250 * kMs);
    EXPECT_EQ(text, "AT\r\r\nOK\r\n");
    EXPECT_EQ(line->OutputCount(), 0u);
    EXPECT_EQ(line->InputCount(), 0u);
    // 3 characters out, 9 back at 1200 bit/s 8N1: 100 ms at least.
    EXPECT_GE(HostNow() - start, 100 * kMs);
}

TEST(SimLine, FasterRateShortensCharacters) {
    std::string error;
    auto line = OpenSimLine("", &error);
    ASSERT_TRUE(line) << error;
    LineSettings fast;
    fast.rate = 9600;
    line->Configure(fast);
    Send(*line, "AT\r");
    EXPECT_EQ(ReadFor(*line, 60 * kMs), "AT\r\r\nOK\r\n");  // 12.5 ms at 9600
}

TEST(SimLine, ConnectNamesTheConfiguredRate) {
    std::string error;
    auto line = OpenSimLine("dialtime=0.1", &error);
    ASSERT_TRUE(line) << error;
    LineSettings fast;
    fast.rate = 9600;
    line->Configure(fast);
    Send(*line, "ATDT1\r");
    std::string text = ReadFor(*line, 300 * kMs);
    EXPECT_EQ(text.rfind("ATDT1\r\r\nCONNECT 9600\r\n", 0), 0u) << text;
}

TEST(SimLine, CallWithEchoesReachesTheHashMarkerAndDcdFollowsTheCall) {
    std::string error;
    auto line = OpenSimLine("dialtime=0.2,delay=20", &error);
    ASSERT_TRUE(line) << error;
    std::atomic<int> notified{0};
    line->SetNotify([&] { ++notified; });
    line->SetDtr(true);
    EXPECT_EQ(line->ModemInputs() & kDcd, 0u);
    Send(*line, "ATDT1-303-494-4774\r\n");
    std::string text = ReadFor(*line, 6 * 1000 * kMs, true);
    EXPECT_NE(text.find("\r\nCONNECT 1200\r\n"), std::string::npos) << text;
    std::size_t hash = text.find(" UTC(NIST) #");
    ASSERT_NE(hash, std::string::npos) << text;
    double advance = std::stod(text.substr(hash - 5, 5));
    EXPECT_GE(advance, 19.9);  // half the round trip: the delay plus half the echo's latency
    EXPECT_LT(advance, 30.0);
    EXPECT_NE(line->ModemInputs() & kDcd, 0u);
    EXPECT_GT(notified.load(), 0);
    line->SetDtr(false);
    EXPECT_EQ(line->ModemInputs() & kDcd, 0u);
    ReadFor(*line, 20 * kMs);
    EXPECT_EQ(ReadFor(*line, 1200 * kMs), "");
}

TEST(SimLine, FlushDropsWhatIsWaiting) {
    std::string error;
    auto line = OpenSimLine("", &error);
    ASSERT_TRUE(line) << error;
    Send(*line, "ATI\r");
    line->WaitReadable(std::chrono::milliseconds(500));
    while (line->InputCount() < 4) line->WaitReadable(std::chrono::milliseconds(10));
    line->FlushInput();
    EXPECT_EQ(line->InputCount(), 0u);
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
        Nanos end = HostNow() + 900 * kMs;
        while (HostNow() < end) {
            if (!line->WaitReadable(std::chrono::milliseconds(20))) continue;
            RxChar c[64];
            std::size_t n = line->Read(c, 64);
            for (std::size_t i = 0; i < n; ++i) (c[i].error == kRxParity ? flagged : clean)++;
        }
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
