#include "platform/host/lines/device_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/settings/host_settings.h"
#include "tests/common/setting.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

// A pseudo-terminal pair: the test holds the master, the line under test opens the slave.
// termios calls on the master act on the slave's settings.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = ptsname(master_);
        }
    }
    ~Pty() { CloseMaster(); }
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    termios Settings() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    // What the line sent, read until `want` bytes have come or a long deadline has passed.
    std::string ReadMaster(std::size_t want) {
        std::string text;
        pollfd p{master_, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (text.size() < want && std::chrono::steady_clock::now() < end) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[64];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

std::string ReadLine(SerialLine& line, std::size_t want) {
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && text.size() < want) {
        if (!line.WaitReadable(std::chrono::milliseconds(20))) continue;
        RxChar c[16];
        std::size_t n = line.Read(c, 16);
        for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(c[k].value));
    }
    return text;
}

TEST(DeviceLine, RawModeWhileOpenSettingsBackOnClose) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    termios before = pty.Settings();
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    {
        std::string error;
        auto line = DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(line) << error;
        termios raw = pty.Settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(raw.c_cflag & PARENB, 0u);
        EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B1200));
        LineSettings s;
        s.rate = 2400;
        s.dataBits = 7;
        s.parity = 'E';
        s.stopBits = 2;
        line->Configure(s);
        termios configured = pty.Settings();
        EXPECT_EQ(cfgetospeed(&configured), static_cast<speed_t>(B2400));
        EXPECT_NE(configured.c_cflag & CSTOPB, 0u);  // a pseudo-terminal keeps 8 bits, no parity
        EXPECT_EQ(line->Settings().rate, 2400);
    }
    termios after = pty.Settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(DeviceLine, BytesBothWaysAndNoModemLinesOnAPseudoTerminal) {
    Pty pty;
    std::string error;
    auto line = OpenDeviceLine(pty.slave(), host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    int notified = 0;
    std::mutex m;
    line->SetNotify([&] {
        std::lock_guard<std::mutex> lock(m);
        ++notified;
    });
    const char in[] = "AT\r\xff\x01";
    ASSERT_EQ(write(pty.master(), in, 5), 5);
    EXPECT_EQ(ReadLine(*line, 5), std::string(in, 5)) << "0xFF comes through once";
    // The reader thread notifies after the bytes became readable: wait for it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (notified > 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_GT(notified, 0);
    }
    const std::uint8_t out[] = {'O', 'K', '\r', '\n'};
    line->Write(out, 4);
    // Output processing would send the newline as a carriage return and a newline.
    EXPECT_EQ(pty.ReadMaster(4), "OK\r\n") << "no output processing in raw mode";
    EXPECT_EQ(line->ModemInputs(), kDcd | kDsr | kCts);
    line->SetDtr(true);  // tolerated without modem lines
    line->SetRts(false);
    line->SetBreak(true);
    line->SetBreak(false);
    EXPECT_EQ(line->InputCount(), 0u);
}

// A device tells no byte's moment: each comes with its age from the moment the line's reader got
// it, which lies between the write to the other side and the moment it became readable, so the
// age at a read covers at least the wait since then and at most the time since the write.
TEST(DeviceLine, EachByteComesWithItsAgeFromTheReadersStamp) {
    Pty pty;
    std::string error;
    auto line = OpenDeviceLine(pty.slave(), host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    for (const char* burst : {"A", "BC"}) {
        const auto written = std::chrono::steady_clock::now();
        const std::size_t size = std::strlen(burst);
        ASSERT_EQ(write(pty.master(), burst, size), static_cast<ssize_t>(size));
        // Until all of it is readable (one read of the reader's, or more).
        const auto end = written + std::chrono::seconds(30);
        while (line->InputCount() < size && std::chrono::steady_clock::now() < end)
            line->WaitReadable(std::chrono::milliseconds(20));
        const auto readable = std::chrono::steady_clock::now();
        ASSERT_EQ(line->InputCount(), size);
        // A wait that the age must cover; its length matters to no bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        RxChar c[4];
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(line->Read(c, 4), size);
        const auto after = std::chrono::steady_clock::now();
        auto ns = [](auto d) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        };
        for (std::size_t i = 0; i < size; ++i) {
            EXPECT_EQ(c[i].value, static_cast<std::uint8_t>(burst[i]));
            EXPECT_GE(c[i].age, ns(before - readable)) << burst << " byte " << i;
            EXPECT_LE(c[i].age, ns(after - written)) << burst << " byte " << i;
        }
    }
}

// The lock file refuses a second open first; without a lock folder the exclusive open does.
TEST(DeviceLine, HeldExclusively) {
    testing::TempDir dir;
    const std::string testLocks = host::StartSettings()->lockDir;
    for (bool lockFolder : {true, false}) {
        std::string lockDir = lockFolder ? dir.Path().string() : dir.File("missing");
        ASSERT_TRUE(teletick_test::SetSetting("TELETICK_LOCKDIR", lockDir.c_str()));
        Pty pty;
        std::string error;
        auto first = DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error);
        ASSERT_TRUE(first) << error;
        errno = 0;
        EXPECT_EQ(DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error), nullptr);
        EXPECT_EQ(errno, EBUSY);
        std::string lock = lockDir + "/" + LockFileName(pty.slave());
        EXPECT_EQ(error, lockFolder ? pty.slave() + " is in use: the lock " + lock +
                                          " is held by process " + std::to_string(getpid())
                                    : pty.slave() + " is in use");
        first.reset();
        EXPECT_TRUE(DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error)) << error;
    }
    teletick_test::SetSetting("TELETICK_LOCKDIR", testLocks.c_str());
}

// A holder that takes no lock file (the lock is free, the device is not): refused all the same,
// as a line in use, and the lock taken for the attempt is gone again.
TEST(DeviceLine, AHolderWithoutALockFileIsRefusedAsInUse) {
    Pty pty;
    int other = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::string error;
    errno = 0;
    EXPECT_EQ(DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error), nullptr);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(error, pty.slave() + " is in use");
    EXPECT_FALSE(std::ifstream(std::string(std::getenv("TELETICK_LOCKDIR")) + "/" +
                               LockFileName(pty.slave()))
                     .good());
    close(other);
}

// A device whose query of the modem inputs fails is gone: a pseudo-terminal whose master has
// closed is hung up, and the kernel answers the query with EIO where a live one answers that it
// has no modem lines (ENOTTY), as a USB adapter unplugged mid-call answers. It reads as every
// input off, as a dropped serial server does, so that the call sees its line lost; before, a
// failed query read as a line without modem lines, never gone.
TEST(DeviceLine, AFailedQueryOfTheModemInputsIsAGoneLine) {
    Pty pty;
    std::string error;
    auto line = DeviceLine::Open(pty.slave(), host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->ModemInputs(), kDcd | kDsr | kCts);
    EXPECT_FALSE(line->Gone());
    pty.CloseMaster();
    EXPECT_EQ(line->ModemInputs(), 0u);
    EXPECT_TRUE(line->Gone());
    line.reset();  // and it closes, with nothing to put back
}

// The lost-bytes warning names the device as its setting gave it, its control bytes as
// escapes: a path is the user's, and the warning must neither split nor reach the terminal.
TEST(DeviceLine, TheLostBytesWarningShowsThePathEscaped) {
    Pty pty;
    testing::TempDir dir;
    const std::string link = dir.File("tty\x1b[31m\n");
    ASSERT_EQ(symlink(pty.slave().c_str(), link.c_str()), 0);
    std::string error;
    auto line = DeviceLine::Open(link, host::StartSettings()->lockDir, &error);
    ASSERT_TRUE(line) << error;
    // More than the line's queue holds, none of it read.
    const std::string chunk(4096, 'x');
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line->InputLost() == 0 && std::chrono::steady_clock::now() < end) {
        pollfd p{pty.master(), POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = write(pty.master(), chunk.data(), chunk.size());
        (void)n;
    }
    ASSERT_GT(line->InputLost(), 0u);
    ::testing::internal::CaptureStderr();
    line.reset();
    std::string warning = ::testing::internal::GetCapturedStderr();
    const std::string shown = dir.File("tty\\e[31m\\n");
    EXPECT_EQ(warning.rfind("warning: " + shown + ": ", 0), 0u) << warning;
    EXPECT_EQ(warning.find('\x1b'), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), warning.size() - 1) << warning;
}

TEST(DeviceLine, PathsThatAreNoSerialDevice) {
    testing::TempDir dir;
    std::string file = dir.File("plain");
    std::ofstream(file) << "x";
    struct Case {
        std::string path, error;
    } cases[] = {
        {"/nonexistent/tty", "cannot open /nonexistent/tty: No such file or directory"},
        {file, file + " is not a serial device"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(DeviceLine::Open(c.path, host::StartSettings()->lockDir, &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace host
