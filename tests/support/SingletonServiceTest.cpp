/*
 * Checks that objects deriving from SingletonService register themselves on creation and are
 * deleted newest first, by an explicit DeleteAll or at process exit. The tests create them with
 * new and leave the deletion to the registry. Destructors leave one letter each, so the order of
 * the letters is the order of deletion.
 */
#include "support/SingletonService.h"
#include "platform/Os.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using Tether::SingletonService;

namespace {

std::string g_deleted;

struct Named : SingletonService
{
    explicit Named(char name) : name(name) {}
    ~Named() override { g_deleted += name; }
    char name;
};

TEST(SingletonService, MainThreadIsTheStartUpThreadOnEveryThread)
{
    // The test main runs on the start-up thread.
    const auto startUp = Platform::CurrentThreadId();
    EXPECT_EQ(startUp, SingletonService::MainThreadId());
    std::uint32_t seen = 0;
    std::thread([&] { seen = SingletonService::MainThreadId(); }).join();
    EXPECT_EQ(startUp, seen);
}

TEST(SingletonService, DeleteAllDeletesNewestFirstAndFreesTheRegistry)
{
    EXPECT_TRUE(SingletonService::RegistryExists()) << "created during static initialisation";
    g_deleted.clear();
    new Named('A');
    new Named('B');
    new Named('C');
    SingletonService::DeleteAll();
    EXPECT_EQ("CBA", g_deleted);
    EXPECT_FALSE(SingletonService::RegistryExists());
    SingletonService::DeleteAll(); // nothing left to do

    // A later singleton creates a new registry.
    new Named('D');
    EXPECT_TRUE(SingletonService::RegistryExists());
    EXPECT_EQ(Platform::CurrentThreadId(), SingletonService::MainThreadId());
    SingletonService::DeleteAll();
    // The string was not cleared after the first round, so this also shows that A to C were not
    // deleted twice.
    EXPECT_EQ("CBAD", g_deleted);
}

struct Loud : SingletonService
{
    explicit Loud(char name) : name(name) {}
    // A death test matches what the child process writes to stderr; a string in the child's memory
    // would be lost with it.
    ~Loud() override { std::fputc(name, stderr); }
    char name;
};

TEST(SingletonServiceDeathTest, ProcessExitDeletesEveryRegisteredSingleton)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            new Loud('a');
            new Loud('b');
            new Loud('c');
            std::exit(0);
        },
        testing::ExitedWithCode(0), "cba");
}

} // namespace
