// Characters in time: FIFOs, trigger levels, the character time-out, overrun, frame lengths.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/pc/chips/rig.h"

namespace pc_uart_test {
namespace {

// 14 bytes at once with trigger level 14: one received-data interrupt once the 14th is in;
// after one byte is read the other 13 are reported by the character time-out.
TEST(UartTiming, TriggerLevelThenCharacterTimeout) {
    Rig rig(pc::kChip16550A);
    const pc::Nanos ct = CharNs(1);
    rig.program(1, 0x03);
    rig.out(kFcr, 0xC1);
    rig.out(kMcr, 0x08);
    rig.out(kIer, 0x01);
    const std::string burst = "0123456789ABCD";
    rig.line.Inject(burst);
    rig.step(13 * ct - 1);  // the burst enters one character per character time
    EXPECT_EQ(rig.in(kIir), 0xC1);
    EXPECT_EQ(rig.rises(), 0);
    rig.step(1);
    EXPECT_EQ(rig.in(kIir), 0xC4);
    EXPECT_EQ(rig.rises(), 1);

    EXPECT_EQ(rig.in(kData), '0');
    EXPECT_EQ(rig.in(kIir), 0xC1);
    EXPECT_FALSE(rig.chip.IrqLevel());
    rig.step(4 * ct - 1);
    EXPECT_EQ(rig.in(kIir), 0xC1);
    rig.step(1);
    EXPECT_EQ(rig.in(kIir), 0xCC);
    EXPECT_EQ(rig.rises(), 2);

    std::string rest;
    while (rig.in(kLsr)&0x01) rest += char(rig.in(kData));
    EXPECT_EQ(rest, burst.substr(1));
    EXPECT_EQ(rig.in(kIir), 0xC1);
    EXPECT_EQ(rig.in(kLsr), 0x60);  // no overrun
}

// Reading a byte restarts the time-out: it comes four character times after the last read.
TEST(UartTiming, ReadingRestartsTheTimeout) {
    Rig rig(pc::kChip16550A);
    const pc::Nanos ct = CharNs(1);
    rig.program(1, 0x03);
    rig.out(kFcr, 0x81);  // trigger level 8
    rig.out(kIer, 0x01);
    rig.line.Inject("abc");
    rig.step(2 * ct + 3 * ct);
    EXPECT_EQ(rig.in(kData), 'a');
    rig.step(4 * ct - 1);
    EXPECT_EQ(rig.in(kIir), 0xC1);
    rig.step(1);
    EXPECT_EQ(rig.in(kIir), 0xCC);
    EXPECT_EQ(rig.in(kData), 'b');
    EXPECT_EQ(rig.in(kIir), 0xC1);  // cleared by the read
}

TEST(UartTiming, TriggerLevels) {
    struct Case {
        std::uint8_t fcr;
        int level;
    } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Rig rig(pc::kChip16550A);
        const pc::Nanos ct = CharNs(1);
        rig.program(1, 0x03);
        rig.out(kFcr, c.fcr);
        rig.out(kIer, 0x01);
        rig.line.Inject(std::string(16, 'x'));
        rig.step((c.level - 1) * ct - 1);
        EXPECT_EQ(rig.in(kIir)&0x0F, c.level == 1 ? 0x04 : 0x01);
        rig.step(1);
        EXPECT_EQ(rig.in(kIir)&0x0F, 0x04);
    }
}

// 20 bytes through the transmit FIFO the way the driver sends them: 16 at the transmitter
// interrupt, the other 4 at the next one, which comes when the FIFO has emptied.
TEST(UartTiming, TwentyBytesThroughTheTransmitFifo) {
    Rig rig(pc::kChip16550A);
    const pc::Nanos ct = CharNs(1);
    rig.program(1, 0x03);
    rig.out(kFcr, 0xC1);
    rig.out(kMcr, 0x08);
    rig.out(kIer, 0x02);
    const std::string text = "ATDT1-303-494-4774\r\n";
    ASSERT_EQ(text.size(), 20u);
    EXPECT_EQ(rig.in(kIir), 0xC2);
    for (int i = 0; i < 16; ++i) rig.out(kData, text[i]);
    EXPECT_FALSE(rig.chip.IrqLevel());
    rig.step(15 * ct - 1);
    EXPECT_FALSE(rig.chip.IrqLevel());
    rig.step(1);  // the 16th moves to the shift register: the FIFO is empty
    EXPECT_TRUE(rig.chip.IrqLevel());
    EXPECT_EQ(rig.in(kIir), 0xC2);
    for (int i = 16; i < 20; ++i) rig.out(kData, text[i]);
    rig.step(4 * ct - 1);
    EXPECT_EQ(rig.in(kLsr)&0x60, 0x00);
    rig.step(1);
    EXPECT_EQ(rig.in(kLsr)&0x60, 0x20);  // THRE when the FIFO empties
    rig.step(ct - 1);
    EXPECT_EQ(rig.in(kLsr)&0x60, 0x20);
    rig.step(1);
    EXPECT_EQ(rig.in(kLsr)&0x60, 0x60);  // TEMT one character later
    auto sent = rig.line.sent();
    ASSERT_EQ(sent.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sent[i].value, std::uint8_t(text[i])) << i;
        EXPECT_EQ(sent[i].at, i * ct) << i;  // back to back, each starting as it shifts
    }
    EXPECT_EQ(rig.rises(), 3);
}

// A byte that finds the receiver full is an overrun. Without FIFOs it replaces the unread one
// in the holding register; a full FIFO keeps its 16 and loses the new byte. A 16550's FIFO
// enable does not give it a FIFO.
TEST(UartTiming, OverrunOnAFullReceiver) {
    struct Case {
        const pc::ChipType* type;
        std::uint8_t fcr;
        std::string arriving;
        std::string kept;
    } cases[] = {{&pc::kChip16450, 0x00, "ab", "b"},
                 {&pc::kChip16550A, 0x00, "abc", "c"},
                 {&pc::kChip16550, 0xC1, "ab", "b"},
                 {&pc::kChip16550A, 0xC1, "0123456789abcdefXY", "0123456789abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->name);
        Rig rig(*c.type);
        rig.program(1, 0x03);
        rig.out(kFcr, c.fcr);
        rig.out(kMcr, 0x08);
        rig.out(kIer, 0x04);  // line status interrupt only
        rig.line.Inject(c.arriving);
        rig.step(int(c.arriving.size()) * CharNs(1));
        EXPECT_EQ(rig.in(kIir)&0x0F, 0x06);
        EXPECT_EQ(rig.in(kLsr)&0x03, 0x03);  // OE with DR
        EXPECT_EQ(rig.in(kLsr)&0x02, 0x00);  // OE clears on read
        std::string kept;
        while (rig.in(kLsr)&0x01) kept += char(rig.in(kData));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(rig.line.waiting(), 0u);
    }
}

// Characters the host kept waiting in the line (it held the handler from a full receiver) are
// behind the line's pace once the hold ends: each comes in as soon as the one before is read,
// none lost, until the chip is back on the line's schedule.
TEST(UartTiming, AfterAHoldOfTheHostTheWaitingCharactersCatchUp) {
    Rig rig(pc::kChip16450);
    bool held = true;
    rig.chip.SetHostHold({[&](pc::Nanos) { return held; }, {}, {}});
    rig.program(1, 0x03);
    rig.out(kMcr, 0x08);
    rig.out(kIer, 0x01);
    rig.line.Inject("abcdefgh");
    rig.step(8 * CharNs(1));  // 'a' in, the rest held in the line, all of them due by now
    EXPECT_EQ(rig.line.waiting(), 7u);
    held = false;
    std::string read;
    for (int i = 0; i < 9 && (rig.in(kLsr)&0x01); ++i) {
        read += char(rig.in(kData));
        rig.step(0);
    }
    EXPECT_EQ(read, "abcdefgh");
    EXPECT_EQ(rig.in(kLsr)&0x02, 0) << "no overrun";
    // Back on the line's pace: a burst takes a character time each.
    rig.line.Inject("ij");
    rig.step(0);
    EXPECT_EQ(rig.in(kData), 'i');
    rig.step(0);
    EXPECT_EQ(rig.in(kLsr)&0x01, 0);
    rig.step(CharNs(1));
    EXPECT_EQ(rig.in(kData), 'j');
}

// A character that the host passed on late, where the line knows when its last bit arrived,
// starts the line's pace from then: the one after it is in a character time after that
// arrival, not after the late read.
TEST(UartTiming, ACharacterPassedOnLateKeepsItsArrivalForTheNext) {
    Rig rig(pc::kChip16450);
    const pc::Nanos ct = CharNs(1);
    rig.program(1, 0x03);
    rig.line.InjectAged('a', ct / 4);
    rig.line.Inject("b");
    rig.step(0);
    EXPECT_EQ(rig.in(kData), 'a');
    rig.step(ct - ct / 4 - 1);
    EXPECT_EQ(rig.in(kLsr)&0x01, 0);
    rig.step(1);
    EXPECT_EQ(rig.in(kLsr)&0x01, 1);
    EXPECT_EQ(rig.in(kData), 'b');
}

// A character that follows on but came in before the pace set by the one before (whose arrival
// the line knew only as its late reading) moves the pace to its own arrival: the one after it
// is in a character time after that.
TEST(UartTiming, AFollowingCharacterThatCameBeforeItsPaceMovesThePace) {
    Rig rig(pc::kChip16450);
    const pc::Nanos ct = CharNs(1);
    rig.program(1, 0x03);
    rig.line.Inject("a");
    rig.line.InjectAged('b', ct / 4);
    rig.line.Inject("c");
    rig.step(0);
    EXPECT_EQ(rig.in(kData), 'a');
    rig.step(ct - 1);
    EXPECT_EQ(rig.in(kLsr)&0x01, 0) << "b keeps the receiver's character time";
    rig.step(1);
    EXPECT_EQ(rig.in(kData), 'b');
    rig.step(ct - ct / 4 - 1);
    EXPECT_EQ(rig.in(kLsr)&0x01, 0);
    rig.step(1);
    EXPECT_EQ(rig.in(kLsr)&0x01, 1);
    EXPECT_EQ(rig.in(kData), 'c');
}

// The frame the line control register sets decides how long a character takes.
TEST(UartTiming, CharacterTimeFollowsDivisorAndFrame) {
    struct Case {
        int divisor;
        std::uint8_t lcr;
        int halfBits;
    } cases[] = {{96, 0x03, 20},  // 8N1
                 {12, 0x1A, 20},  // 7E1
                 {1, 0x0F, 24},   // 8O2
                 {3, 0x04, 15},   // 5 bits, one and a half stop bits
                 {0, 0x03, 20}};  // divisor 0 counts as 65536
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        Rig rig(pc::kChip16450);
        rig.program(c.divisor, c.lcr);
        const pc::Nanos t = CharNs(c.divisor ? c.divisor : 65536, c.halfBits);
        rig.out(kData, 'U');
        rig.step(t - 1);
        EXPECT_EQ(rig.in(kLsr)&0x40, 0);
        rig.step(1);
        EXPECT_EQ(rig.in(kLsr)&0x40, 0x40);
    }
}

TEST(UartTiming, FifoResetAndSwitchingEmptyTheFifos) {
    Rig rig(pc::kChip16550A);
    rig.program(1, 0x03);
    rig.out(kFcr, 0x01);
    rig.line.Inject("ab");
    rig.step(CharNs(1));
    EXPECT_EQ(rig.in(kLsr)&0x01, 0x01);
    rig.out(kFcr, 0x03);  // receive FIFO reset
    EXPECT_EQ(rig.in(kLsr)&0x01, 0x00);
    rig.line.Inject("c");
    rig.step(CharNs(1));
    EXPECT_EQ(rig.in(kLsr)&0x01, 0x01);
    rig.out(kFcr, 0x00);  // FIFOs off: both emptied
    EXPECT_EQ(rig.in(kLsr)&0x01, 0x00);
    EXPECT_EQ(rig.in(kIir), 0x01);
}

}  // namespace
}  // namespace pc_uart_test
