#include "settings/ValueRule.h"
#include "settings/IniSaver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

// What one text gives under a rule: the value, or the fallback with the line (empty: taken).
template <class T> struct TextCase
{
    const char* text;
    T value;
    const char* line;
};

template <class T>
void ExpectCases(const ValueRule<T>& rule, T fallback, const std::vector<TextCase<T>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text: [") + c.text + "]");
        const CheckedValue<T> checked = rule.Take(c.text, fallback);
        EXPECT_EQ(checked.Value, c.value);
        EXPECT_EQ(checked.Refusal, c.line);
    }
}

TEST(ValueRule, IntegerTexts)
{
    const ValueRule<int> rule("Count", 1, 100);
    ExpectCases<int>(rule, 5,
                     {
                         {"42", 42, ""},
                         {" 42\t", 42, ""},
                         {"+7", 7, ""},
                         {"0x10", 16, ""},
                         {"010", 8, ""},
                         {"100", 100, ""},
                         {"", 5, "Count \"\" is not a number; using 5"},
                         {"   ", 5, "Count \"\" is not a number; using 5"},
                         {"abc", 5, "Count abc is not a number; using 5"},
                         {"12abc", 5, "Count 12abc is not a number; using 5"},
                         {"1e2", 100, ""},
                         {"32.0", 32, ""},
                         {"3.5", 5, "Count 3.5 is not a whole number; using 5"},
                         {"1e-3", 5, "Count 1e-3 is not a whole number; using 5"},
                         {"1e39", 5, "Count 1e39 is out of range; using 5"},
                         {"1e400", 5, "Count 1e400 is out of range; using 5"},
                         {"inf", 5, "Count inf is not a number; using 5"},
                         {"1e", 5, "Count 1e is not a number; using 5"},
                         {"0x1e3", 5, "Count 0x1e3 is out of range; using 5"},
                         {"nan", 5, "Count nan is not a number; using 5"},
                         {"--1", 5, "Count --1 is not a number; using 5"},
                         {"0x", 5, "Count 0x is not a number; using 5"},
                         {"09", 5, "Count 09 is not a number; using 5"},
                         {"-1", 5, "Count -1 is out of range; using 5"},
                         {"0", 5, "Count 0 is out of range; using 5"},
                         {"101", 5, "Count 101 is out of range; using 5"},
                         {"99999999999", 5, "Count 99999999999 is out of range; using 5"},
                         {"99999999999999999999999", 5,
                          "Count 99999999999999999999999 is out of range; using 5"},
                     });
}

// Hexadecimal words are 32-bit patterns, and unsigned fields read back the negative form their
// edits show for the upper half.
TEST(ValueRule, IntegerWidths)
{
    ExpectCases<int>(ValueRule<int>::Any("I"), 0,
                     {
                         {"0xFFFFFFFF", -1, ""},
                         {"-2147483648", std::numeric_limits<int>::min(), ""},
                         {"2147483648", 0, "I 2147483648 is out of range; using 0"},
                         {"0x100000000", 0, "I 0x100000000 is out of range; using 0"},
                     });
    ExpectCases<unsigned>(ValueRule<unsigned>::Any("U"), 3u,
                          {
                              {"4294967295", 4294967295u, ""},
                              {"-1", 4294967295u, ""},
                              {"0xFFFFFFFF", 4294967295u, ""},
                              {"4294967296", 3u, "U 4294967296 is out of range; using 3"},
                              {"-2147483649", 3u, "U -2147483649 is out of range; using 3"},
                          });
}

TEST(ValueRule, RealTexts)
{
    const ValueRule<float> rule("Seconds", 0.0f, 10.0f);
    ExpectCases<float>(rule, 1.0f,
                       {
                           {"2.5", 2.5f, ""},
                           {" +2.5 ", 2.5f, ""},
                           {"0", 0.0f, ""},
                           {"1e1", 10.0f, ""},
                           {".5", 0.5f, ""},
                           {"", 1.0f, "Seconds \"\" is not a number; using 1"},
                           {"abc", 1.0f, "Seconds abc is not a number; using 1"},
                           {"2,5", 1.0f, "Seconds 2,5 is not a number; using 1"},
                           {"0x10", 1.0f, "Seconds 0x10 is not a number; using 1"},
                           {"1e", 1.0f, "Seconds 1e is not a number; using 1"},
                           {"+-1", 1.0f, "Seconds +-1 is not a number; using 1"},
                           {"nan", 1.0f, "Seconds nan is not a number; using 1"},
                           {"inf", 1.0f, "Seconds inf is not a number; using 1"},
                           {"-inf", 1.0f, "Seconds -inf is not a number; using 1"},
                           {"1e-50", 1.0f, "Seconds 1e-50 is out of range; using 1"},
                           {"1e39", 1.0f, "Seconds 1e39 is out of range; using 1"},
                           {"-1", 1.0f, "Seconds -1 is out of range; using 1"},
                           {"10.001", 1.0f, "Seconds 10.001 is out of range; using 1"},
                       });
    // A double holds 1e39; the rule's range still bounds it.
    ExpectCases<double>(ValueRule<double>("Rate", 0.0, 1e40, ValueRule<double>::Ends::OpenLow), 2.0,
                        {
                            {"1e39", 1e39, ""},
                            {"0", 2.0, "Rate 0 is out of range; using 2"},
                            {"1e400", 2.0, "Rate 1e400 is out of range; using 2"},
                        });
}

TEST(ValueRule, OpenEndsAndHexLines)
{
    const ValueRule<float> gain("Gain", -2.0f, 2.0f, ValueRule<float>::Ends::Open);
    EXPECT_TRUE(gain.Admits(1.999f));
    EXPECT_FALSE(gain.Admits(2.0f));
    EXPECT_FALSE(gain.Admits(-2.0f));
    EXPECT_FALSE(gain.Admits(std::numeric_limits<float>::quiet_NaN()));

    const auto packet = ValueRule<int>("PacketSize", 1, 0x7FFFF7).ShownInHex();
    EXPECT_EQ(packet.Keep(0x7FFFF8, 0x60000).Refusal,
              "PacketSize 0x7ffff8 is out of range; using 0x60000");
    EXPECT_FALSE(packet.Keep(0x7FFFF7, 0x60000).Refused());
    EXPECT_EQ(packet.Named("Other").Take("zz", 4).Refusal, "Other zz is not a number; using 0x4");
    const std::string longText(100, '7');
    EXPECT_EQ(packet.Take(longText, 1).Refusal,
              "PacketSize " + longText.substr(0, 40) + "... is out of range; using 0x1");
}

// A rule that names its limit does so for every value above it, typed, handed over or beyond
// what the type holds; values below its low end stay out of range.
TEST(ValueRule, ValuesAboveANamedLimitAreSaidToBe)
{
    const auto rate = ValueRule<float>("Rate", 0.0f, 3600.0f, ValueRule<float>::Ends::OpenLow)
                          .NamingItsLimit()
                          .Labelled("Freq");
    const std::string above = " is above the limit of 3600; using 250";
    for (const char* text : {"3600.5", "4000", "1e39", "1e400"})
        EXPECT_EQ(rate.Take(text, 250.0f).Refusal, "Freq (Rate) " + std::string(text) + above)
            << text;
    EXPECT_EQ(rate.Keep(3601.0f, 250.0f).Refusal, "Freq (Rate) 3601" + above);
    EXPECT_EQ(rate.Keep(std::numeric_limits<float>::infinity(), 250.0f).Refusal,
              "Freq (Rate) inf is not a number; using 250");
    for (const char* text : {"0", "-1", "-1e400"})
        EXPECT_EQ(rate.Take(text, 250.0f).Refusal,
                  "Freq (Rate) " + std::string(text) + " is out of range; using 250")
            << text;
    EXPECT_FALSE(rate.Take("3600", 250.0f).Refused());
    const auto open = ValueRule<int>("N", 0, 8, ValueRule<int>::Ends::Open).NamingItsLimit();
    EXPECT_EQ(open.Take("8", 1).Refusal, "N 8 is above the limit of 8; using 1");
}

// One wording for every way a value arrives: a value handed over (Keep) is worded as its text
// would be, and a window field's rule names its label beside the key, also under another key.
TEST(ValueRule, LabelledLinesAndHandedValues)
{
    const auto duration =
        ValueRule<float>("SamplingDuration", 0.0f, 10.0f).Labelled("Logging Duration");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(duration.Take("nan", 0.005f).Refusal,
              "Logging Duration (SamplingDuration) nan is not a number; using 0.005");
    EXPECT_EQ(duration.Take("11", 1.0f).Refusal,
              "Logging Duration (SamplingDuration) 11 is out of range; using 1");
    EXPECT_EQ(duration.Keep(nan, 1.0f).Refusal,
              "Logging Duration (SamplingDuration) nan is not a number; using 1");
    EXPECT_EQ(duration.Keep(-inf, 1.0f).Refusal,
              "Logging Duration (SamplingDuration) -inf is not a number; using 1");
    EXPECT_EQ(duration.Keep(20.0f, 1.0f).Refusal,
              "Logging Duration (SamplingDuration) 20 is out of range; using 1");
    EXPECT_EQ(duration.Named("Other").Take("x", 1.0f).Refusal,
              "Logging Duration (Other) x is not a number; using 1");
    EXPECT_EQ(ValueRule<int>("BMSize", 4, 4092).Labelled("BM Size").Take("1e39", 32).Refusal,
              "BM Size (BMSize) 1e39 is out of range; using 32");
    EXPECT_EQ(ChoiceRule("Mode", {"Off", "On"}).Labelled("Row Switch").Take("x", 1).Refusal,
              "Row Switch (Mode) x is not one of Off, On; using On");
}

// A stored value the rule refuses is reported once: the store then holds the value in use, and
// lines refused before a sink is set reach it when it is.
TEST(ValueRule, CheckedSettingsRewriteWhatTheyRefuse)
{
    IniParser store;
    store.SetText("Seconds=nan\nCount=12\n[List]\nArraySize=3\nItem0=1\nItem1=x\nItem2=2\n");
    float seconds = 0;
    int count = 0;
    int missing = 0;
    std::vector<int> items;
    store.Add(CheckedIniSetting<float>(ValueRule<float>("Seconds", 0.0f, 10.0f), &seconds, 1.0f));
    store.Add(CheckedIniSetting<int>(ValueRule<int>("Count", 1, 100), &count, 5));
    store.Add(CheckedIniSetting<int>(ValueRule<int>("Missing", 1, 100), &missing, 9));
    store.Add(CheckedIniListV<int>("List", "Item", &items, ValueRule<int>("Item", 0, 3), 0, true));
    store.Load();
    EXPECT_EQ(seconds, 1.0f);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(missing, 9);
    EXPECT_EQ(items, (std::vector<int>{1, 0, 2}));

    std::vector<std::string> lines;
    store.Protocol().SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"Seconds nan is not a number; using 1",
                                               "List/Item1 x is not a number; using 0"}));
    store.Load();
    EXPECT_EQ(lines.size(), 2u) << "the store holds the values in use";
    const std::string text = store.Text();
    EXPECT_NE(text.find("Seconds=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Item1=0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Missing"), std::string::npos) << "a missing key stays missing";
}

// A text names a choice only as the choice is written; everything else is refused as numbers are.
TEST(ChoiceRule, TextsNameTheirChoicesOnly)
{
    const ChoiceRule rule("Mode", {"Off", "On"});
    const std::string tail = " is not one of Off, On; using On";
    const struct
    {
        const char* text;
        int fallback;
        int value;
        std::string line;
    } cases[] = {
        {"On", 0, 1, ""},
        {"\tOff ", 1, 0, ""},
        {"on", 1, 1, "Mode on" + tail},
        {"1", 1, 1, "Mode 1" + tail},
        {"", 1, 1, "Mode \"\"" + tail},
        {"OnOffOnOffOnOffOnOffOnOffOnOffOnOffOnOffOnOff", 1, 1,
         "Mode OnOffOnOffOnOffOnOffOnOffOnOffOnOffOnOff..." + tail},
        {"x", 7, 7, "Mode x is not one of Off, On; using 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CheckedValue<int> checked = rule.Take(c.text, c.fallback);
        EXPECT_EQ(checked.Value, c.value);
        EXPECT_EQ(checked.Refusal, c.line);
    }
}

// A real is kept in its file as StoredText; a value whose text would read back outside the range
// (or as nothing) is not admitted, so what a rule admits and saves loads back admitted.
TEST(ValueRule, RealsAreAdmittedOnlyWhenTheirStoredTextIsInRange)
{
    const ValueRule<float> rate("Rate", 0.0f, static_cast<float>(4294967295.0 / 1e6),
                                ValueRule<float>::Ends::OpenLow);
    EXPECT_EQ(StoredText(4294.967f), "4294.97");
    EXPECT_FALSE(rate.Admits(4294.967f));
    EXPECT_EQ(rate.Take("4294.967", 1800.0f).Value, 1800.0f);
    EXPECT_TRUE(rate.Admits(4294.96f));
    EXPECT_TRUE(rate.Admits(1e-30f));
    const ValueRule<double> hz("Hz", 0.0, 4294967295.0);
    EXPECT_TRUE(hz.Admits(4294967295.0));
    EXPECT_FALSE(hz.Admits(std::nextafter(4294967295.0, 5e9)));
    // Near an open end: a value whose six digits round onto the end is refused.
    const ValueRule<float> above("Above", 1.0f, 2.0f, ValueRule<float>::Ends::OpenLow);
    EXPECT_FALSE(above.Admits(std::nextafter(1.0f, 2.0f)));
    EXPECT_TRUE(above.Admits(1.00001f));
}

// A text with more digits than its key's file keeps is taken as the file gives it back, with one
// line; a text naming the value as its file or its shortest form does is taken quietly.
TEST(ValueRule, TextsMorePreciseThanTheKeyKeepsAreTakenAsKept)
{
    const ValueRule<float> seconds("SamplingDuration", 0.0f, 31536000.0f);
    ExpectCases<float>(seconds, 1.0f,
                       {
                           {"0.1", 0.1f, ""},
                           {"1e-40", 1e-40f, ""},
                           {"9.99995e-41", 1e-40f, ""},
                           {"31536000", 31536000.0f, ""},
                           {"31536001", 31536000.0f,
                            "SamplingDuration 31536001 is more precise than the key keeps; "
                            "using 3.1536e+07"},
                           {"250.123456", 250.123f,
                            "SamplingDuration 250.123456 is more precise than the key keeps; "
                            "using 250.123"},
                           {"1234567", 1234570.0f,
                            "SamplingDuration 1234567 is more precise than the key keeps; "
                            "using 1.23457e+06"},
                       });
    ExpectCases<double>(ValueRule<double>::Any("Hz"), 1.0,
                        {
                            {"0.3", 0.3, ""},
                            {"250.0000004", 250.0000004, ""},
                            {"0.30000000000000004", 0.3,
                             "Hz 0.30000000000000004 is more precise than the key keeps; using "
                             "0.3"},
                        });
    EXPECT_EQ(seconds.Kept(250.123456f), 250.123f);
    EXPECT_EQ(ValueRule<int>::Any("I").Take("1e1", 0).Value, 10);
}

// A double field handed to a float key takes what the float key admits and keeps.
TEST(ValueRule, ADoubleKeptAsAFloatTakesWhatTheFloatKeyDoes)
{
    const ValueRule<float> key("Clk.SampleRate", 0.0f, static_cast<float>(4294967295.0 / 1e6),
                               ValueRule<float>::Ends::OpenLow);
    const auto field = ValueRule<double>::KeptAsFloat(key).Labelled("Clock Freq").ShownWith(3);
    ExpectCases<double>(
        field, 400.0,
        {
            {"250.5", 250.5, ""},
            {"0.1", static_cast<double>(0.1f), ""},
            {"4294.96", static_cast<double>(4294.96f), ""},
            {"4294.966", 400.0,
             "Clock Freq (Clk.SampleRate) 4294.966 is out of range; using "
             "400.000"},
            {"1e39", 400.0, "Clock Freq (Clk.SampleRate) 1e39 is out of range; using 400.000"},
            {"1e-50", 400.0, "Clock Freq (Clk.SampleRate) 1e-50 is out of range; using 400.000"},
            {"250.123456", static_cast<double>(250.123f),
             "Clock Freq (Clk.SampleRate) 250.123456 is more precise than the "
             "key keeps; using 250.123"},
        });
    EXPECT_FALSE(field.Admits(4294.966));
    EXPECT_TRUE(field.Admits(static_cast<double>(4294.96f)));
    EXPECT_EQ(field.Show(static_cast<double>(0.1f)), "0.100");
}

// Values in the lines as their fields show them: in their decimals when those read back, in
// the shortest text otherwise (six digits at least before an exponent), unsigned ones signed.
TEST(ValueRule, ValuesAreShownAsTheirFieldsShowThem)
{
    EXPECT_EQ(ShownNumber(100000.0, -1), "100000");
    EXPECT_EQ(ShownNumber(1e12, -1), "1e+12");
    EXPECT_EQ(ShownNumber(1234567.0, -1), "1234567");
    EXPECT_EQ(ShownNumber(0.0001f, -1), "0.0001");
    EXPECT_EQ(ShownNumber(0.00001f, -1), "1e-05");
    EXPECT_EQ(ShownNumber(1e-40f, -1), "1e-40");
    EXPECT_EQ(ShownNumber(1e-40f, 1), "1e-40");
    EXPECT_EQ(ShownNumber(1800.0f, 3), "1800.000");
    EXPECT_EQ(ValueRule<float>::Any("F").ShownWith(3).Show(0.0004f), "0.0004");
    EXPECT_EQ(ValueRule<unsigned>::Any("U").ShownAsSigned().Show(4294967295u), "-1");
    EXPECT_EQ(ValueRule<unsigned>::Any("U").Show(4294967295u), "4294967295");
}

// Flags take "0" and "1", the texts the files write; a refused text is replaced in the store.
TEST(CheckedIniFlag, TakesZeroAndOneOnly)
{
    for (const std::string text : {"0", "1", " 1 ", "", "abc", "2", "-1", "true", "nan"}) {
        SCOPED_TRACE(text);
        IniParser store;
        store.SetText("Flag=" + text + "\n");
        bool flag = false;
        store.Add(CheckedIniFlag("Flag", &flag, true));
        std::vector<std::string> lines;
        store.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        store.Load();
        const bool taken = text == "0" || text == "1" || text == " 1 ";
        EXPECT_EQ(flag, taken ? text.find('1') != std::string::npos : true);
        EXPECT_EQ(lines.size(), taken ? 0u : 1u);
        if (!taken) {
            EXPECT_EQ(lines[0], "Flag " + (text.empty() ? std::string("\"\"") : text) +
                                    " is not one of 0, 1; using 1");
            EXPECT_EQ(store.Protocol().Lookup("", "Flag", ""), "1");
        }
    }
}

// A bounded list under a rule: each refused element takes the fallback with its own line.
TEST(ReadBoundedList, ElementsUnderARule)
{
    IniParser store;
    store.SetText("[Delay]\nArraySize=3\nP0=5\nP1=-1\nP2=x\n");
    std::vector<unsigned> list;
    std::vector<std::string> lines;
    store.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
    ReadBoundedList(store.Protocol(), "Delay", "P", list, 256u, 8,
                    ValueRule<unsigned>("P", 0u, 1000u));
    EXPECT_EQ(list, (std::vector<unsigned>{5, 256, 256}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Delay/P1 -1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Delay/P2 x is not a number; using 256");
}

// A list's count under its rule: a text that is no whole count up to the list's limit is refused
// with one line, never read by its leading digits; the list keeps its length (a count above the
// limit takes the limit) and the store holds the length used. A count of 0 keeps a list's length,
// so it is refused for a list that is not empty. A count beyond the entries the section holds is
// said once, those entries reading their default.
TEST(ReadBoundedList, CountsUnderTheirRule)
{
    const struct
    {
        const char* count;
        std::size_t length; // of the list that starts with two entries; the section holds 3
        std::string line;   // empty: taken
    } cases[] = {
        {"3", 3, ""},
        {" 0x3 ", 3, ""},
        {"3.0", 3, ""},
        {"2.5", 3, "Delay/ArraySize 2.5 is not a whole number; using 3"},
        {"3 entries", 3, "Delay/ArraySize 3 entries is not a number; using 3"},
        {"4x", 3, "Delay/ArraySize 4x is not a number; using 3"},
        {"", 3, "Delay/ArraySize \"\" is not a number; using 3"},
        {"-1", 3, "Delay/ArraySize -1 is out of range; using 3"},
        {"0", 3, "Delay/ArraySize 0 is out of range; using 3"},
        {"1e1", 8, "Delay/ArraySize 1e1 is out of range; using 8"},
        {"9", 8, "Delay/ArraySize 9 is out of range; using 8"},
        {"99999999999", 8, "Delay/ArraySize 99999999999 is out of range; using 8"},
        {"5", 5, "Delay/ArraySize 5 counts 2 entries the section lacks (first P3); they read 256"},
        {"1e0", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        IniParser store;
        store.SetText(std::string("[Delay]\nArraySize=") + c.count + "\nP0=5\nP1=6\nP2=7\n");
        std::vector<std::string> lines;
        store.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        std::vector<unsigned> list{9, 9};
        ReadBoundedList(store.Protocol(), "Delay", "P", list, 256u, 8,
                        ValueRule<unsigned>("P", 0u, 1000u));
        EXPECT_EQ(list.size(), c.length);
        EXPECT_EQ(lines,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        if (!c.line.empty() && c.line.find("counts") == std::string::npos) {
            EXPECT_EQ(store.Protocol().Lookup("Delay", "ArraySize", ""), std::to_string(c.length));
        }
    }
    // A refused count keeps the entries the section holds in a row from the first, and the
    // list's length when it holds none.
    const struct
    {
        const char* text;
        std::vector<unsigned> values;
    } held[] = {
        {"[Delay]\nArraySize=2.5\nP0=1\nP1=2\nP2=3\nP3=4\n", {1, 2, 3, 4}},
        {"[Delay]\nArraySize=2.5\nP0=1\nP2=3\n", {1}},
        {"[Delay]\nArraySize=2.5\nQ0=1\n", {256, 256}},
        {"[Delay]\nArraySize=x\nP0=1\nP1=2\nP2=3\nP3=4\nP4=5\nP5=6\nP6=7\nP7=8\nP8=9\n",
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.text);
        IniParser store;
        store.SetText(c.text);
        std::vector<std::string> lines;
        store.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        std::vector<unsigned> list{9, 9};
        ReadBoundedList(store.Protocol(), "Delay", "P", list, 256u, 8,
                        ValueRule<unsigned>("P", 0u, 1000u));
        EXPECT_EQ(list, c.values);
        EXPECT_EQ(lines.size(), 1u);
    }
    // An empty list takes a count of 0, and keeps its length without a count.
    for (const char* text : {"[Delay]\nArraySize=0\nP0=1\n", "[Delay]\nP0=1\n"}) {
        IniParser store;
        store.SetText(text);
        std::vector<std::string> lines;
        store.Protocol().SetRefusalSink([&lines](const std::string& l) { lines.push_back(l); });
        std::vector<unsigned> list;
        ReadBoundedList(store.Protocol(), "Delay", "P", list, 256u, 8,
                        ValueRule<unsigned>("P", 0u, 1000u));
        EXPECT_TRUE(list.empty()) << text;
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

} // namespace
