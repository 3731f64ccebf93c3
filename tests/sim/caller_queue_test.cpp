#include "sim/caller_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "tests/common/pty.h"

namespace {

// Bytes waiting at the device, seen from a caller that has just opened it.
int Waiting(const std::string& device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int n = -1;
    if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
    close(fd);
    return n;
}

// The far end writes after its caller has gone (it had not seen the hang-up yet): the next
// caller finds those bytes unless they are dropped.
TEST(CallerQueue, WhatNoCallerReadIsDroppedForTheNext) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const std::string& device = pty.slavePath();
    ASSERT_EQ(Waiting(device), 0);  // a caller came and went
    pty.Write("\r\nOK\r\n");
    // The kernel hands the bytes to the device's queue in its own time.
    int waiting = 0;
    for (int look = 0; look < 30000 && (waiting = Waiting(device)) < 6; ++look) usleep(1000);
    ASSERT_EQ(waiting, 6) << "kept for the next caller";
    EXPECT_TRUE(sim::DropUnread(device));
    EXPECT_EQ(Waiting(device), 0);
    EXPECT_FALSE(sim::DropUnread("/nonexistent/device"));
}

}  // namespace
