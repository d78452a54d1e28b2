/*
 * Checks typed registry access on a store that the fixture moves into a scratch folder, for the
 * user root through XDG_CONFIG_HOME and for the machine root through SetMachineFolder. Building a
 * registry object opens the application key below Software. OpenKey, CloseKey and
 * OpenApplicationKey then move the current key, against which value names and relative paths are
 * resolved. Reads of missing or unsuitable values give the default or leave the output as it was.
 */
#include "support/Registry.h"
#include "tests/common/ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using Corvane::Registry;
using Corvane::StringList;
using Corvane::UserRegistry;

namespace {

class RegistryAccess : public ::testing::Test
{
protected:
    // Declared before config, whose initializer already needs the scratch path.
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};

    RegistryAccess() { Platform::Registry::SetMachineFolder(scratch / "machine"); }
    // The machine folder is set through a static call and outlives the fixture, so it is reset to
    // keep later tests from using this scratch folder.
    ~RegistryAccess() override { Platform::Registry::SetMachineFolder(""); }

    // Ends each entry with a bar, so an empty list gives an empty text while one empty entry gives
    // a single bar.
    static std::string Lines(const StringList& list)
    {
        std::string text;
        for (const auto& line : list)
            text += line + "|";
        return text;
    }
};

} // namespace

TEST_F(RegistryAccess, ApplicationKeyIsCreatedBelowSoftware)
{
    struct Case
    {
        const char* application;
        const char* company;
        const char* path;
    };
    // An empty company or application drops its level from the path instead of leaving a blank
    // component.
    const Case cases[] = {
        {"Trevia", "Corvane Systems", "HKEY_CURRENT_USER\\Software\\Corvane Systems\\Trevia\\"},
        {"Trevia", "", "HKEY_CURRENT_USER\\Software\\Trevia\\"},
        {"", "", "HKEY_CURRENT_USER\\Software\\"},
    };
    for (const auto& c : cases) {
        UserRegistry registry(c.application, c.company);
        EXPECT_EQ(c.path, registry.CurrentPath()) << c.application << "/" << c.company;
        EXPECT_TRUE(registry.OpenApplicationKey());
    }
    UserRegistry root("", "");
    // With both names empty the current key is Software, so one close moves up to the root.
    ASSERT_TRUE(root.CloseKey());
    EXPECT_FALSE(root.KeyExists("Corvane Systems\\Trevia")); // the current key is the root
    // The keys made in the loop are still there although the objects that created them are gone.
    EXPECT_TRUE(root.KeyExists("Software\\Corvane Systems\\Trevia"));
    EXPECT_TRUE(root.KeyExists("HKEY_CURRENT_USER"));
    EXPECT_EQ(Registry::CompanyName(), "Corvane Systems");
}

TEST_F(RegistryAccess, ValuesKeepTheirTypedFormats)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    StringList two;
    two.Add("a");
    two.Add("bc");
    ASSERT_TRUE(registry.WriteString("Application", "/opt/viewer"));
    ASSERT_TRUE(registry.WriteMultiString("Two", two));
    ASSERT_TRUE(registry.WriteMultiString("None", StringList()));
    ASSERT_TRUE(registry.WriteBool("Flag", true));
    ASSERT_TRUE(registry.WriteDword("Two32", 2));
    ASSERT_TRUE(registry.WriteQword("Big", 0x123456789ull));
    ASSERT_TRUE(registry.WriteDouble("Ratio", 2.5));
    ASSERT_TRUE(registry.WriteBinary("Words", std::vector<std::uint32_t>{1, 0xFFFFFFFF}));

    struct Size
    {
        const char* name;
        std::uint32_t bytes;
    };
    // Strings are stored without a terminator, so /opt/viewer takes 11 bytes. A list ends each
    // entry and then itself with a NUL: a and bc take 2 + 3 + 1 = 6, an empty list 1. A bool takes
    // 4 bytes, and a missing value reports 0.
    for (const auto& s : {Size{"Application", 11}, Size{"Two", 6}, Size{"None", 1}, Size{"Flag", 4},
                          Size{"Big", 8}, Size{"Ratio", 8}, Size{"Words", 8}, Size{"Missing", 0}})
        EXPECT_EQ(s.bytes, registry.ValueSize(s.name)) << s.name;

    EXPECT_EQ("/opt/viewer", registry.ReadString("Application", "."));
    StringList read;
    // Filled beforehand to show that ReadMultiString appends to the list; the empty list then adds
    // nothing.
    read.Add("kept");
    EXPECT_TRUE(registry.ReadMultiString("Two", read));
    EXPECT_TRUE(registry.ReadMultiString("None", read));
    EXPECT_EQ("kept|a|bc|", Lines(read));
    EXPECT_TRUE(registry.ReadBool("Two32", false)); // any value but 0
    EXPECT_EQ(0x123456789ull, registry.ReadQword("Big", std::uint64_t{0}));
    EXPECT_EQ(2.5, registry.ReadDouble("Ratio", 0));
    // Data larger than the type asks for gives the default.
    EXPECT_EQ(7u, registry.ReadDword("Big", 7));
    std::vector<std::uint32_t> words;
    EXPECT_TRUE(registry.ReadBinary("Words", words));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0xFFFFFFFF}), words);
    std::vector<std::uint8_t> bytes;
    // Binary reads are not tied to the written type: the double comes back as its 8 raw bytes.
    EXPECT_TRUE(registry.ReadBinary("Ratio", bytes));
    EXPECT_EQ(8u, bytes.size());
}

TEST_F(RegistryAccess, MissingValuesGiveDefaultsAndLeaveOutputsAlone)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    EXPECT_EQ(".", registry.ReadString("Application", "."));
    EXPECT_EQ(5u, registry.ReadDword("Count", 5));
    EXPECT_TRUE(registry.ReadBool("Flag", true));
    // The type of the default selects the signed form, so a negative default comes back unchanged.
    EXPECT_EQ(-3, registry.ReadQword("Signed", std::int64_t{-3}));
    StringList list;
    list.Add("x");
    EXPECT_FALSE(registry.ReadMultiString("List", list));
    EXPECT_EQ("x|", Lines(list));
    // Starts with content so that a failed read which cleared its output would be noticed.
    std::vector<std::uint8_t> bytes{9};
    EXPECT_FALSE(registry.ReadBinary("Blob", bytes));
    EXPECT_EQ(std::vector<std::uint8_t>{9}, bytes);
    EXPECT_FALSE(registry.ValueExists("Application"));
    EXPECT_FALSE(registry.DeleteValue("Application"));
}

TEST_F(RegistryAccess, WordReadOfAnOddSizedValueFailsAndLeavesTheWordsAlone)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    // None of these sizes is a multiple of 4: 5 bytes would make one word with one byte left over,
    // and 7 would leave three.
    for (const std::size_t size : {1u, 5u, 7u}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(registry.WriteBinary("Odd", std::vector<std::uint8_t>(size, 0xAB)));
        std::vector<std::uint32_t> words{1, 2, 3};
        EXPECT_FALSE(registry.ReadBinary("Odd", words));
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), words);
    }
}

TEST_F(RegistryAccess, StringsStoredWithNulsReadWithoutThem)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    // Goes below the wrapper to store the NULs themselves: six characters and two NULs make 8
    // bytes.
    Platform::Registry::SetValue(registry.CurrentHandle(), "Application",
                                 Platform::Registry::String, "/bin/v\0\0", 8);
    Platform::Registry::SetValue(registry.CurrentHandle(), "Nuls", Platform::Registry::String,
                                 "\0\0", 2);
    EXPECT_EQ("/bin/v", registry.ReadString("Application", "."));
    // The value exists, so the result is its text without the NULs, which is empty, and not the
    // default.
    EXPECT_EQ("", registry.ReadString("Nuls", "."));
    EXPECT_TRUE(registry.ValueExists("Application"));
    EXPECT_TRUE(registry.DeleteValue("Application"));
    EXPECT_FALSE(registry.ValueExists("Application"));
}

TEST_F(RegistryAccess, OpenKeyStopsAtTheFirstMissingComponent)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    // Creates First and steps back out, so the path below has exactly one component that exists.
    ASSERT_TRUE(registry.OpenKey("First", true));
    ASSERT_TRUE(registry.CloseKey());
    // Leading, doubled and trailing backslashes are skipped, leaving First, Missing and Third.
    // First opens, Missing fails, and the current key stays at First.
    EXPECT_FALSE(registry.OpenKey("\\First\\\\Missing\\Third\\", false));
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Corvane Systems\\Trevia\\First\\",
              registry.CurrentPath());
    EXPECT_TRUE(registry.OpenKey("", false)); // no components
    EXPECT_TRUE(registry.CloseToRoot());
    EXPECT_EQ("HKEY_CURRENT_USER\\", registry.CurrentPath());
    EXPECT_TRUE(registry.CloseKey());
    // The close above left the root itself, so no key remains open. Flush still succeeds after
    // this, and reads give the default.
    EXPECT_FALSE(registry.CloseKey());
    EXPECT_TRUE(registry.Flush());
    EXPECT_EQ(".", registry.ReadString("Application", "."));
}

TEST_F(RegistryAccess, DeleteKeyTreeRemovesNestedKeys)
{
    UserRegistry registry("Trevia", Registry::CompanyName());
    for (const char* path : {"Tree\\A\\Deep", "Tree\\B", "Other"}) {
        ASSERT_TRUE(registry.OpenKey(path, true));
        registry.WriteDword("v", 1);
        // Returns to the application key, or the next path would be created below the one just
        // opened.
        registry.OpenApplicationKey();
    }
    EXPECT_FALSE(registry.DeleteKey("Tree")); // has sub-keys
    registry.DeleteKeyTree("Tree");
    // Deleting the tree has to leave the current key where it was, since the calls below are
    // relative to it.
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Corvane Systems\\Trevia\\", registry.CurrentPath());
    EXPECT_EQ("Other|", Lines(registry.EnumerateKeys()));
    ASSERT_TRUE(registry.OpenKey("Other", false));
    EXPECT_EQ("", Lines(registry.EnumerateKeys()));
    EXPECT_EQ("v|", Lines(registry.EnumerateValues()));
}

TEST_F(RegistryAccess, SeparateObjectsSeeEachOthersValues)
{
    UserRegistry writer("Trevia", Registry::CompanyName());
    UserRegistry reader("Trevia", Registry::CompanyName());
    ASSERT_TRUE(writer.WriteString("Application", "/usr/bin/viewer"));
    // The value is visible through the second object without a Flush or a reopened key.
    EXPECT_EQ("/usr/bin/viewer", reader.ReadString("Application", "."));
}

TEST_F(RegistryAccess, UnwritableMachineRootOpensNothing)
{
    // A plain file stands where a folder is needed, so the machine root cannot be created even by
    // a user who may write anywhere.
    std::ofstream(scratch / "plain") << "";
    Platform::Registry::SetMachineFolder(scratch / "plain/machine");
    Corvane::MachineRegistry registry("Trevia", Registry::CompanyName());
    // A handle of 0 means that no key is open; writes then fail, reads give the default and the
    // key list is empty.
    EXPECT_EQ(0u, registry.CurrentHandle());
    EXPECT_FALSE(registry.OpenApplicationKey());
    EXPECT_FALSE(registry.WriteDword("Count", 1));
    EXPECT_EQ(4u, registry.ReadDword("Count", 4));
    EXPECT_EQ("", Lines(registry.EnumerateKeys()));
}
