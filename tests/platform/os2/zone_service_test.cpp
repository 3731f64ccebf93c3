// The OS/2 stand-in's block of the zone its clock keeps, beside the time daemon's.
#include <gtest/gtest.h>

#include "interfaces/os2.h"
#include "platform/host/process/host_zone.h"

namespace {

TEST(ZoneServiceTest, TheBlockTellsTheHostsZone) {
    host::HostZone::Use(host::HostZone::Load("Pacific/Chatham"));
    PVOID block = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&block, "\\sharemem\\teletick\\zone", PAG_READ), NO_ERROR);
    const ZONETABLE* table = static_cast<const ZONETABLE*>(block);
    EXPECT_EQ(table->cb, sizeof(ZONETABLE));
    EXPECT_STREQ(table->name, "TZ=Pacific/Chatham");
    EXPECT_STREQ(table->tz, "Pacific/Chatham");
    ASSERT_GT(table->count, 1u);
    EXPECT_EQ(table->spans[0].from, 0u);
    EXPECT_EQ(DosFreeMem(block), NO_ERROR);
    // Filled afresh on each look.
    host::HostZone::Use(host::HostZone::Load("UTC"));
    ASSERT_EQ(DosGetNamedSharedMem(&block, kZoneServiceName, PAG_READ), NO_ERROR);
    EXPECT_STREQ(static_cast<const ZONETABLE*>(block)->name, "TZ=UTC");
    EXPECT_EQ(static_cast<const ZONETABLE*>(block)->count, 1u);
    // The clock's service block stands beside it, a block of its own.
    PVOID clock = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&clock, kClockServiceName, PAG_READ), NO_ERROR);
    EXPECT_NE(clock, block);
    EXPECT_EQ(DosFreeMem(clock), NO_ERROR);
    EXPECT_EQ(DosFreeMem(block), NO_ERROR);
}

}  // namespace
