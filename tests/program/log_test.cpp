/*
 * Runs Log against real files in a temporary directory and reads them back to see which bytes
 * arrived. Each Log is closed or destroyed before its file is read, so nothing is left in a stream
 * buffer. A Log with no open file must still take calls, Put handing back its argument.
 */
#include "program/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program/test_support.h"

using teletick_test::ReadFile;
using teletick_test::TempDir;

namespace {

TEST(LogTest, BytesGoToTheFileAsReceived) {
    TempDir dir;
    std::string path = dir.File("nist.log");
    {
        Log log;
        log.Open(path.c_str());
        ASSERT_TRUE(log.IsOpen());
        // Put returns all eight values unchanged, but -1 and 256 leave no byte, so six reach the
        // file.
        int values[] = {'A', 0, '\r', '\n', 0xFF, -1, 256, 'z'};
        for (int v : values) EXPECT_EQ(log.Put(v), v);
    }
    // The length keeps the zero byte; without it the expected string would end after the A.
    EXPECT_EQ(ReadFile(path), std::string("A\0\r\n\xFFz", 6));
}

TEST(LogTest, RunsAppendToTheSameFile) {
    TempDir dir;
    std::string path = dir.File("nist.log");
    for (char c : {'1', '2'}) {
        Log log;
        log.Open(path.c_str());
        log.Put(c);
        std::fputs(" lines\n", log.Stream());
    }
    EXPECT_EQ(ReadFile(path), "1 lines\n2 lines\n");
}

TEST(LogTest, AFileThatCannotBeCreatedIsAWarning) {
    TempDir dir;
    // The parent directory does not exist, so opening fails whatever the user's permissions.
    std::string path = dir.File("missing/nist.log");
    Log log;
    testing::internal::CaptureStderr();
    log.Open(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Log::Open failed \n");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Put('x'), 'x');
    EXPECT_FALSE(std::filesystem::exists(path));

    Log empty;
    testing::internal::CaptureStderr();
    empty.Open("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Log::Open failed \n");
}

TEST(LogTest, CloseOfALogNeverOpened) {
    Log log;
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Stream(), nullptr);
    EXPECT_EQ(log.Put('a'), 'a');
}

TEST(LogTest, NothingIsWrittenAfterClose) {
    TempDir dir;
    std::string path = dir.File("nist.log");
    Log log;
    log.Open(path.c_str());
    log.Put('a');
    log.Close();
    log.Put('b');
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(ReadFile(path), "a");
}

}  // namespace
