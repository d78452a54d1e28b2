/*
 * Checks settings that bind a variable to a section and key, and the stores that carry them to INI
 * or JSON text. Add registers a binding, Load fills the variables from the store or from each
 * binding's default, and Save writes their current values back. Bindings hold pointers, so the
 * variables must live as long as the store uses them. Record puts the same set of bindings on
 * either store, while other tests give a parser text in memory to pin down list counts, missing
 * keys and sections.
 */
#include "settings/IniSaver.h"
#include "tests/common/TraceCapture.h"
#include "tests/settings/TempDir.h"

#include <Poco/Util/JSONConfiguration.h>
#include <QCoreApplication>

using namespace Corvane;
using SettingsTest::TempDir;

namespace {

// A settings record as the application writes them: members bound one by one, then loaded.
template <class Store> struct Record : Store
{
    // The scalars start at values other than their bound defaults, so a default seen after loading
    // was really put there by Load.
    bool enabled = false;
    int count = 0;
    unsigned mask = 0;
    float gain = 0;
    double rate = 0;
    std::string name;
    // The length is fixed here: this binding stores one AlertField key per element and no count.
    std::vector<char> alerts = std::vector<char>(2);
    std::vector<int> targets;

    // Load comes last because it fills only what has been added. The base depends on the template
    // parameter, so Add and Load need this-> to be found.
    explicit Record(const std::string& path) : Store(path, false, true)
    {
        this->Add(IniSetting<bool>("Main", "Enabled", &enabled, true));
        this->Add(IniSetting<int>("Main", "Count", &count, 7));
        this->Add(IniSetting<unsigned>("Main", "Mask", &mask, 0xFFFFFFF0u));
        this->Add(IniSetting<float>("Main", "Gain", &gain, 1.5f));
        this->Add(IniSetting<double>("Main", "Rate", &rate, 2.5e9));
        // Bound without a section, so the key stands at the top of the file, ahead of the first
        // section.
        this->Add(IniSetting<std::string>("Name", &name, "default name"));
        this->Add(IniSetting<std::vector<char>>("Main", "Alert", &alerts, {1, -1}));
        this->Add(IniListV<int>("Targets", "Target", &targets, -2, true));
        this->Load();
    }

    // Awkward values on purpose: the name contains characters of the INI syntax, -128 is the
    // lowest signed byte, and a third has no finite decimal form.
    void Change()
    {
        enabled = false;
        count = -3;
        mask = 0x12345678;
        gain = 0.125f;
        rate = 1.0 / 3.0;
        name = "a=b ]";
        alerts = {5, -128};
        targets = {10, 20, 30};
    }

    void ExpectChanged() const
    {
        EXPECT_FALSE(enabled);
        EXPECT_EQ(count, -3);
        EXPECT_EQ(mask, 0x12345678u);
        EXPECT_EQ(gain, 0.125f);
        // Only the rate gets a tolerance, as its decimal text may lose the last bits. 0.125 is
        // exact in binary and is compared as it is.
        EXPECT_NEAR(rate, 1.0 / 3.0, 1e-15);
        EXPECT_EQ(name, "a=b ]");
        EXPECT_EQ(alerts, (std::vector<char>{5, -128}));
        EXPECT_EQ(targets, (std::vector<int>{10, 20, 30}));
    }
};

// Gives Record the three-argument constructor it calls; JsonRecordStore does the same for JSON, so
// only the storage differs.
struct IniRecordStore : IniSaver
{
    IniRecordStore(const std::string& path, bool inFolder, bool autoSave)
        : IniSaver(path, inFolder, autoSave)
    {
    }
};

struct JsonRecordStore : JsonSaver
{
    JsonRecordStore(const std::string& path, bool inFolder, bool autoSave)
        : JsonSaver(path, inFolder, autoSave)
    {
    }
};

} // namespace

using TypedSettings = TempDir;

TEST_F(TypedSettings, RecordOnAMissingFileGetsDefaultsAndWritesEveryKey)
{
    const std::string path = PathOf("Settings.ini");
    {
        Record<IniRecordStore> record(path);
        EXPECT_TRUE(record.enabled);
        EXPECT_EQ(record.count, 7);
        EXPECT_EQ(record.mask, 0xFFFFFFF0u);
        EXPECT_EQ(record.gain, 1.5f);
        EXPECT_EQ(record.rate, 2.5e9);
        EXPECT_EQ(record.name, "default name");
        EXPECT_EQ(record.alerts, (std::vector<char>{1, -1}));
        EXPECT_TRUE(record.targets.empty()) << "no ArraySize: the length stays";
        record.Save();
    }
    // Keys come out in alphabetical order within a section, not in the order they were added. The
    // mask 0xFFFFFFF0 is written as the signed number -16, and the empty list still writes its
    // count.
    EXPECT_EQ(ReadFile(path), "Name=default name\n"
                              "\n[Main]\n"
                              "AlertField0=1\nAlertField1=-1\n"
                              "Count=7\nEnabled=1\nGain=1.5\nMask=-16\nRate=2500000000\n"
                              "\n[Targets]\nArraySize=0\n");
}

TEST_F(TypedSettings, RecordValuesRoundTripThroughTheIniFile)
{
    const std::string path = PathOf("Settings.ini");
    {
        Record<IniRecordStore> record(path);
        record.Change();
        record.Save();
    }
    // A new record begins from its own initial values, so the changed ones can only have come from
    // the file.
    Record<IniRecordStore> back(path);
    back.ExpectChanged();
}

TEST_F(TypedSettings, SameRecordLoadsAndSavesAsJson)
{
    const std::string path = PathOf("Settings.json");
    {
        Record<JsonRecordStore> record(path);
        EXPECT_EQ(record.count, 7);
        EXPECT_EQ(record.name, "default name");
        record.Change();
        record.Save();
    }
    Record<JsonRecordStore> back(path);
    back.ExpectChanged();
    // Saving must leave no second file in the folder.
    EXPECT_EQ(Entries(), (std::set<std::string>{"Settings.json"}));
}

TEST_F(TypedSettings, JsonKeysIgnoreSections)
{
    // The JSON store addresses keys alone: a section does not separate them.
    JsonSaver saver(PathOf("flat.json"), false, false);
    int a = 1;
    int b = 2;
    saver.Add(IniSetting<int>("A", "Key", &a, 0));
    saver.Add(IniSetting<int>("B", "Key", &b, 0));
    // Both bindings write the one key "Key". The second is saved last, so its 2 replaces the 1,
    // and both variables then load 2.
    saver.Save();
    a = b = 0;
    saver.Load();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

TEST_F(TypedSettings, ListBindings)
{
    IniParser parser;
    std::vector<int> plain(2, 5);
    std::vector<int> sized;
    std::vector<char> bytes;
    std::vector<unsigned> words;
    parser.Add(IniListV<int>("Plain", "P", &plain, 9, false));
    parser.Add(IniListV<unsigned>("Words", "W", &words, 0x80000000u, true));
    parser.Add(IniListV<int>("Sized", "S", &sized, 9, true));
    parser.Add(IniListV<char>("Sized", "B", &bytes, 'x', true));
    // Each list has a gap for its default: P0 gives 9, S1 gives 9 between 1 and 16, B1 and B2 give
    // 'x', and W1 gives 0x80000000. W0=-1 fills an unsigned element with all bits set.
    parser.SetText("[Plain]\nP1=4\n[Sized]\nArraySize=3\nS0=1\nS2=0x10\nB0=-1\n"
                   "[Words]\nArraySize=2\nW0=-1\n");
    parser.Load();
    EXPECT_EQ(plain, (std::vector<int>{9, 4})) << "without a count the length stays";
    EXPECT_EQ(sized, (std::vector<int>{1, 9, 16}));
    EXPECT_EQ(bytes, (std::vector<char>{-1, 'x', 'x'})) << "two lists in a section share the count";
    EXPECT_EQ(words, (std::vector<unsigned>{0xFFFFFFFFu, 0x80000000u}));

    sized = {7};
    bytes = {1, 2};
    words = {0xFFFFFFFFu};
    // Cleared so that the text below comes from Save alone and the old S2 does not linger.
    parser.Protocol().Clear();
    parser.Save();
    // The lists in [Sized] now have 1 and 2 elements and write the same ArraySize; the byte list
    // was added later, so 2 remains.
    EXPECT_EQ(parser.Text(), "\n[Plain]\nP0=9\nP1=4\n\n[Sized]\nArraySize=2\nB0=1\nB1=2\nS0=7\n"
                             "\n[Words]\nArraySize=1\nW0=-1\n")
        << "writeCount false writes the elements only; the last list's count wins";
}

// A count above the list's limit takes the limit, a negative one keeps the list's length, each
// with one line; entries the count takes in that the section lacks read the default, said once.
TEST_F(TypedSettings, ListCountsOutsideTheirRuleAreSaidOnce)
{
    // With -4, the one entry V0 in the section gives a length of 1. Without entries the list keeps
    // its 2 elements, which take the default 0 and not the 1 they started with. A count of 3 with
    // only V0 lacks V1 and V2, hence "2 entries".
    const struct
    {
        const char* text;
        std::vector<int> values;
        const char* line;
    } cases[] = {
        {"[L]\nArraySize=2000000000\nV0=3\nV1=4\nV2=5\nV3=6\n",
         {3, 4, 5, 6},
         "L/ArraySize 2000000000 is out of range; using 4"},
        {"[L]\nArraySize=-4\nV0=8\n", {8}, "L/ArraySize -4 is out of range; using 1"},
        {"[L]\nArraySize=-4\n", {0, 0}, "L/ArraySize -4 is out of range; using 2"},
        {"[L]\nArraySize=3\nV0=8\n",
         {8, 0, 0},
         "L/ArraySize 3 counts 2 entries the section lacks (first V1); they read 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IniParser parser;
        std::vector<int> values(2, 1);
        // The last argument is the limit: a count of 2000000000 is cut to 4 and so never becomes
        // an allocation.
        parser.Add(IniListV<int>("L", "V", &values, 0, true, 4));
        std::vector<std::string> lines;
        // Set before Load, which is when the counts are judged.
        parser.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        parser.SetText(c.text);
        parser.Load();
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

TEST_F(TypedSettings, BindingsAddressTheirOwnSections)
{
    IniParser parser;
    int a = 0;
    int b = 0;
    std::string text = "x";
    std::vector<char> bytes(3);
    parser.Add(IniSetting<int>("A", "Key", &a, 1));
    parser.Add(IniSetting<int>("B", "Key", &b, 2));
    parser.Add(IniSetting<std::string>("A", "Text", &text, "dflt"));
    parser.Add(IniSetting<std::vector<char>>("A", "Byte", &bytes, {4}));
    // "key" is found for "Key", so names match regardless of case. Section B is absent altogether
    // and its binding takes the default 2.
    parser.SetText("[A]\nkey=10\nText=\n");
    parser.Load();
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(text, "") << "a key stored empty is not missing";
    EXPECT_EQ(bytes, (std::vector<char>{4, 0, 0})) << "a short default gives 0 beyond its end";
    // Loading from A and B must not leave the parser standing in one of them.
    EXPECT_EQ(parser.Protocol().CurrentSection, "");

    bytes = {1, -1, 0};
    parser.Save();
    EXPECT_EQ(parser.Protocol().Lookup("A", "ByteField0", ""), "1");
    EXPECT_EQ(parser.Protocol().Lookup("A", "ByteField1", ""), "-1");
}

TEST_F(TypedSettings, StoreKeepsClonesInRegistrationOrder)
{
    IniParser parser;
    int value = 0;
    {
        // Gone before Load runs, so the parser has to work on its own copies. The variable it
        // points to is not copied and must stay alive.
        IniSetting<int> temporary("S", "K", &value, 3);
        parser.Add(temporary);
        parser.Add(&temporary);
    }
    // Binding the same key twice is allowed and counted twice.
    EXPECT_EQ(parser.Count(), 2u);
    parser.Load();
    EXPECT_EQ(value, 3);
    // Drops the bindings but leaves the variable alone; the Save that follows has nothing to
    // write, so 8 does not reach the text.
    parser.Clear();
    value = 8;
    parser.Save();
    EXPECT_EQ(parser.Text(), "");
}

TEST_F(TypedSettings, ReaderNeverWritesTheFile)
{
    const std::string path = WriteFile("ro.ini", "[S]\nK=4\n");
    {
        IniReader reader(path);
        int value = 0;
        reader.Add(IniSetting<int>("S", "K", &value, 0));
        reader.Load();
        EXPECT_EQ(value, 4);
        value = 5;
        // The file is compared only after the reader is destroyed, so a write at destruction would
        // be noticed too.
        reader.Save();
    }
    EXPECT_EQ(ReadFile(path), "[S]\nK=4\n");
    EXPECT_EQ(IniSaver::DefaultFileName(), "Settings.ini");
}

TEST_F(TypedSettings, RecordsLiveInTheProgramsFolder)
{
    // Qt allows one application object at a time, and the first half of the test needs there to be
    // none.
    if (QCoreApplication::instance())
        GTEST_SKIP() << "makes its own application object";
    {
        // No application object: the program file is unknown and the working folder is used,
        // not its parent.
        IniRecordStore store("Settings.ini", true, false);
        EXPECT_EQ(store.ApplicationFolder(), "");
        EXPECT_EQ(store.Protocol().Path(), "Settings.ini");
    }
    WriteFile("Settings.ini", "[S]\nK=12\n");
    // QCoreApplication keeps references to argc and argv, so these and the string behind them are
    // declared before it and outlive it. The path need not exist; it places the program in the
    // test folder, beside the Settings.ini written above.
    std::string program = PathOf("lumo");
    int argc = 1;
    char* argv[] = {program.data(), nullptr};
    QCoreApplication app(argc, argv);
    IniRecordStore store("Settings.ini", true, false);
    EXPECT_EQ(store.ApplicationFolder(), dir + "/");
    int value = 0;
    store.Add(IniSetting<int>("S", "K", &value, 0));
    store.Load();
    EXPECT_EQ(value, 12);
}

TEST_F(TypedSettings, JsonSaverGetAndSet)
{
    const std::string path = WriteFile("s.json", R"({ "a": { "b": 2, "c": "text" }, "n": 1.5 })");
    JsonSaver saver(path, false, false);
    // A dot steps into a nested object, numbers come back as text, and "." alone returns the whole
    // document.
    EXPECT_EQ(saver.Get("a.c"), "text");
    EXPECT_EQ(saver.Get("a.b"), "2");
    EXPECT_EQ(saver.Get("n"), "1.5");
    EXPECT_EQ(saver.Get("missing"), "");
    EXPECT_NE(saver.Get(".").find("\"c\": \"text\""), std::string::npos) << saver.Get(".");

    saver.Set(R"({ "name": "a.c", "value": "new" })");
    EXPECT_EQ(saver.Get("a.c"), "new");
    saver.Set(R"({ "name": "a.b", "value": 42 })");
    EXPECT_EQ(saver.Protocol().Configuration().getString("a.b"), "42");

    // In turn: no JSON at all, an empty name, an empty value, no name, and an array in place of an
    // object. Each must leave a.c as it was.
    for (const char* ignored :
         {"not json", R"({ "name": "", "value": "x" })", R"({ "name": "a.c", "value": "" })",
          R"({ "value": "x" })", R"([ "name", "value" ])"})
        saver.Set(ignored);
    EXPECT_EQ(saver.Get("a.c"), "new");

    // The name "." replaces the whole document. The value is a string that itself contains JSON,
    // hence the escaped quotes, and the old a.c is gone afterwards.
    saver.Set(R"({ "name": ".", "value": "{ \"only\": 1 }" })");
    EXPECT_EQ(saver.Get("only"), "1");
    EXPECT_EQ(saver.Get("a.c"), "");
    saver.Set(R"({ "name": ".", "value": "{ broken" })");
    EXPECT_EQ(saver.Get("only"), "1") << "a document that does not parse changes nothing";
}
