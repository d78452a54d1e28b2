/*
 * Checks that Qt argument lists become arrays of UTF-8 C strings, that a copy owns its own text,
 * and that the program's arguments match those Qt reports. A last test pins the texts of a default
 * version object.
 */
#include "support/CommandLineArguments.h"
#include "support/OstrelVersion.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvane;

TEST(CommandLineArguments, QtArgumentsBecomeUtf8Arrays)
{
    const QStringList list{"a.exe", "-x", QString::fromUtf8("Grüße 測試")};
    const qt4CommandLineArguments arguments(list);
    ASSERT_EQ(3u, arguments.Count());
    EXPECT_STREQ("a.exe", arguments.Argument(0));
    EXPECT_STREQ("-x", arguments.Argument(1));
    EXPECT_STREQ("Grüße 測試", arguments.Argument(2));
    EXPECT_STREQ("-x", arguments.Arguments()[1]);
}

TEST(CommandLineArguments, ACopyEndsEachArgumentAtItsFirstNul)
{
    // The string is built in pieces so that the NUL lands in the middle of it.
    QString withNul = QString::fromLatin1("ab");
    withNul.append(QChar(0));
    withNul.append(QString::fromLatin1("cd"));
    const qt4CommandLineArguments qt(QStringList{withNul});
    // Six bytes cover ab, the inner NUL, cd and the terminator. The copy below stops at the first
    // NUL, so cd is lost there.
    EXPECT_EQ(0, std::memcmp("ab\0cd", qt.Argument(0), 6)); // all bytes kept
    const CommandLineArguments copy(qt);
    EXPECT_STREQ("ab", copy.Argument(0));
    EXPECT_NE(qt.Argument(0), copy.Argument(0));
}

TEST(CommandLineArguments, ProgramArgumentsAreThoseOfTheRunningApplication)
{
    const CommandLineArguments arguments = ProgramArguments();
    // This needs a live QCoreApplication; without one Qt returns an empty list and front() below
    // has nothing to read.
    const QStringList qt = QCoreApplication::arguments();
    ASSERT_EQ(static_cast<std::size_t>(qt.size()), arguments.Count());
    EXPECT_EQ(qt.front().toStdString(), arguments.Argument(0));
}

TEST(OstrelVersion, LibraryVersionAndEmptyKernelTexts)
{
    const OstrelVersion version;
    EXPECT_EQ("4.3.0", version.Version());
    EXPECT_EQ("", version.FirstText());
    EXPECT_EQ("", version.SecondText());
    EXPECT_EQ("", version.ThirdText());
}
