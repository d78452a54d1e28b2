/*
 * Checks a registry kept in text files from both sides: values set through key handles are looked
 * for in the file, and files written by hand are read back through handles. The fixture gives each
 * test its own config and machine folders, so the user's real files stay out of it. The store
 * follows a change of either folder and a replaced file, which lets one process act as writer,
 * outside editor and later reader. Handles from Create, Open and Duplicate are each closed on
 * their own.
 */
#include "platform/Registry.h"
#include "tests/common/ScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Reg = Platform::Registry;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

namespace {

class RegistryStore : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};

    RegistryStore() { Reg::SetMachineFolder(scratch / "machine"); }
    // The machine folder is set for the whole process and not by a scoped object, so it has to be
    // given up here, before scratch removes the folder it names.
    ~RegistryStore() override { Reg::SetMachineFolder(""); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        // Writes in place. Tests that change a file the store may already have read write a second
        // file and rename it over the first.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Gives 0 when the key could not be created. The check is an EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    static Reg::Key CreateKey(Reg::Key root, const char* path)
    {
        Reg::Key key = 0;
        EXPECT_EQ(Reg::Success, Reg::Create(root, path, Reg::Access::All, &key));
        return key;
    }
    static std::string ValueBytes(Reg::Key key, const char* name, std::uint32_t* type = nullptr)
    {
        // Asks twice: without a buffer, QueryValue only tells the size, then the second call fills
        // a string of that size. Any failure of the first call reads as "<missing>", not just an
        // absent value.
        std::uint32_t size = 0;
        if (Reg::QueryValue(key, name, type, nullptr, &size) != Reg::Success)
            return "<missing>";
        std::string data(size, '\0');
        EXPECT_EQ(Reg::Success, Reg::QueryValue(key, name, type, data.data(), &size));
        return data;
    }
};

} // namespace

TEST_F(RegistryStore, UserRootLivesUnderTheConfigFolder)
{
    EXPECT_EQ(scratch / "config/lumo/user.reg", Reg::RootFile(Reg::CurrentUser));
    EXPECT_EQ(scratch / "machine/machine.reg", Reg::RootFile(Reg::LocalMachine));
}

TEST_F(RegistryStore, ValuesOfEveryTypeSurviveTheTextForm)
{
    const auto key = CreateKey(Reg::CurrentUser, "Software\\Corvane Systems\\Trevia");
    // The explicit length of 17 keeps the null in the middle and the space at the end. The text
    // also holds the characters that mean something in the file: the equals sign, brackets,
    // comment signs, a percent sign and a line break.
    const std::string awkward("50% = [x]\n;#\0end ", 17);
    const std::uint32_t dword = 0x01020304;
    const std::uint64_t qword = 0x1122334455667788ull;
    const std::uint8_t blob[] = {0, 0xFF, 0x7F, '%'};
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "Text", Reg::String, awkward.data(), 17));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, " =odd;name% ", Reg::ExpandString, "x", 1));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "List", Reg::MultiString, "a\0b\0\0", 5));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "D", Reg::Dword, &dword, 4));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "Q", Reg::Qword, &qword, 8));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "B", Reg::Binary, blob, 4));
    // Type and length are stored as given: a Dword of two bytes stays two bytes, and the unknown
    // type 77 further down is kept with its number.
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "ShortDword", Reg::Dword, "ab", 2));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "Empty", Reg::String, nullptr, 0));
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "Odd", 77, "z", 1));
    Reg::Close(key);

    // A second config folder holding a copy of the file is parsed afresh.
    const auto text = ReadFile(Reg::RootFile(Reg::CurrentUser));
    std::filesystem::create_directories(scratch / "copy/lumo");
    WriteFile(scratch / "copy/lumo/user.reg", text);
    ScopedEnvironment copy("XDG_CONFIG_HOME", scratch / "copy");
    Reg::Key reopened = 0;
    // The path is spelled in another case than the one it was created with, so this also checks
    // that lookup ignores case after a reload.
    ASSERT_EQ(Reg::Success, Reg::Open(Reg::CurrentUser, "software\\CORVANE SYSTEMS\\trevia",
                                      Reg::Access::Read, &reopened));
    struct Expected
    {
        const char* name;
        std::uint32_t type;
        std::string bytes;
    };
    // Numbers come back as their bytes in memory, lowest first on the little-endian machines this
    // expects: 0x01020304 gives 04 03 02 01.
    const Expected cases[] = {
        {"Text", Reg::String, awkward},
        {" =odd;name% ", Reg::ExpandString, "x"},
        {"List", Reg::MultiString, std::string("a\0b\0\0", 5)},
        {"D", Reg::Dword, std::string("\x04\x03\x02\x01", 4)},
        {"Q", Reg::Qword, std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8)},
        {"B", Reg::Binary, std::string("\0\xFF\x7F%", 4)},
        {"ShortDword", Reg::Dword, "ab"},
        {"Empty", Reg::String, ""},
        {"Odd", 77, "z"},
    };
    for (const auto& c : cases) {
        std::uint32_t type = 0;
        EXPECT_EQ(c.bytes, ValueBytes(reopened, c.name, &type)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
    }
    std::string name;
    ASSERT_EQ(Reg::Success, Reg::EnumValue(reopened, 0, &name));
    EXPECT_EQ("Text", name); // values keep the order they were first set in
    // Nine values were set, so index 8 is the last one and 9 is the first to report the end.
    ASSERT_EQ(Reg::Success, Reg::EnumValue(reopened, 8, &name));
    EXPECT_EQ("Odd", name);
    EXPECT_EQ(Reg::NoMoreItems, Reg::EnumValue(reopened, 9, &name));
    Reg::Close(reopened);
}

TEST_F(RegistryStore, HandWrittenFileIsReadAndExternalChangesAreSeen)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    const auto file = scratch / "config/lumo/user.reg";
    // Line ends with a carriage return, indentation and spaces around the equals sign are all
    // accepted. The two lines that do not parse are passed over without spoiling the rest of the
    // file.
    WriteFile(file, "; edited by hand\r\n"
                    "[Software\\Corvane Systems\\Trevia]\r\n"
                    "  Application = sz:/opt/viewer/bin/viewer\r\n"
                    "Count=dword:5\r\n"
                    "broken line\r\n"
                    "Bad=dword:xyz\r\n");
    Reg::Key key = 0;
    ASSERT_EQ(Reg::Success, Reg::Open(Reg::CurrentUser, "Software\\Corvane Systems\\Trevia",
                                      Reg::Access::All, &key));
    EXPECT_EQ("/opt/viewer/bin/viewer", ValueBytes(key, "application"));
    EXPECT_EQ(std::string("\5\0\0\0", 4), ValueBytes(key, "Count"));
    EXPECT_EQ("<missing>", ValueBytes(key, "Bad"));

    // Another process replaces the file: the next read sees the new contents.
    WriteFile(file + ".tmp", "[Software\\Corvane Systems\\Trevia]\nApplication=sz:/usr/bin/v2\n");
    std::filesystem::rename(file + ".tmp", file);
    // The handle was opened before the file was replaced and still finds its key in the new
    // contents.
    EXPECT_EQ("/usr/bin/v2", ValueBytes(key, "Application"));
    Reg::Close(key);
}

TEST_F(RegistryStore, SubKeysEnumerateWithoutRegardToCaseAndDeleteOnlyWhenEmpty)
{
    const auto root = CreateKey(Reg::CurrentUser, "Tree");
    // Creating "gamma\deep" also makes "gamma", which is why the tree has three direct subkeys
    // below.
    for (const char* name : {"beta", "Alpha", "gamma\\deep"})
        Reg::Close(CreateKey(root, name));
    Reg::Key again = 0;
    // Opens the existing "Alpha" and does not add a fourth key; the enumeration shows that the
    // first spelling stays.
    ASSERT_EQ(Reg::Success, Reg::Create(root, "ALPHA", Reg::Access::Read, &again));
    Reg::Close(again);

    Reg::KeyInfo info;
    ASSERT_EQ(Reg::Success, Reg::QueryInfo(root, &info));
    EXPECT_EQ(3u, info.subKeys);
    // Counts direct subkeys only, by the length of their own names: "Alpha" and "gamma" have five
    // characters.
    EXPECT_EQ(5u, info.maxSubKeyLength);
    std::string names;
    std::string name;
    for (std::uint32_t i = 0; Reg::EnumKey(root, i, &name) == Reg::Success; ++i)
        names += name + ",";
    // The order goes by name, not by creation: "beta" was made first.
    EXPECT_EQ("Alpha,beta,gamma,", names);

    const auto gamma = CreateKey(root, "gamma");
    // "gamma" still holds "deep", and deletion does not take subkeys along; the innermost key has
    // to go first.
    EXPECT_EQ(Reg::AccessDenied, Reg::DeleteKey(root, "gamma"));
    EXPECT_EQ(Reg::Success, Reg::DeleteKey(root, "Gamma\\Deep"));
    EXPECT_EQ(Reg::Success, Reg::DeleteKey(root, "gamma"));
    EXPECT_EQ(Reg::FileNotFound, Reg::DeleteKey(root, "gamma"));
    // A handle on a deleted key reports it instead of acting on another key.
    EXPECT_EQ(Reg::KeyDeleted, Reg::SetValue(gamma, "v", Reg::String, "x", 1));
    Reg::Key child = 0;
    EXPECT_EQ(Reg::KeyDeleted, Reg::Create(gamma, "child", Reg::Access::All, &child));
    EXPECT_EQ(0u, child);
    Reg::Close(gamma);
    Reg::Close(root);
}

TEST_F(RegistryStore, QueryValueReportsTheSizeAndRefusesASmallBuffer)
{
    const auto key = CreateKey(Reg::CurrentUser, "Sizes");
    const std::uint64_t eight = 42;
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "Eight", Reg::Qword, &eight, 8));
    std::uint32_t four = 0xAAAAAAAA;
    std::uint32_t size = sizeof four;
    // On MoreData the size changes from the 4 offered to the 8 needed, while the buffer keeps its
    // old bytes, so a caller can allocate and ask again.
    EXPECT_EQ(Reg::MoreData, Reg::QueryValue(key, "Eight", nullptr, &four, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(0xAAAAAAAAu, four);
    EXPECT_EQ(Reg::FileNotFound, Reg::QueryValue(key, "Missing", nullptr, nullptr, &size));
    EXPECT_EQ(Reg::Success, Reg::DeleteValue(key, "EIGHT"));
    EXPECT_EQ(Reg::FileNotFound, Reg::DeleteValue(key, "Eight"));
    Reg::Close(key);
}

TEST_F(RegistryStore, HandlesAreCheckedAndReadHandlesCannotWrite)
{
    EXPECT_EQ(Reg::InvalidHandle, Reg::Close(0x7777));
    const auto key = CreateKey(Reg::CurrentUser, "Access");
    Reg::Key reader = 0;
    // An empty path opens the same key once more. Access belongs to the handle, so this one cannot
    // write although the key was created with full access.
    ASSERT_EQ(Reg::Success, Reg::Open(key, "", Reg::Access::Read, &reader));
    EXPECT_EQ(Reg::AccessDenied, Reg::SetValue(reader, "v", Reg::String, "x", 1));
    Reg::Key twin = 0;
    ASSERT_EQ(Reg::Success, Reg::Duplicate(key, &twin));
    EXPECT_NE(key, twin);
    // The twin is a handle in its own right: closing the first leaves it open and able to write,
    // while closing the first again is an error.
    EXPECT_EQ(Reg::Success, Reg::Close(key));
    EXPECT_EQ(Reg::InvalidHandle, Reg::Close(key));
    EXPECT_EQ(Reg::Success, Reg::SetValue(twin, "v", Reg::String, "x", 1));
    EXPECT_EQ(Reg::Success, Reg::Flush(twin));
    Reg::Close(twin);
    Reg::Close(reader);
    EXPECT_EQ(Reg::FileNotFound,
              Reg::Open(Reg::CurrentUser, "Nowhere", Reg::Access::Read, &reader));
}

TEST_F(RegistryStore, MachineFolderThatCannotBeWrittenIsReadOnly)
{
    // A folder below a plain file can never be created, whoever runs the test.
    WriteFile(scratch / "plain", "");
    Reg::SetMachineFolder(scratch / "plain/machine");
    Reg::Key key = 0;
    // Asking for write access fails at the open already, not at the first change.
    EXPECT_EQ(Reg::AccessDenied, Reg::Open(Reg::LocalMachine, "", Reg::Access::All, &key));
    EXPECT_EQ(Reg::AccessDenied,
              Reg::Create(Reg::LocalMachine, "Software", Reg::Access::All, &key));
    // The predefined root needs no opening, yet a write through it is refused in the same way.
    EXPECT_EQ(Reg::AccessDenied, Reg::SetValue(Reg::LocalMachine, "v", Reg::String, "x", 1));
    // A root whose file does not exist can still be opened for reading.
    ASSERT_EQ(Reg::Success, Reg::Open(Reg::LocalMachine, "", Reg::Access::Read, &key));
    Reg::Close(key);

    // A writable machine folder is created on the first change.
    Reg::SetMachineFolder(scratch / "machine/new");
    ASSERT_EQ(Reg::Success, Reg::Create(Reg::LocalMachine, "Software", Reg::Access::All, &key));
    Reg::Close(key);
    EXPECT_TRUE(std::filesystem::exists(scratch / "machine/new/machine.reg"));
    // Only the file of the root that changed is written.
    EXPECT_FALSE(std::filesystem::exists(scratch / "machine/new/classes.reg"));
}

TEST_F(RegistryStore, LinesThatDoNotParseAndCommentsSurviveAnUnrelatedWrite)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    const auto file = scratch / "config/lumo/user.reg";
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"comments", "; about A\n[Software\\A]\n# about x\nx=sz:1\n; after x\n"},
        {"a value typo", "[Software\\A]\nx=dword:zz\ny=sz:2\nplain words\n"},
        {"a header without its ']'", "[Software\\A]\nx=sz:1\n[Software\\Lost\nz=sz:3\n"},
        {"an unknown type", "[Software\\A]\nx=float:1.5\n"},
        {"a comment after a header", "[Software\\Keep] ; note\nx=sz:1\n"},
        {"text after a stray ']'", "[Software\\A]x] tail\ny=sz:2\n"},
        {"a form-feed line", "[Software\\A]\nx=sz:1\n\f\ny=sz:2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file + ".tmp", c.text);
        std::filesystem::rename(file + ".tmp", file); // a new file: the store reads it afresh
        // A change to a key that none of the cases mention makes the store rewrite the whole file,
        // including the lines it could not parse.
        const Reg::Key key = CreateKey(Reg::CurrentUser, "Software\\Other");
        const std::uint32_t one = 1;
        ASSERT_EQ(Reg::Success, Reg::SetValue(key, "n", Reg::Dword, &one, 4));
        Reg::Close(key);

        // Every line of the hand-written file is still there, in its order.
        const auto after = ReadFile(file);
        std::istringstream lines(c.text);
        std::size_t at = 0;
        for (std::string line; std::getline(lines, line);) {
            // Each search starts where the previous match ended, so a line that was kept but moved
            // ahead of an earlier one counts as lost.
            at = after.find(line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << " lost from:\n" << after;
            at += line.size();
        }
        // And a second rewrite changes nothing more.
        const Reg::Key again = CreateKey(Reg::CurrentUser, "Software\\Other");
        ASSERT_EQ(Reg::Success, Reg::SetValue(again, "n", Reg::Dword, &one, 4));
        Reg::Close(again);
        // Compares whole files, so kept lines must not be doubled, moved or spaced out further
        // with each write.
        EXPECT_EQ(after, ReadFile(file));
    }
}

TEST_F(RegistryStore, WriteReplacesTheTargetOfALinkAndKeepsItsPermissions)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    std::filesystem::create_directories(scratch / "dotfiles");
    const auto target = scratch / "dotfiles/user.reg";
    const auto link = scratch / "config/lumo/user.reg";
    WriteFile(target, "[Software\\A]\nx=sz:1\n");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0600));
    std::filesystem::create_symlink(target, link);

    const Reg::Key key = CreateKey(Reg::CurrentUser, "Software\\A");
    ASSERT_EQ(Reg::Success, Reg::SetValue(key, "y", Reg::String, "2", 1));
    Reg::Close(key);

    // Renaming a new file over the link would have left a plain file here and the target
    // unchanged, so the store has to replace the file the link leads to.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(target).find("y=sz:2\n"), std::string::npos) << ReadFile(target);
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    // The wider mask also covers the set-id and sticky bits; a replacement file made with default
    // permissions would fail here.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // Nothing is left beside the file but the lock.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "config/lumo"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The lock lies beside the link, not beside its target. The names are sorted because a folder
    // lists its entries in no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{".user.reg.lock", "user.reg"}));
}

// The shortage is made in a death test's child, so this process keeps its descriptors. While none
// is free, query, open and set must all report TooManyOpenFiles: taking the unreadable file for an
// empty one would let the next write drop "Software\Keep". Once descriptors are free again, Create
// has to read the file anew and succeed.
TEST_F(RegistryStore, RootFileThatCannotBeReadFailsAndIsNeverWrittenOver)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    const auto file = scratch / "config/lumo/user.reg";
    WriteFile(file, "[Software\\Keep]\nx=sz:1\n");
    // A child runs out of descriptors while it reads, then gets them back and writes.
    EXPECT_EXIT(
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 64);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<int> held;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                held.push_back(fd);
            Reg::KeyInfo info;
            const auto query = Reg::QueryInfo(Reg::CurrentUser, &info);
            Reg::Key key = 0;
            const auto open =
                Reg::Open(Reg::CurrentUser, "Software\\Keep", Reg::Access::Read, &key);
            const auto set = Reg::SetValue(Reg::CurrentUser, "y", Reg::String, "2", 1);
            for (const int fd : held)
                ::close(fd);
            Reg::Key created = 0;
            const auto create =
                Reg::Create(Reg::CurrentUser, "Software\\New", Reg::Access::All, &created);
            std::fprintf(stderr, "query %ld open %ld set %ld create %ld\n", long{query}, long{open},
                         long{set}, long{create});
            const bool ok = query == Reg::TooManyOpenFiles && open == Reg::TooManyOpenFiles &&
                            set == Reg::TooManyOpenFiles && create == Reg::Success;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child ended without touching the scratch folder, so its file can be judged here: the old
    // key is intact and the new one was added.
    const auto after = ReadFile(file);
    EXPECT_NE(after.find("[Software\\Keep]\nx=sz:1\n"), std::string::npos) << after;
    EXPECT_NE(after.find("[Software\\New]"), std::string::npos) << after;
}

// Code that called itself once per level while loading, writing or freeing the tree could run out
// of stack at this depth.
TEST_F(RegistryStore, KeyPathTensOfThousandsOfLevelsDeepLoadsAndRewrites)
{
    std::filesystem::create_directories(scratch / "config/lumo");
    const auto file = scratch / "config/lumo/user.reg";
    std::string path = "a";
    // Starts at 1 because the path already holds its first level: 50000 levels make 99999
    // characters, backslashes included.
    for (int level = 1; level < 50000; ++level)
        path += "\\a";
    const std::string text = "[" + path + "]\nx=sz:deep\n";
    WriteFile(file, text);

    Reg::Key deep = 0;
    ASSERT_EQ(Reg::Success, Reg::Open(Reg::CurrentUser, path, Reg::Access::All, &deep));
    EXPECT_EQ("deep", ValueBytes(deep, "x"));
    ASSERT_EQ(Reg::Success, Reg::SetValue(deep, "y", Reg::String, "2", 1));
    Reg::Close(deep);
    // Only the keys that need a header get one: the file grows with what it holds.
    const auto after = ReadFile(file);
    // The text is 100012 characters long, so the limit is 200124. A header for each level on the
    // way down would take about 2.5 billion.
    EXPECT_LT(after.size(), 2 * text.size() + 100);
    // The new value joins the old one under the same header, so the original text is still there
    // in one piece.
    EXPECT_NE(after.find(text + "y=sz:2\n"), std::string::npos);
    ASSERT_EQ(Reg::Success, Reg::Open(Reg::CurrentUser, path, Reg::Access::Read, &deep));
    Reg::Close(deep);
}
