// The stand-in's own service on INT 2Fh: always there, and apart from the clock's functions, the
// zone the clock keeps (AX = D704h, kClockZoneFunction).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "interfaces/dos.h"
#include "platform/host/process/host_zone.h"

namespace {

REGS Multiplex(std::uint8_t function, void* buffer = nullptr, std::uint16_t size = 0) {
    REGS r{};
    SREGS s{};
    segread(&s);
    r.h.ah = kClockMultiplex;
    r.h.al = function;
    FarPtr at = DataAddress(buffer);
    r.x.cx = size;
    r.x.di = FP_OFF(at);
    s.es = FP_SEG(at);
    int86x(0x2F, &r, &r, &s);
    return r;
}

TEST(ZoneServiceTest, IsThereWithoutADaemonAndTellsTheHostsZone) {
    host::HostZone::Use(host::HostZone::Load("Europe/Berlin"));
    REGS there = Multiplex(0x00);
    EXPECT_EQ(there.h.al, 0xFF);
    EXPECT_EQ(there.x.bx, kClockSignature);
    EXPECT_EQ(there.x.cx, 0) << "no time daemon takes lines";
    auto table = std::make_unique<ZONETABLE>();
    REGS told = Multiplex(kClockZoneFunction, table.get(), sizeof(ZONETABLE));
    EXPECT_EQ(told.x.ax, sizeof(ZONETABLE));
    EXPECT_STREQ(table->name, "TZ=Europe/Berlin");
    EXPECT_STREQ(table->tz, "Europe/Berlin");
    ASSERT_GT(table->count, 250);
    EXPECT_EQ(table->spans[0].from, 0u);
    EXPECT_EQ(table->spans[0].offset, 3600);
    EXPECT_STREQ(table->spans[1].abbreviation, "CEST");
}

// A buffer smaller than the table gets what fits, and nothing beyond it is written.
TEST(ZoneServiceTest, FillsNoMoreThanTheBuffer) {
    host::HostZone::Use(host::HostZone::Load("UTC"));
    auto buffer = std::make_unique<char[]>(sizeof(ZONETABLE));
    std::memset(buffer.get(), 'x', sizeof(ZONETABLE));
    REGS told = Multiplex(kClockZoneFunction, buffer.get(), 10);
    EXPECT_EQ(told.x.ax, 10);
    EXPECT_EQ(std::string(buffer.get(), 6), "TZ=UTC");
    EXPECT_EQ(buffer[10], 'x');
}

// The daemon's counts keep their own function: asked with the zone's buffer, they answer in CX
// and DL and leave the buffer alone.
TEST(ZoneServiceTest, TheDaemonsCountsAreAFunctionOfTheirOwn) {
    host::HostZone::Use(host::HostZone::Load("UTC"));
    auto buffer = std::make_unique<char[]>(sizeof(ZONETABLE));
    std::memset(buffer.get(), 'x', sizeof(ZONETABLE));
    REGS counts = Multiplex(kClockSamplesFunction, buffer.get(), sizeof(ZONETABLE));
    EXPECT_EQ(counts.h.al, 0x00);
    EXPECT_EQ(counts.x.cx, 0) << "no daemon, no samples";
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
