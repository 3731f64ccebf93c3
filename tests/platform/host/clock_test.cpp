#include "platform/host/clock/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/clocks.h"
#include "platform/host/clock/clock_file.h"
#include "tests/common/setting.h"
#include "tests/platform/host/temp_dir.h"

namespace host {
namespace {

constexpr Nanos kS = 1000000000;

Nanos ParseOr0(const char* text) {
    Nanos value = 0;
    return ParseSeconds(text, &value) ? value : 0;
}

// Points TELETICK_CLOCK at a file for one test and back at nothing after it.
class FileClock : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("clock");
        teletick_test::SetSetting("TELETICK_CLOCK", path_.c_str());
    }
    void TearDown() override {
        teletick_test::SetSetting("TELETICK_CLOCK", "");
        ForgetClockFileReading();  // and the host's own clock again, whatever a test set
    }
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
    Nanos before = base::WallNow();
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
        Nanos off = SystemClock::Get().Now() - base::WallNow();
        EXPECT_NEAR(static_cast<double>(off), static_cast<double>(c.offset), 0.5e9) << c.text;
        EXPECT_EQ(ReadClockOffset(path_.c_str()), c.offset) << c.text;
    }
}

// The text written over the file's own, which keeps its identity.
void WriteInPlace(const std::string& path, const char* text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(fd);
}

// A new file renamed over the old one, of the same size and with the old one's times.
void ReplaceKeepingTimes(const std::string& path, const char* text) {
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    const std::string temp = path + ".new";
    WriteInPlace(temp, text);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
    ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
}

// A reading is given again while the file is as it was read (its identity, size and times);
// every change to it, in place or by a new file of the same size and times, is read at once.
// The host's clock is put ahead for the readings, so that the file counts as long settled.
TEST_F(FileClock, AReadingIsGivenAgainOnlyWhileTheFileIsAsItWas) {
    ForgetClockFileReading(+[] { return base::WallNow() + 60 * kS; });
    WriteInPlace(path_, "1.5\n");
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 1500000000);
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 1500000000);
    WriteInPlace(path_, "2.5\n");
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 2500000000) << "in place, the same size";
    ReplaceKeepingTimes(path_, "3.5\n");
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 3500000000) << "a new file with the old times";
    WriteInPlace(path_, "-4.25\n");
    EXPECT_EQ(ReadClockOffset(path_.c_str()), -4250000000) << "in place, another size";
    ASSERT_EQ(unlink(path_.c_str()), 0);
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 0) << "gone";
    WriteInPlace(path_, "1.5\n");
    EXPECT_EQ(ReadClockOffset(path_.c_str()), 1500000000);
}

// A file changed just now is read whole each time, on the host's own clock.
TEST_F(FileClock, AFileChangedJustNowIsReadEachTime) {
    ForgetClockFileReading();
    for (const char* text : {"1.5\n", "2.5\n", "3.5\n"}) {
        WriteInPlace(path_, text);
        EXPECT_EQ(ReadClockOffset(path_.c_str()), ParseOr0(text)) << text;
    }
}

// The file's modification time is the host's instant the offset was taken against, so that a
// reader gets the value set exactly, however late the host let the write come.
TEST_F(FileClock, ASettingKeepsItsInstantAsTheFilesTime) {
    const Nanos target = base::WallNow() + 1000 * kS + 250 * 1000000;
    std::string why;
    ASSERT_TRUE(SystemClock::Get().Set(target, &why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    const Nanos at = static_cast<Nanos>(st.st_mtim.tv_sec) * kS + st.st_mtim.tv_nsec;
    EXPECT_EQ(at + ReadClockOffset(path_.c_str()), target);
}

TEST_F(FileClock, SettingWritesTheNewOffsetWithNineDecimals) {
    Nanos target = base::WallNow() - 7200 * kS + 123456;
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
    teletick_test::SetSetting("TELETICK_CLOCK", bad.c_str());
    std::string why;
    EXPECT_FALSE(SystemClock::Get().Set(base::WallNow(), &why));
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
    // The last two do not fit in 64 bits of nanoseconds (they wrapped before).
    for (const char* bad : {"", "-", ".", "1.2.3", "12abc", "1e5", "9223372037", "-9223372036.9"})
        EXPECT_FALSE(ParseSeconds(bad, &v)) << bad;
    ASSERT_TRUE(ParseSeconds("9223372035.999999999", &v));
    EXPECT_EQ(v, 9223372035999999999);
}

// An offset the clock cannot hold (host time plus offset past 64 bits of nanoseconds) is a
// failed reading, never a wrapped one; a large offset within them still reads.
TEST_F(FileClock, AnOffsetPastTheClocksYearsIsAFailedReading) {
    std::string why;
    Nanos now = 0;
    std::ofstream(path_) << "9000000000";
    EXPECT_FALSE(SystemClock::Get().Read(&now, &why));
    EXPECT_EQ(why, "cannot read clock file " + path_ +
                       ": its offset puts the clock beyond the years it can hold");
    Nanos before = base::WallNow();
    Nanos fallen = SystemClock::Get().Now();  // the host's time
    EXPECT_GE(fallen, before);
    EXPECT_LE(fallen, base::WallNow());
    std::ofstream(path_) << "4000000000";
    EXPECT_TRUE(SystemClock::Get().Read(&now, &why)) << why;
    EXPECT_GT(now, base::WallNow());
    EXPECT_FALSE(SystemClock::Get().Set(INT64_MIN + 1, &why));
}

// A pipe where the clock file should be is refused at once rather than waited on.
TEST_F(FileClock, APipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    std::string why;
    Nanos now = 0;
    EXPECT_FALSE(SystemClock::Get().Read(&now, &why));
    EXPECT_EQ(why, "cannot read clock file " + path_ + ": a pipe, not a regular file");
}

// A clock file that is a link (through a second link, relative) is written through it: the
// file at its end gets the setting, the links stay links.
TEST_F(FileClock, ASettingGoesThroughSymbolicLinks) {
    std::filesystem::create_directory(dir_.File("real"));
    std::string target = dir_.File("real/clock");
    std::ofstream(target) << "0\n";
    ASSERT_EQ(symlink("real/clock", dir_.File("middle").c_str()), 0);
    ASSERT_EQ(symlink("middle", path_.c_str()), 0);
    std::string why;
    ASSERT_TRUE(SystemClock::Get().Set(base::WallNow() + 3600 * kS, &why)) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("middle")));
    EXPECT_NEAR(static_cast<double>(ReadClockOffset(target.c_str())), 3600.0 * kS, 0.5e9);
    // A link to a file not yet there makes that file.
    std::string dangling = dir_.File("dangling");
    ASSERT_EQ(symlink("real/later", dangling.c_str()), 0);
    teletick_test::SetSetting("TELETICK_CLOCK", dangling.c_str());
    ASSERT_TRUE(SystemClock::Get().Set(base::WallNow() - 60 * kS, &why)) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_NEAR(static_cast<double>(ReadClockOffset(dir_.File("real/later").c_str())), -60.0 * kS,
                0.5e9);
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
