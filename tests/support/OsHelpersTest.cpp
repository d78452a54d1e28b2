/*
 * Checks delay helpers, the path of the running program and a log that collects time stamps in
 * memory until Save writes them to a file. The log tests capture standard output around Save and
 * Report, compare the printed text and then read the file back. A successful save empties the log,
 * a failed one keeps the samples for a later try, and a disabled log neither records nor writes.
 */
#include "support/OsHelpers.h"
#include "support/TimeStampLog.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <unistd.h>

using namespace Corvane;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    // Stream buffer iterators keep spaces and line ends. A file that cannot be opened gives an
    // empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The process id keeps test runs that overlap apart: in /tmp, process 4711 gets
// /tmp/timestamps.4711.
std::string TempName(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "." + std::to_string(::getpid())))
        .string();
}

} // namespace

TEST(OsHelpers, DelaysAndSleepsLastAtLeastTheirTime)
{
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    DelayMicroseconds(0);
    // A negative time must return at once; taken as unsigned it would become a very long delay.
    DelayMicroseconds(-5);
    DelayMicroseconds(200);
    // Only the lower bound is checked, since the scheduler may stretch a delay by an unknown
    // amount.
    EXPECT_GE(clock::now() - start, std::chrono::microseconds(200));
    start = clock::now();
    SleepMs(2);
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(2));
    SleepMs(0);
}

TEST(OsHelpers, ApplicationPathIsTheRunningProgram)
{
    const FilePath path = ApplicationPath();
    // Both sides are made canonical because the first argument may be relative or lead through a
    // symbolic link.
    EXPECT_EQ(std::filesystem::canonical(QCoreApplication::arguments().front().toStdString()),
              std::filesystem::canonical(path.ToString()));
    EXPECT_EQ('/', path.ToString().front()) << "absolute, however the program was started";
    // Tied to the name of the test executable, so renaming that build target needs a change here.
    EXPECT_EQ("support_tests", path.FileName());
    FilePath folder = path;
    const std::string text = folder.MakeParent();
    EXPECT_EQ('/', text.back());
}

TEST(TimeStampLog, LimitSaveAndReport)
{
    const std::string name = TempName("timestamps");
    TimeStampLog log(true, name, 2);
    log.RecordNow();
    log.Start();
    // Elapsed samples count toward the same limit of 2 as those from RecordNow.
    log.RecordElapsed();
    log.RecordNow(); // above the limit: dropped
    EXPECT_EQ(2u, log.Count());

    testing::internal::CaptureStdout();
    log.Save();
    log.Report();
    EXPECT_EQ("saving 2 entries into file: " + name +
                  "\nTime stamp: Enable\nLog file name: " + name + "\n",
              testing::internal::GetCapturedStdout());
    // regex_match must cover the whole file: exactly two lines, each with six decimals, such as
    // 12.000345.
    EXPECT_TRUE(std::regex_match(ReadFile(name), std::regex("(\\d+\\.\\d{6}\\n){2}")));
    EXPECT_EQ(0u, log.Count());

    log.RecordNow(); // the limit applies anew after a save
    log.RecordNow();
    EXPECT_EQ(2u, log.Count());
    std::remove(name.c_str());
}

TEST(TimeStampLog, EmptySaveWritesAnEmptyFile)
{
    const std::string name = TempName("timestamps-empty");
    TimeStampLog log(true, name, 10);
    testing::internal::CaptureStdout();
    log.Save();
    EXPECT_EQ("saving 0 entries into file: " + name + "\n", testing::internal::GetCapturedStdout());
    // Checked separately because ReadFile also returns an empty string for a missing file.
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ("", ReadFile(name));
    std::remove(name.c_str());
}

TEST(TimeStampLog, UnopenableFileIsReportedAndKeepsTheSamples)
{
    // The folder is named but not created yet, which makes opening the file fail.
    const std::string folder = TempName("timestamps-missing-folder");
    TimeStampLog log(true, folder + "/log.txt", 10);
    log.RecordNow();
    log.RecordNow();
    TestSupport::TraceCapture trace(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.Save());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("cannot open"));
    ASSERT_EQ(1u, trace.Bodies().size());
    EXPECT_NE(std::string::npos, trace.Bodies()[0].find("2 entries kept"));
    // The failed save must not clear the log, as the second save below writes these same two
    // samples.
    EXPECT_EQ(2u, log.Count());

    // Once the folder exists the kept samples are written.
    std::filesystem::create_directory(folder);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(log.Save());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        std::regex_match(ReadFile(folder + "/log.txt"), std::regex("(\\d+\\.\\d{6}\\n){2}")));
    std::filesystem::remove_all(folder);
}

TEST(TimeStampLog, SettingsFormNameIsOpenedInNativeForm)
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment folder("LUMO_TEST_STAMPS", scratch.Path());
    // The name holds a %NAME% variable and a backslash. Save has to expand the first and turn the
    // second into a slash to reach stamps.txt in the scratch folder.
    TimeStampLog log(true, "%LUMO_TEST_STAMPS%\\stamps.txt", 10);
    log.RecordNow();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(log.Save());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(ReadFile(scratch / "stamps.txt"), std::regex("\\d+\\.\\d{6}\\n")));
}

TEST(TimeStampLog, DisabledLogRecordsNothingAndTouchesNoFile)
{
    const std::string name = TempName("timestamps-disabled");
    TimeStampLog log(false, name, 10);
    log.Start();
    log.RecordNow();
    log.RecordElapsed();
    EXPECT_EQ(0u, log.Count());
    testing::internal::CaptureStdout();
    log.Save();
    log.Report();
    // Save prints nothing when disabled, and Report leaves out the file name line.
    EXPECT_EQ("Time stamp: Disable\n", testing::internal::GetCapturedStdout());
    EXPECT_FALSE(std::filesystem::exists(name));
}
