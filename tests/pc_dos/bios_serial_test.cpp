// The BIOS serial service (no FOSSIL loaded) on COM2, a pseudo-terminal behind the PC's UART.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/pc/dos.h"
#include "tests/common/setting.h"
#include "tests/fossil/pty.h"

namespace {

using namespace std::chrono_literals;

REGS Call(std::uint8_t ah, std::uint8_t al) {
    REGS r{};
    r.h.ah = ah;
    r.h.al = al;
    r.x.dx = 1;  // COM2
    int86(0x14, &r, &r);
    return r;
}

TEST(BiosSerial, SendsReceivesAndIsNoFossil) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // COM2's line is read once per process; no other test here uses it.
    teletick_test::SetSetting("TELETICK_COM2", pty.slavePath().c_str());

    REGS init = Call(0x00, 0xE3);  // 9600 bit/s, no parity, 1 stop bit, 8 data bits
    EXPECT_TRUE(init.h.ah & 0x20) << "transmitter ready";

    REGS sent = Call(0x01, 'B');
    EXPECT_FALSE(sent.h.ah & 0x80);
    EXPECT_EQ(pty.Read(1, 3s), "B");

    pty.Write("r");
    REGS got = Call(0x02, 0);
    EXPECT_FALSE(got.h.ah & 0x80) << "a byte came within the BIOS's second";
    EXPECT_EQ(got.h.al, 'r');

    REGS none = Call(0x02, 0);
    EXPECT_TRUE(none.h.ah & 0x80) << "time-out with nothing to receive";
    EXPECT_FALSE(Call(0x03, 0).h.ah & 0x01);

    REGS fossil{};
    fossil.h.ah = 0x04;
    fossil.x.dx = 1;
    int86(0x14, &fossil, &fossil);
    EXPECT_NE(fossil.x.ax, 0x1954);
}

}  // namespace
