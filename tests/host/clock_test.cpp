#include "platform/host/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/clock_file.h"
#include "tests/host/temp_dir.h"

namespace host {
namespace {

constexpr Nanos kS = 1000000000;

// Points TELETICK_CLOCK at a file for one test and back at nothing after it.
class FileClock : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("clock");
        setenv("TELETICK_CLOCK", path_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TELETICK_CLOCK"); }
    std::string Contents() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testing::TempDir dir_;
    std::string path_;
};

TEST_F(FileClock, MissingFileMeansTheHostsTime) {
    Nanos before = HostNow();
    Nanos now = SystemClock::Get().Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, kS);
}

TEST_F(FileClock, OffsetInTheFileIsAddedToTheHostsTime) {
    struct Case {
        const char* text;
        Nanos offset;
    } cases[] = {{"3600\n", 3600 * kS},
                 {"-1.5", -1500000000},
                 {"+0.000250000", 250000},
                 {" 86400.123456789 \n", 86400 * kS + 123456789},
                 {"garbage", 0}};
    for (const Case& c : cases) {
        std::ofstream(path_) << c.text;
        Nanos off = SystemClock::Get().Now() - HostNow();
        EXPECT_NEAR(static_cast<double>(off), static_cast<double>(c.offset), 0.5e9) << c.text;
        EXPECT_EQ(ReadClockOffset(path_.c_str()), c.offset) << c.text;
    }
}

TEST_F(FileClock, SettingWritesTheNewOffsetWithNineDecimals) {
    Nanos target = HostNow() - 7200 * kS + 123456;
    std::string why;
    ASSERT_TRUE(SystemClock::Get().Set(target, &why)) << why;
    Nanos now = SystemClock::Get().Now();
    EXPECT_GE(now, target);
    EXPECT_LT(now - target, kS);
    std::string text = Contents();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '-');
    EXPECT_EQ(text.find('.') + 10 + 1, text.size()) << text;  // nine decimals, then a newline
    // Only the clock file is left: the temporary one was renamed over it.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(FileClock, UnwritableFileRefusesTheSetting) {
    std::string bad = dir_.File("missing") + "/clock";
    setenv("TELETICK_CLOCK", bad.c_str(), 1);
    std::string why;
    EXPECT_FALSE(SystemClock::Get().Set(HostNow(), &why));
    EXPECT_NE(why.find(bad), std::string::npos) << why;
}

TEST(ClockFile, SecondsRoundTrip) {
    struct Case {
        Nanos value;
        const char* text;
    } cases[] = {{0, "0.000000000"},
                 {-1, "-0.000000001"},
                 {1500000000, "1.500000000"},
                 {-86400 * kS, "-86400.000000000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSeconds(c.value), c.text);
        Nanos back = 7;
        ASSERT_TRUE(ParseSeconds(c.text, &back));
        EXPECT_EQ(back, c.value);
    }
    Nanos v = 0;
    for (const char* bad : {"", "-", ".", "1.2.3", "12abc", "1e5"})
        EXPECT_FALSE(ParseSeconds(bad, &v)) << bad;
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A file clock that is there but cannot be read is a failed reading, not the host's time.
TEST_F(FileClock, AnUnreadableClockIsAFailedReading) {
    std::string why;
    Nanos now = 0;
    EXPECT_TRUE(SystemClock::Get().Read(&now, &why)) << why;  // no file: the host's time
    std::ofstream(path_) << "garbage";
    EXPECT_FALSE(SystemClock::Get().Read(&now, &why));
    EXPECT_EQ(why, "cannot read clock file " + path_ + ": it holds no number of seconds");
    std::remove(path_.c_str());
    ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    EXPECT_FALSE(SystemClock::Get().Read(&now, &why));
    EXPECT_EQ(why, "cannot read clock file " + path_ + ": Is a directory");
    rmdir(path_.c_str());
}

// A reader in another process, polling while the clock is set again and again, sees the old
// offset or the new one, never an empty or half-written file.
TEST_F(FileClock, AReaderOnlySeesWholeSettings) {
    const Nanos kOne = -7200 * kS - 123456789, kTwo = 86400 * kS + 987654321;
    ASSERT_TRUE(WriteClockOffset(path_.c_str(), kOne, nullptr));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(ready[0]);
        if (write(ready[1], "r", 1) != 1) _exit(3);
        for (int i = 0; i < 20000; ++i) {
            Nanos offset = 0;
            if (!ReadClockOffset(path_.c_str(), &offset, nullptr)) _exit(1);
            if (offset != kOne && offset != kTwo) _exit(2);
        }
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    int status = 0;
    for (int i = 0; waitpid(reader, &status, WNOHANG) == 0; ++i) {
        std::string why;
        ASSERT_TRUE(WriteClockOffset(path_.c_str(), i % 2 ? kOne : kTwo, &why)) << why;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a failed reading, 2: a wrong offset";
}

}  // namespace
}  // namespace host
