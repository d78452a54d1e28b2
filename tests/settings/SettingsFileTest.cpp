/*
 * Runs the INI and JSON settings stores against real files in a temporary folder, and the JSON and
 * INI text handling in memory. A store reads its file, takes changes in memory and writes them
 * back on Save or, with auto-save on, when it is destroyed; many tests therefore close a scope
 * before they look at the folder. Failure tests check two things together: what the user is told,
 * through stderr, the trace or a message sink, and what is left on disk. Captures and sinks have
 * to be in place before the store is built, since building it can already report a problem.
 */
#include "settings/IniFile.h"
#include "settings/JsonProtocol.h"
#include "support/StringList.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TraceCapture.h"
#include "tests/settings/TempDir.h"

#include <Poco/JSON/Parser.h>
#include <Poco/Util/JSONConfiguration.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace Corvane;
using SettingsTest::TempDir;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    // Looks for a part of a line, so callers need not spell out the paths and system error texts
    // around it.
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

using IniFileTest = TempDir;

TEST_F(IniFileTest, AutoSaveCreatesTheFileAtDestruction)
{
    const std::string path = PathOf("Settings.ini");
    {
        IniFile ini(path, false, 100000, true);
        ini.CurrentSection = "S";
        ini.WriteInt("k", 1);
    }
    EXPECT_EQ(ReadFile(path), "\n[S]\nk=1\n");

    // Same edits without auto-save: the change is dropped at destruction, so the folder listing
    // below still holds just the first file.
    const std::string other = PathOf("NoAuto.ini");
    {
        IniFile ini(other, false, 100000, false);
        ini.CurrentSection = "S";
        ini.WriteInt("k", 1);
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"Settings.ini"}));
}

TEST_F(IniFileTest, LoadMergesIntoWhatTheStoreHolds)
{
    const std::string path = WriteFile("x.ini", "[S]\r\nfile=1\r\nboth=file\r\n");
    // With true as second argument the file stays unread until Load, which lets the store collect
    // entries of its own first.
    IniFile ini(path, true, 100000, false);
    ini.Store("S", "mine", "2");
    // Keys match without regard to case, so BOTH and the file's both are one entry. On Load the
    // file's value and spelling win, while mine, absent from the file, survives.
    ini.Store("S", "BOTH", "mine");
    ini.Load();
    EXPECT_EQ(ini.Text(), "\n[S]\nboth=file\nfile=1\nmine=2\n");

    IniFile missing(PathOf("missing.ini"), false, 100000, false);
    EXPECT_TRUE(missing.Sections().empty());
}

TEST_F(IniFileTest, LongLinesDoNotCutTheFile)
{
    // A line beyond the line size used to end the parse; auto-save then lost the rest.
    const std::string path =
        WriteFile("long.ini", "[A]\nk=" + std::string(300000, 'v') + "\n[B]\nafter=1\n");
    {
        IniFile ini(path, false, 100000, true);
        EXPECT_EQ(ini.Lookup("B", "after", ""), "1");
        EXPECT_EQ(ini.Lookup("A", "k", "").size(), 300000u);
    }
    // The second store reads what the auto-save wrote, so a line lost in saving shows up here even
    // if the first parse was complete.
    IniFile again(path, false, 100000, false);
    EXPECT_EQ(again.Lookup("B", "after", ""), "1");
}

TEST_F(IniFileTest, CrOnlyFileKeepsEveryLineThroughAnAutoSave)
{
    const std::string path = WriteFile("mac.ini", "[A]\rfirst=1\r[B]\rsecond=2\r");
    {
        IniFile ini(path, false, 100000, true);
        EXPECT_EQ(ini.Lookup("B", "second", ""), "2");
    }
    // A lone carriage return counts as a line end on reading; saving writes line feeds and an
    // empty line before each section header.
    EXPECT_EQ(ReadFile(path), "\n[A]\nfirst=1\n\n[B]\nsecond=2\n");
}

TEST_F(IniFileTest, SaveReplacesTheFileWhole)
{
    const std::string path = WriteFile("Settings.ini", "[Old]\nk=1\n");
    // The save puts a new file in the old one's place, so the permissions have to be carried over.
    // A mode set by hand shows whether they were.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    IniFile ini(path, false, 100000, false);
    ini.Store("New", "k", "2");
    ASSERT_TRUE(ini.Save());
    // The stored section joins the one read from the file, and sections come out sorted, New
    // before Old.
    EXPECT_EQ(ReadFile(path), "\n[New]\nk=2\n\n[Old]\nk=1\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"Settings.ini"})) << "no temporary file left";
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, SaveThroughALinkReplacesItsTarget)
{
    const std::string target = WriteFile("real.ini", "a=1\n");
    const std::string link = PathOf("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    IniFile ini(link, false, 100000, false);
    // An empty section name means the entries ahead of the first header, so b is written next to a
    // with no header line.
    ini.Store("", "b", "2");
    ASSERT_TRUE(ini.Save());
    struct stat st
    {
    };
    // lstat examines the link itself. With stat the check would follow it to the target and could
    // not tell whether the link had been replaced by a file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), "a=1\nb=2\n");
}

TEST_F(IniFileTest, FailedSaveIsShownAndLeavesTheOldContent)
{
    // Shown at the verbosity a user runs with, and on stderr.
    TestSupport::TraceCapture capture(0);
    testing::internal::CaptureStderr();
    // A folder of the file's name: the new file is written but cannot replace it.
    const std::string blocked = PathOf("blocked.ini");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    {
        // The file is left unread here, so the folder causes no read message and the count below
        // covers saves alone.
        IniFile ini(blocked, true, 100000, true);
        ini.Store("", "k", "1");
        EXPECT_FALSE(ini.Save());
    } // the auto-save fails the same way
    EXPECT_EQ(Entries(), (std::set<std::string>{"blocked.ini"}));

    IniFile nowhere(PathOf("no/such/folder/x.ini"), true, 100000, false);
    EXPECT_FALSE(nowhere.Save());

    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("warning: Settings file " + blocked + " not saved: cannot rename"),
              std::string::npos)
        << shown;
    const auto bodies = capture.Bodies();
    // Two messages come from the blocked store, one for the explicit Save and one for the
    // auto-save at the end of its scope. The third is from the store in the missing folder, which
    // has auto-save off.
    EXPECT_EQ(bodies.size(), 3u);
    EXPECT_TRUE(Contains(bodies, "Settings file " + blocked + " not saved: cannot rename"));
    EXPECT_TRUE(Contains(bodies, "no/such/folder/x.ini not saved: cannot create"));
}

TEST_F(IniFileTest, AutoSaveThatFailsOnAFullDiskIsShownAndKeepsTheOldFile)
{
    struct Case
    {
        const char* file;
        const char* old;
        std::function<void(const std::string& path)> edit; // builds an auto-saving store
    };
    // Well above the 1024-byte limit set below, so writing the new content must fail whichever
    // format is used.
    const std::string big(8192, 'x');
    const std::vector<Case> cases = {
        {"Settings.ini", "[S]\nk=old\n",
         [&](const std::string& path) {
             IniFile ini(path, false, 100000, true);
             ini.Store("S", "k", big);
         }},
        {"Settings.json", "{ \"k\": \"old\" }\n",
         [&](const std::string& path) {
             JsonFile json(path, false, 100000, true);
             json.WriteString("k", big);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // EXPECT_EXIT runs its block in a child process, so the limit and the ignored signal do
        // not reach the other tests. SIGXFSZ has to be ignored, or it would kill the child before
        // the failed write could be reported. The store lives inside edit, so its auto-save is
        // done before _Exit, which runs no destructors for locals.
        const std::string path = WriteFile(c.file, c.old);
        // The file size limit stands in for a full disk: the new file cannot be written.
        EXPECT_EXIT(
            {
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                std::signal(SIGXFSZ, SIG_IGN);
                c.edit(path);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            "warning: Settings file .* not saved: .*previous content");
        // The child worked on the same folder, so the parent can check here what its failed save
        // left behind.
        EXPECT_EQ(ReadFile(path), c.old);
        EXPECT_EQ(Entries(), (std::set<std::string>{c.file})) << "no temporary file left";
        std::filesystem::remove(path);
    }
}

TEST_F(IniFileTest, ProblemsGoToTheSinkTheWindowSets)
{
    std::vector<std::string> shown;
    // The call hands back the previous sink, which is kept so that the test can put it back.
    const auto before =
        SetSettingsMessageSink([&](const std::string& text) { shown.push_back(text); });
    testing::internal::CaptureStderr();
    {
        IniFile nowhere(PathOf("no/such/folder/x.ini"), true, 100000, true);
        nowhere.Store("S", "k", "1");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Restored ahead of the assertions: a failing ASSERT leaves the function at once, and the sink
    // would then still refer to the destroyed vector.
    SetSettingsMessageSink(before);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("no/such/folder/x.ini not saved"), std::string::npos) << shown[0];
}

// Routes may end in any order, as windows do when the next is made before the last goes: the
// newest living one takes the problems, and none is called once it is gone.
TEST_F(IniFileTest, ProblemsGoToTheNewestLivingRoute)
{
    std::vector<std::string> shown;
    const auto before =
        SetSettingsMessageSink([&](const std::string&) { shown.push_back("base"); });
    // One call yields one message, from the auto-save that fails when the local store is
    // destroyed.
    const auto problem = [this] {
        IniFile nowhere(PathOf("no/such/folder/x.ini"), true, 100000, true);
        nowhere.Store("S", "k", "1");
    };
    auto first = std::make_unique<SettingsMessageRoute>(
        [&](const std::string&) { shown.push_back("first"); });
    auto second = std::make_unique<SettingsMessageRoute>(
        [&](const std::string&) { shown.push_back("second"); });
    problem();
    // Removes the older route while the newer one is alive, so the next problem must still reach
    // second. Once second goes too, messages must fall back to the base sink and not to the route
    // that is already gone.
    first.reset();
    problem();
    second.reset();
    problem();
    SetSettingsMessageSink(before);
    EXPECT_EQ(shown, (std::vector<std::string>{"second", "second", "base"}));
}

TEST_F(IniFileTest, FolderInPlaceOfTheFileIsReportedAndNeverReplaced)
{
    const std::string path = PathOf("Settings.ini");
    std::filesystem::create_directory(path);
    testing::internal::CaptureStderr();
    {
        // Reading happens in the constructor and reports the folder. The explicit Save and the
        // auto-save that follow must both leave it in place.
        IniFile ini(path, false, 100000, true);
        ini.Store("S", "k", "1");
        EXPECT_FALSE(ini.Save());
    }
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("warning: Settings file cannot be read: it is a folder (file " + path),
              std::string::npos)
        << warning;
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(Entries(), (std::set<std::string>{"Settings.ini"}));
}

TEST_F(IniFileTest, WindowsFormPathsAreAccepted)
{
    WriteFile("win.ini", "[S]\nk=1\n");
    ASSERT_EQ(::setenv("LUMO_SETTINGS_TEST_DIR", dir.c_str(), 1), 0);
    // The variable is expanded and the backslash taken as a separator while the constructor reads
    // the file, so the variable can be removed right afterwards.
    IniFile ini("%LUMO_SETTINGS_TEST_DIR%\\win.ini", false, 100000, false);
    ::unsetenv("LUMO_SETTINGS_TEST_DIR");
    EXPECT_EQ(ini.Lookup("S", "k", ""), "1");
    EXPECT_EQ(ini.Path(), "%LUMO_SETTINGS_TEST_DIR%\\win.ini") << "the path text stays as given";
}

TEST(IniMemory, ParsesItsText)
{
    // Section and key are looked up in the other case, s and K, and still match.
    IniMemory memory("[S]\nk=v\n", 100000);
    EXPECT_EQ(memory.Lookup("s", "K", ""), "v");
    IniMemory empty;
    EXPECT_EQ(empty.LineSize(), 100000);
    EXPECT_EQ(empty.Text(), "");
}

using JsonFileTest = TempDir;

namespace {

// Writes one value of every kind through the settings interface.
void WriteEveryKind(IniProtocol& store)
{
    store.WriteBool("flag", true);
    store.WriteInt("int", -42);
    store.WriteUInt("uint", 4294967295u);
    // This value and the next need more than the 53 significant bits of a double, so they come
    // back changed if they pass through one on the way.
    store.WriteUInt64("u64", 0x123456789abcdef0u);
    store.WriteInt64("i64", -0x123456789abcdef);
    store.WriteFloat("float", 0.25f);
    store.WriteReal("real", 1.0 / 3.0);
    store.WriteDouble("double", -2.5e-300);
    store.WriteString("text", "a \"quoted\" line\nwith a break");
    StringList list;
    list.Add("one");
    // The empty item sits in the middle so that a reader that drops or stops at empty items gives
    // the wrong count or order.
    list.Add("");
    list.Add("three");
    store.WriteList("list", list, false);
    store.WriteCharArray("chars", {1, 0, 7});
    store.WriteIntArray("ints", {3, -4});
    store.WriteFloatArray("floats", {0.5f, 1.5f});
}

void ExpectEveryKind(IniProtocol& store)
{
    // The defaults passed to the scalar reads differ from the values written, so a key that was
    // lost cannot pass for one that was read.
    EXPECT_TRUE(store.ReadBool("flag", false));
    EXPECT_EQ(store.ReadInt("int", 0), -42);
    EXPECT_EQ(store.ReadUInt("uint", 0), 4294967295u);
    EXPECT_EQ(store.ReadUInt64("u64", 0), 0x123456789abcdef0u);
    EXPECT_EQ(store.ReadInt64("i64", 0), -0x123456789abcdef);
    EXPECT_EQ(store.ReadFloat("float", 0), 0.25f);
    EXPECT_EQ(store.ReadReal("real", 0), 1.0 / 3.0);
    EXPECT_EQ(store.ReadDouble("double", 0), -2.5e-300);
    EXPECT_EQ(store.ReadString("text", ""), "a \"quoted\" line\nwith a break");
    StringList list;
    EXPECT_EQ(store.ReadList("list", list, false), 3);
    EXPECT_EQ(list.Item(0), "one");
    EXPECT_EQ(list.Item(1), "");
    EXPECT_EQ(list.Item(2), "three");
    std::vector<char> chars(3, 9);
    EXPECT_EQ(store.ReadCharArray("chars", chars), 3u);
    EXPECT_EQ(chars, (std::vector<char>{1, 0, 1})) << "chars travel as booleans";
    std::vector<int> ints(3, 9);
    // The count returned is the size of the vector, not the number of elements found: two are
    // stored, the result is 3 and the third slot keeps its 9.
    EXPECT_EQ(store.ReadIntArray("ints", ints), 3u);
    EXPECT_EQ(ints, (std::vector<int>{3, -4, 9})) << "a missing element keeps its value";
    std::vector<float> floats(2);
    store.ReadFloatArray("floats", floats);
    EXPECT_EQ(floats, (std::vector<float>{0.5f, 1.5f}));
}

} // namespace

TEST_F(JsonFileTest, SavesAndLoadsEveryKindOfSetting)
{
    const std::string path = PathOf("Settings.json");
    {
        JsonFile json(path, false, 100000, true);
        WriteEveryKind(json);
        // Checked before saving as well, so a failure after the reload alone points to the file
        // and not to the values held in memory.
        ExpectEveryKind(json);
    }
    JsonFile back(path, false, 100000, false);
    ExpectEveryKind(back);
    EXPECT_EQ(Entries(), (std::set<std::string>{"Settings.json"}));
}

TEST_F(JsonFileTest, UnsignedAndSixtyFourBitValuesAreJsonStrings)
{
    JsonProtocol json(100000);
    json.WriteUInt("u", 7);
    json.WriteInt64("i", -1);
    json.WriteInt("n", 7);
    // Parsed with Poco directly, because the store's own reads accept strings and numbers alike
    // and would hide how a value is stored.
    const auto doc = Poco::JSON::Parser().parse(json.Text()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_TRUE(doc->get("u").isString());
    EXPECT_TRUE(doc->get("i").isString());
    EXPECT_FALSE(doc->get("n").isString());
    EXPECT_EQ(json.ReadUInt("u", 0), 7u);

    // Negative values beyond 2^53 come back exactly.
    for (std::int64_t v : {std::int64_t{-9007199254740993},
                           std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}}) {
        // -9007199254740993 is -(2^53 + 1), which a double rounds to its neighbour. The smallest
        // 64-bit value also has no positive counterpart, so code that negates first overflows.
        json.WriteInt64("i", v);
        EXPECT_EQ(json.ReadInt64("i", 0), v);
    }
    json.WriteInt("n", -12);
    EXPECT_EQ(json.ReadInt64("n", 0), -12) << "a JSON number reads too";
    EXPECT_EQ(json.ReadInt64("missing", 3), 3);
}

TEST_F(JsonFileTest, InvalidJsonIsTracedOnceAndReadsAsEmpty)
{
    TestSupport::TraceCapture capture(5);
    const std::string path = WriteFile("bad.json", "{ \"a\": ");
    JsonFile json(path, false, 100000, false);
    const auto bodies = capture.Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // rfind with position 0 can match at the start only, so this tests for a prefix.
    EXPECT_EQ(bodies[0].rfind("JSON Syntax is invalid. -- ", 0), 0u) << bodies[0];
    EXPECT_EQ(json.ReadInt("a", 5), 5);
    EXPECT_EQ(ReadFile(path), "{ \"a\": ") << "not rewritten without auto-save";
}

TEST_F(JsonFileTest, FileThatDoesNotParseIsKeptAsideByTheNextSave)
{
    // Truncated text and numbers out of range: the parser throws for each.
    for (const std::string content : {"{ \"a\": ", "{\"a\":1e400}", "{\"a\":-1e400}",
                                      "{\"a\":99999999999999999999999}", "7e777"}) {
        SCOPED_TRACE(content);
        const std::string path = WriteFile("user.json", content);
        testing::internal::CaptureStderr();
        {
            // Building the store reads the file and gives the warning; reads then return their
            // defaults and the document counts as empty. The change made here is what the
            // auto-save writes, after the unreadable text has been moved aside.
            JsonFile json(path, false, 100000, true);
            EXPECT_EQ(json.ReadInt("a", 5), 5);
            EXPECT_EQ(json.CountLimit(), 0u);
            json.WriteInt("b", 2);
        } // the auto-save
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("warning: JSON Syntax is invalid. -- "), std::string::npos)
            << warning;
        EXPECT_NE(warning.find(path), std::string::npos) << warning;

        const auto names = Entries();
        ASSERT_EQ(names.size(), 2u);
        // The set is sorted, and user.json is a prefix of the longer name, so the copy kept aside
        // comes last.
        const std::string aside = *names.rbegin();
        EXPECT_EQ(aside.rfind("user.json.broken-", 0), 0u) << aside;
        EXPECT_EQ(ReadFile(PathOf(aside)), content);
        EXPECT_EQ(JsonFile(path, false, 100000, false).ReadInt("b", 0), 2);
        // Removed so that the next round finds two entries again; user.json itself is simply
        // overwritten by WriteFile.
        std::filesystem::remove(PathOf(aside));
    }
}

// A save that cannot write its file says what became of the file, and that is what the folder
// holds: an unreadable file moved aside for the save is put back where it was.
TEST_F(JsonFileTest, SaveOnAFullDiskSaysWhatBecameOfTheFile)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> old; // the file before the save; none when missing
        const char* said;
        std::size_t filesAfterSaving; // the file, and the unreadable one kept aside
    };
    const Case cases[] = {
        {"readable file", std::string("{ \"a\": 1 }"), "; the file keeps its previous content", 1},
        {"file that does not parse", std::string("{ \"a\": "),
         "; the file keeps its previous content", 2},
        {"no file", std::nullopt, "; no file was written", 1},
    };
    const std::string big(8192, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf("user.json");
        // Without old content no file is created, which is the case where the message must say
        // that nothing was written.
        if (c.old)
            WriteFile("user.json", *c.old);
        std::vector<std::string> shown;
        SettingsMessageRoute route([&](const std::string& text) { shown.push_back(text); });
        {
            JsonFile json(path, false, 100000, false);
            json.WriteString("k", big);
            // Drops the parse message that building the store gives for the unreadable file, so
            // the count below is for the save alone.
            shown.clear();
            {
                // The limit ends with this scope, so the second Save further down can write the
                // 8192 characters.
                const TestSupport::FileSizeLimit full(1024);
                EXPECT_FALSE(json.Save());
            }
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].rfind("Settings file " + path + " not saved: ", 0), 0u) << shown[0];
            EXPECT_TRUE(shown[0].ends_with(c.said)) << shown[0];
            if (c.old) {
                // A single entry proves that the unreadable file is back under its own name, with
                // neither a .broken- copy nor a temporary file beside it.
                EXPECT_EQ(Entries(), (std::set<std::string>{"user.json"}));
                EXPECT_EQ(ReadFile(path), *c.old);
            } else {
                EXPECT_TRUE(Entries().empty());
            }

            // With room again the next save still keeps an unreadable file.
            EXPECT_TRUE(json.Save());
        }
        // For the unreadable file two entries are right this time: the new user.json and the old
        // text kept aside by the save that succeeded.
        EXPECT_EQ(Entries().size(), c.filesAfterSaving);
        EXPECT_EQ(JsonFile(path, false, 100000, false).ReadString("k", ""), big);
        for (const auto& name : Entries())
            std::filesystem::remove(PathOf(name));
    }
}

TEST_F(JsonFileTest, FolderInPlaceOfTheFileIsNeverReplaced)
{
    const std::string path = PathOf("user.json");
    std::filesystem::create_directory(path);
    testing::internal::CaptureStderr();
    JsonFile json(path, false, 100000, false);
    // The capture ends before Save is called, so the path must already appear in what the
    // constructor reported.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path), std::string::npos);
    json.WriteInt("b", 2);
    EXPECT_FALSE(json.Save());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(Entries(), (std::set<std::string>{"user.json"}));
}

TEST_F(JsonFileTest, LoadReplacesTheDocument)
{
    const std::string path = WriteFile("s.json", "{ \"a\": 1, \"n\": { \"b\": \"x\" } }");
    JsonFile json(path, true, 100000, false);
    json.WriteInt("old", 1);
    json.Load();
    // Unlike the INI store, which merges, loading JSON discards entries made before it, so old
    // falls back to its default.
    EXPECT_EQ(json.ReadInt("old", -1), -1);
    EXPECT_EQ(json.ReadInt("a", 0), 1);
    // A dot in the key steps into a nested object.
    EXPECT_EQ(json.ReadString("n.b", ""), "x");

    JsonFile missing(PathOf("missing.json"), false, 100000, false);
    EXPECT_EQ(missing.CountLimit(), 0u);
}

TEST(JsonProtocol, ListsAndArrays)
{
    JsonProtocol json(100000);
    StringList list;
    list.Add("a");
    list.Add("b");
    json.WriteList("L", list, true);
    StringList back;
    // An entry already in the list shows that ReadList replaces the contents and does not append.
    // A missing key further down likewise leaves the list empty.
    back.Add("stale");
    EXPECT_EQ(json.ReadList("L", back, true), 2);
    // Text ends each item with the character 3. The literal is split because "\x03b" would be read
    // as one longer hex escape.
    EXPECT_EQ(back.Text(), "a\x03"
                           "b\x03");
    EXPECT_EQ(json.ReadList("missing", back, false), 0);
    EXPECT_EQ(back.Count(), 0u);

    std::vector<int> empty;
    json.WriteIntArray("ints", {1, 2});
    EXPECT_EQ(json.ReadIntArray("ints", empty), 0u) << "the vector is never resized";

    std::vector<double> doubles(2);
    EXPECT_EQ(json.WriteDoubleArray("d", {0.5, 2.0}), 2u);
    EXPECT_EQ(json.ReadDoubleArray("d", doubles), 2u);
    EXPECT_EQ(doubles, (std::vector<double>{0.5, 2.0}));

    json.WriteStringArray("s", {"x", "y"});
    // WriteStringArray puts its elements below Data, so the second one is found at s.Data[1].
    EXPECT_EQ(json.ReadString("s.Data[1]", ""), "y");
    json.WriteString("plain[0]", "p");
    json.WriteString("plain[1]", "q");
    std::vector<std::string> strings{"kept"};
    // Elements stored directly under the key are appended to the vector, and the result counts the
    // two added, not the three it then holds.
    EXPECT_EQ(json.ReadStringArray("plain", strings), 2u);
    EXPECT_EQ(strings, (std::vector<std::string>{"kept", "p", "q"}));
}

TEST(JsonProtocol, ListReadsStopAtTheRealArray)
{
    // The configuration answers "key[i]" of a value that is no array with the value itself.
    struct Case
    {
        const char* document;
        int listItems;         // ReadList("l")
        std::size_t strings;   // ReadStringArray("a")
        std::vector<int> ints; // ReadIntArray("a") over {7, 7, 7}
    };
    // A list is taken whole or not at all: Size 3 over two elements gives 0 items, not 2. Strings
    // count the real elements, so [[1], [2]] gives 2, while the integer read leaves 7 wherever an
    // element is missing or is no number.
    const std::vector<Case> cases = {
        {R"({"l": {"Size": 2, "Data": ["p", "q"]}, "a": [1, 2]})", 2, 2, {1, 2, 7}},
        {R"({"l": {"Size": 5, "Data": "scalar"}, "a": "[x"})", 0, 0, {7, 7, 7}},
        {R"({"l": {"Size": 3, "Data": {"k": 1}}, "a": 4})", 0, 0, {7, 7, 7}},
        {R"({"l": {"Size": 2147483648, "Data": ["x"]}, "a": []})", 0, 0, {7, 7, 7}},
        {R"({"l": {"Size": 4294967295, "Data": "x"}, "a": [[1], [2]]})", 0, 2, {7, 7, 7}},
        {R"({"l": {"Size": 3, "Data": ["p", "q"]}, "a": [5]})", 0, 1, {5, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        JsonProtocol json(100000);
        std::istringstream in(c.document);
        // Parsing raw text allows documents that the store's own writes would not produce, such as
        // a Size that disagrees with Data.
        json.Parse(in);
        StringList list;
        EXPECT_EQ(json.ReadList("l", list, false), c.listItems);
        EXPECT_EQ(list.Count(), static_cast<std::size_t>(c.listItems));
        std::vector<std::string> strings;
        EXPECT_EQ(json.ReadStringArray("a", strings), c.strings);
        EXPECT_EQ(strings.size(), c.strings);
        std::vector<int> ints{7, 7, 7};
        json.ReadIntArray("a", ints);
        EXPECT_EQ(ints, c.ints);
    }
}

TEST(JsonProtocol, BadValuesAndCountsReadAsDefaultsWithATrace)
{
    TestSupport::TraceCapture capture(5);
    JsonProtocol json(100000);
    json.WriteString("word", "abc");
    EXPECT_EQ(json.ReadInt("word", 5), 5);
    EXPECT_EQ(json.ReadDouble("word", 1.5), 1.5);
    json.WriteInt("word.member", 1); // below a non-object

    // The size promises a million items over a single element. The read must refuse on the count
    // and leave the list empty, not return the one item or loop over the rest.
    json.WriteInt("L.Size", 1000000);
    json.WriteString("L.Data[0]", "only");
    StringList list;
    EXPECT_EQ(json.ReadList("L", list, false), 0);
    EXPECT_EQ(list.Count(), 0u);

    const auto bodies = capture.Bodies();
    // One message for each failed call: the two reads of word, the write below it and the list
    // count. ASSERT stops here on a wrong number, before the individual texts are searched.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_TRUE(Contains(bodies, "Setting word not read"));
    EXPECT_TRUE(Contains(bodies, "Setting word.member not written"));
    EXPECT_TRUE(Contains(bodies, "L.Size 1000000 exceeds the elements of L.Data"));
}
