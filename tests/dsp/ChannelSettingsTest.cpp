/*
 * Ties the DSP records to the texts a settings store reads and writes. The first tests register a
 * record, load it through a RecordingProtocol, and compare the order of the keys asked for and the
 * values that end up in the record. The later ones put the records into one DspRecords store, give
 * one key a text, and follow it through load, refusal line, second load and save. The DspKeyCase
 * rows and DspFlags drive them, and a sweep over the saved keys fails for a key that has no case.
 * A new or renamed key therefore needs an entry here too.
 */
#include "dsp/ChannelInfo.h"
#include "dsp/FftInfo.h"
#include "dsp/ToneGeneratorDataType.h"

#include "settings/IniFile.h"
#include "settings/IniSaver.h"
#include "tests/common/RuleRoundTrip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// Settings text in memory that records the keys in the order the bindings read them.
class RecordingProtocol : public Corvane::IniMemory
{
public:
    explicit RecordingProtocol(const std::string& text) : Corvane::IniMemory(text, 100000) {}

    // Gets one entry per read call, repeats included, so comparing it with ElementsAre checks the
    // order and also that no key is read twice.
    std::vector<std::string> keys;

    // The key is noted before the base class looks it up, so a missing key is recorded as well.
    // The qualified IniMemory:: call is needed: a plain ReadBool would come back to this override
    // without end.
    bool ReadBool(const std::string& key, bool fallback) override
    {
        keys.push_back(key);
        return IniMemory::ReadBool(key, fallback);
    }
    int ReadInt(const std::string& key, int fallback) override
    {
        keys.push_back(key);
        return IniMemory::ReadInt(key, fallback);
    }
    std::uint32_t ReadUInt(const std::string& key, std::uint32_t fallback) override
    {
        keys.push_back(key);
        // Goes through the signed reader of the base class, by its qualified name so that the
        // ReadInt override does not note the key a second time. A default of 4096 passes as int
        // 4096 and comes back as 4096u.
        return static_cast<std::uint32_t>(IniMemory::ReadInt(key, static_cast<int>(fallback)));
    }
    float ReadFloat(const std::string& key, float fallback) override
    {
        keys.push_back(key);
        return IniMemory::ReadFloat(key, fallback);
    }
    std::string ReadString(const std::string& key, const std::string& fallback) override
    {
        keys.push_back(key);
        return IniMemory::ReadString(key, fallback);
    }
};

// FFT records take fixed defaults: Fps 99 and Enable false are put in before registration, and a
// load of nothing must still give 10 and true.
TEST(FftInfoSettings, ChannelKeysFollowTheNameInTheirOrderWithTheBuiltInDefaults)
{
    EXPECT_EQ(FftChannelName(0, 1), "FFT [0][1]");
    FftInfo info;
    info.Fps = 99.0f; // the registered default is the record's built-in one, not this
    info.Enable = false;
    Corvane::IniSettingsStore store;
    // The caller passes the whole key prefix, "-FftChannel." included, where the DDC and DUC
    // channel functions below take the bare channel name and their keys gain "-Channel.".
    RegisterFftInfoSettings(store, FftChannelName(0, 1) + "-FftChannel.", info);
    // With no text each key is missing, so whatever the record holds after the load is a
    // registered default.
    RecordingProtocol empty("");
    store.Load(empty);
    const std::string p = "FFT [0][1]-FftChannel.";
    EXPECT_THAT(empty.keys,
                ElementsAre(p + "Enable", p + "Source", p + "Window", p + "Fasd", p + "FasdEnable",
                            p + "OutputMode", p + "TriggerMode", p + "Fps", p + "ThresholdFile"));
    EXPECT_TRUE(info.Enable);
    EXPECT_EQ(info.Fps, 10.0f);
    EXPECT_EQ(info.Fasd, 1.0f);
    EXPECT_EQ(info.TriggerMode, 2);
    EXPECT_EQ(info.ThresholdFile, "..\\..\\Config\\tlsRAM_40db.ini");

    // Three of the nine keys are given, to show that stored values replace the defaults of Fps,
    // Window and Enable under another prefix.
    RecordingProtocol stored("FftCached.Fps=2.5\nFftCached.Window=6\nFftCached.Enable=0\n");
    FftInfo cached;
    Corvane::IniSettingsStore cachedStore;
    RegisterFftInfoSettings(cachedStore, "FftCached.", cached);
    cachedStore.Load(stored);
    EXPECT_EQ(cached.Fps, 2.5f);
    EXPECT_EQ(cached.Window, 6);
    EXPECT_FALSE(cached.Enable);
}

// Unlike the FFT record, a DDC channel's defaults are the values the record holds when it is
// registered, so the record must be filled in before that call.
TEST(DdcChannelSettings, ElevenKeysDefaultToTheValuesHeldAtRegistration)
{
    EXPECT_EQ(Lumo::DdcChannelName(1, 12), "DDC[1][12]");
    auto info = Lumo::DefaultDdcChannelInfo();
    info.Source = 3;
    Corvane::IniSettingsStore store;
    Lumo::RegisterDdcChannelSettings(store, "DDC[0][3]", info);
    info.Source = 9; // changed after registration; loading restores the registered default
    // Source is left out of the text, so the load puts back the 3 held at registration over the
    // later 9, while Frequency and FrameMode.sz come from the text.
    RecordingProtocol text(
        "DDC[0][3]-Channel.Frequency=72.5\nDDC[0][3]-Channel.FrameMode.sz=4096\n");
    store.Load(text);
    const std::string p = "DDC[0][3]-Channel.";
    EXPECT_THAT(text.keys,
                ElementsAre(p + "Source", p + "Frequency", p + "ModFrequency", p + "Enable",
                            p + "SpectrumInvert", p + "File", p + "FrameMode.mode",
                            p + "FrameMode.sz", p + "FrameMode.delay", p + "FrameMode.en",
                            p + "FrameMode.sched"));
    EXPECT_EQ(info.Source, 3);
    EXPECT_EQ(info.Frequency, 72.5f);
    EXPECT_EQ(info.ModFrequency, 5.0f);
    EXPECT_EQ(info.File, "..\\..\\Config\\ddc_2sorva_Fs1800MHz_BW10MHz.ini");
    EXPECT_EQ(info.FrameMode.sz, 4096u);
}

TEST(DdcChannelSettings, CachedAndCollectionKeysInTheirOrderAndDefaults)
{
    // The values set here differ from the expected defaults, so the load has to replace them:
    // frequency 1 becomes 70, file "x" becomes empty, bypass 7 becomes 0 and schedule "y" becomes
    // empty. The cached keys thus have fixed defaults, unlike those of a channel.
    Lumo::DdcChannelInfo cached;
    cached.Frequency = 1.0f;
    cached.File = "x";
    int bypass = 7;
    std::string schedule = "y";
    Corvane::IniSettingsStore store;
    // Bypass and schedule file are variables outside the record. Their keys carry "Ddc." without
    // "Cached.", and the bypass is read between the record's File and its frame mode.
    Lumo::RegisterDdcCachedSettings(store, cached, bypass, schedule);
    RecordingProtocol empty("");
    store.Load(empty);
    EXPECT_THAT(empty.keys,
                ElementsAre("Ddc.Cached.Source", "Ddc.Cached.Frequency", "Ddc.Cached.ModFrequency",
                            "Ddc.Cached.Enable", "Ddc.Cached.SpectrumInvert", "Ddc.Cached.File",
                            "Ddc.BypassDDC", "Ddc.Cached.FrameMode.mode", "Ddc.Cached.FrameMode.sz",
                            "Ddc.Cached.FrameMode.delay", "Ddc.Cached.FrameMode.en",
                            "Ddc.Cached.FrameMode.sched", "Ddc.ScheduleFreqsFile"));
    EXPECT_EQ(cached.Frequency, 70.0f);
    EXPECT_EQ(cached.ModFrequency, 5.0f);
    EXPECT_TRUE(cached.File.empty());
    EXPECT_EQ(bypass, 0);
    EXPECT_TRUE(schedule.empty());
}

// A tune a whole rate or more from 0 gives way to the tune in the band its word gives, as the key
// keeps it, with one line; one inside (below 0 too: the mirror image), or one judged without a
// rate, is taken as it is.
TEST(DdcChannelSettings, ATuneOutsideTheBandGivesWayToTheTuneItRuns)
{
    struct Case
    {
        float mhz;
        // In MHz, like the tune; 0 stands for a rate that is not known, and then no limit is
        // applied.
        double rate;
        float used;
        const char* line; // "": none
    };
    // Ends in a space because the refusal is the full key, a space and then the text of the case.
    const char* key = "DDC[1][2]-Channel.Frequency ";
    // Whole multiples of the rate drop out and the sign stays. For -312.5 at 250 the ratio is
    // -1.25, which leaves -0.25 and so -62.5 MHz. For 1e6 at 1800, 555 rates make 999000 and leave
    // 1000. The rate itself is already outside: 250 at 250 leaves 0, while 249.999 is kept.
    const Case cases[] = {
        {70.0f, 250.0, 70.0f, ""},
        {0.0f, 250.0, 0.0f, ""},
        {249.999f, 250.0, 249.999f, ""},
        {-62.5f, 250.0, -62.5f, ""},
        {-249.999f, 250.0, -249.999f, ""},
        {250.0f, 250.0, 0.0f,
         "250 is out of range: the tuner takes -250 to 250 MHz, short of the board's rate; using "
         "0"},
        {-312.5f, 250.0, -62.5f,
         "-312.5 is out of range: the tuner takes -250 to 250 MHz, short of the board's rate; "
         "using -62.5"},
        {1e6f, 1800.0, 1000.0f,
         "1e+06 is out of range: the tuner takes -1800 to 1800 MHz, short of the board's rate; "
         "using 1000"},
        {-2000.0f, 1800.0666, -199.933f,
         "-2000 is out of range: the tuner takes -1800.0667 to 1800.0667 MHz, short of the "
         "board's rate; using -199.933"},
        {1e6f, 0.0, 1e6f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mhz) + " MHz at " + std::to_string(c.rate));
        const auto checked = Lumo::TuneInBand("DDC[1][2]-Channel.", c.mhz, c.rate);
        EXPECT_EQ(checked.Value, c.used);
        // An empty line in the case means that no refusal is expected. Otherwise the whole text
        // must match, including the value used, so that the message and checked.Value cannot drift
        // apart.
        EXPECT_EQ(checked.Refusal, *c.line ? key + std::string(c.line) : std::string());
    }
}

// The channel record follows the DDC channel rule: Sid 0x40 is absent from the text and survives
// the load because it was held at registration. The cached record has fixed defaults, and its
// stream id key is called StreamId where the channel's is Sid.
TEST(DucChannelSettings, ChannelAndCachedKeys)
{
    EXPECT_EQ(Lumo::DucChannelName(0, 2), "DUC[0][2]");
    Lumo::DucChannelInfo info;
    info.Sid = 0x40;
    Corvane::IniSettingsStore channel;
    Lumo::RegisterDucChannelSettings(channel, "DUC[0][2]", info);
    RecordingProtocol text("DUC[0][2]-Channel.Enable=1\n");
    channel.Load(text);
    const std::string p = "DUC[0][2]-Channel.";
    EXPECT_THAT(text.keys, ElementsAre(p + "Source", p + "Sid", p + "Frequency", p + "Enable",
                                       p + "SpectrumInvert", p + "File"));
    EXPECT_EQ(info.Sid, 0x40);
    EXPECT_TRUE(info.Enable);

    Lumo::DucChannelInfo cached;
    Corvane::IniSettingsStore store;
    Lumo::RegisterDucCachedSettings(store, cached);
    RecordingProtocol empty("");
    store.Load(empty);
    EXPECT_THAT(empty.keys,
                ElementsAre("Duc.Cached.Source", "Duc.Cached.StreamId", "Duc.Cached.Frequency",
                            "Duc.Cached.Enable", "Duc.Cached.SpectrumInvert", "Duc.Cached.File"));
    EXPECT_EQ(cached.Frequency, 70.0f);
    EXPECT_EQ(cached.File, "..\\..\\Config\\ddc_Fs250p0MHz_BW10p0MHz.ini");
}

TEST(ToneSettings, SixKeysJoinNameAndSuffixAndSaveBack)
{
    // The second tone given here, 1, 2 and 3, is overwritten by the first, which is why freq2, ph2
    // and gain2 read 10, 45 and 0.5.
    auto tone = ToneGeneratorDataType::BothTonesFrom({10.0f, 45.0f, 0.5f, 1.0f, 2.0f, 3.0f});
    EXPECT_EQ(tone.freq2, 10.0f);
    EXPECT_EQ(tone.ph2, 45.0f);
    EXPECT_EQ(tone.gain2, 0.5f);
    // An IniParser is used because this test also saves. Load reads from the recording text passed
    // to it, while Save writes into the parser's own text, so the 0.25 found there at the end has
    // travelled through the tone record.
    Corvane::IniParser store;
    RegisterToneSettings(store, "Tone0", tone);
    RecordingProtocol text("Tone0-tone_gain1=0.25\n");
    store.Load(text);
    EXPECT_THAT(text.keys, ElementsAre("Tone0-tone_freq1", "Tone0-tone_ph1", "Tone0-tone_gain1",
                                       "Tone0-tone_freq2", "Tone0-tone_ph2", "Tone0-tone_gain2"));
    EXPECT_EQ(tone.gain1, 0.25f);
    EXPECT_EQ(tone.freq1, 10.0f);
    store.Save();
    EXPECT_THAT(store.Text(), testing::HasSubstr("Tone0-tone_gain1=0.25\n"));
}

// One numeric key of a DSP record as "Settings.ini" holds it: its default as the lines show it,
// whether it is real, texts one past its limits and a text at its far end, which it keeps.
struct DspKeyCase
{
    // The full key, prefix included, as it stands in front of the equals sign and at the start of
    // a refusal line.
    std::string key;
    const char* shownDefault;
    bool real;
    // Texts that read as numbers but break the key's limits. It is empty for keys that take any
    // finite float.
    std::vector<const char*> outside;
    // Compared with the saved text character by character, so it has to be spelled the way the
    // store writes the number, as in "1e-38" or "3.40282e+38".
    const char* inside;
};

// Every record of the DSP pages in one store, as "Settings.ini" holds them.
struct DspRecords
{
    Corvane::IniParser store;
    Lumo::DdcChannelInfo info = Lumo::DefaultDdcChannelInfo();
    Lumo::DdcChannelInfo cached;
    int bypass = 0;
    std::string schedule;
    FftInfo channel;
    FftInfo fftCached;
    ToneGeneratorDataType tone = ToneGeneratorDataType::BothTonesFrom({10.0f, 0.0f, 0.5f, 0, 0, 0});
    Lumo::DucChannelInfo duc;
    Lumo::DucChannelInfo ducCached;

    // Source and Enable are set before the DDC channel is registered, so they become its defaults.
    // The tables below rely on it with "2" for Source and "1" for Enable.
    DspRecords()
    {
        info.Source = 2;
        info.Enable = true;
        Lumo::RegisterDdcChannelSettings(store, "DDC[0][1]", info);
        Lumo::RegisterDdcCachedSettings(store, cached, bypass, schedule);
        // The last argument is the number of sources on offer: with 5 the key takes 0 to 4. The
        // cached record is registered without a count, and its Source goes up to 2147483647.
        RegisterFftInfoSettings(store, "FFT [0][0]-FftChannel.", channel, 5);
        RegisterFftInfoSettings(store, "FftCached.", fftCached);
        RegisterToneSettings(store, "Tone0", tone);
        Lumo::RegisterDucChannelSettings(store, "DUC[0][2]", duc);
        Lumo::RegisterDucCachedSettings(store, ducCached);
    }
    // Loads `text`; the lines of what the records refuse go to `lines`.
    void Load(const std::string& text, std::vector<std::string>& lines)
    {
        store.SetText(text);
        // The sink has to be in place before the load, because the lines arise during it. It holds
        // a reference to the caller's vector and stays set afterwards, so a later store.Load()
        // adds to the same vector, which must still exist.
        store.Protocol().SetRefusalSink(
            [&lines](const std::string& line) { lines.push_back(line); });
        store.Load();
    }
};

// These prefixes must agree with the names registered in the DspRecords constructor. With a
// mismatch the text would reach no record and no refusal line would appear.
const std::string DdcKey = "DDC[0][1]-Channel.";
const std::string FftKey = "FFT [0][0]-FftChannel.";
const std::string DucKey = "DUC[0][2]-Channel.";

// The flags of the records with their defaults.
const std::vector<std::pair<std::string, std::string>>& DspFlags()
{
    // Built on the first call, from inside a test, when the prefix strings it joins already exist.
    static const std::vector<std::pair<std::string, std::string>> flags{
        {DdcKey + "Enable", "1"},           {DdcKey + "SpectrumInvert", "0"},
        {DdcKey + "FrameMode.en", "0"},     {"Ddc.Cached.Enable", "0"},
        {"Ddc.Cached.SpectrumInvert", "0"}, {"Ddc.Cached.FrameMode.en", "0"},
        {DucKey + "Enable", "0"},           {DucKey + "SpectrumInvert", "0"},
        {"Duc.Cached.Enable", "0"},         {"Duc.Cached.SpectrumInvert", "0"},
        {FftKey + "Enable", "1"},           {FftKey + "FasdEnable", "0"},
        {"FftCached.Enable", "1"},          {"FftCached.FasdEnable", "0"},
    };
    return flags;
}

// Every numeric key of the DDC, FFT, tone and DUC records, under every bad value: refused with
// one line naming the key, the value and the default used, and the store then holds the default.
// The text at the far end of each key's range loads and saves back unchanged, without a line;
// every key of the records is a numeric key here, a flag or a text.
TEST(DspRecordSettings, EveryNumericKeyRefusesBadValuesWithOneLineAndKeepsWhatItAdmits)
{
    const std::string& ddc = DdcKey;
    const std::string& fft = FftKey;
    const std::string& duc = DucKey;
    // Limits sit at the edges of what a register or type holds: 16777215 is 2^24 - 1, so 16777216
    // is refused. For Fps, 1 / 1e-38 is 1e38 and fits a float, while 1 / 1e-40 is 1e40 and does
    // not, although 1e-40 itself can be held.
    const std::vector<DspKeyCase> keys{
        {ddc + "Source", "2", false, {"-1", "3"}, "0"},
        {ddc + "Frequency", "70", true, {}, "-3.40282e+38"},
        {ddc + "ModFrequency", "5", true, {}, "3.40282e+38"},
        {ddc + "FrameMode.mode", "0", false, {"2", "4294967296"}, "1"},
        // The frame size register counts 24 bits; a delay is a word given in decimal.
        {ddc + "FrameMode.sz", "0", false, {"-1", "16777216", "4294967296"}, "16777215"},
        {ddc + "FrameMode.delay", "0", false, {"-1", "2147483648", "4294967296"}, "2147483647"},
        {ddc + "FrameMode.sched", "0", false, {"2"}, "1"},
        {"Ddc.Cached.Source", "0", false, {"-1", "3"}, "2"},
        {"Ddc.Cached.Frequency", "70", true, {}, "0.0001"},
        {"Ddc.Cached.ModFrequency", "5", true, {}, "-2.5"},
        {"Ddc.Cached.FrameMode.mode", "0", false, {"2"}, "1"},
        {"Ddc.BypassDDC", "0", false, {"-1", "2"}, "1"},
        {"Ddc.Cached.FrameMode.sz", "0", false, {"-1", "16777216", "4294967296"}, "16777215"},
        {"Ddc.Cached.FrameMode.delay", "0", false, {"-1", "2147483648"}, "2147483647"},
        {"Ddc.Cached.FrameMode.sched", "0", false, {"2"}, "1"},
        {fft + "Source", "0", false, {"-1", "5"}, "4"}, // a board offering five sources
        {fft + "Window", "0", false, {"-1", "8"}, "7"},
        {fft + "Fasd", "1", true, {"-0.1", "2"}, "0"},
        {fft + "OutputMode", "0", false, {"-1", "2"}, "1"},
        {fft + "TriggerMode", "2", false, {"-1", "3"}, "0"},
        {fft + "Fps", "10", true, {"0", "-1", "1e-40"}, "1e-38"}, // 1 / Fps is a float
        {"FftCached.Source", "0", false, {"-1"}, "2147483647"},
        {"FftCached.Window", "0", false, {"8"}, "7"},
        {"FftCached.Fasd", "1", true, {"2"}, "1"},
        {"FftCached.OutputMode", "0", false, {"2"}, "1"},
        {"FftCached.TriggerMode", "2", false, {"3"}, "0"},
        {"FftCached.Fps", "10", true, {"0"}, "3.40282e+38"},
        {"Tone0-tone_freq1", "10", true, {}, "-1e+30"},
        {"Tone0-tone_ph1", "0", true, {}, "359.5"},
        {"Tone0-tone_gain1", "0.5", true, {"2", "-2"}, "-1.99999"},
        {"Tone0-tone_freq2", "10", true, {}, "1e+30"},
        {"Tone0-tone_ph2", "0", true, {}, "-90"},
        {"Tone0-tone_gain2", "0.5", true, {"2.5"}, "1.99999"},
        // The DUC source and input stream id fields have 8 and 16 bits.
        {duc + "Source", "0", false, {"-7", "256"}, "255"},
        {duc + "Sid", "0", false, {"-1", "65536", "0x7fffffff"}, "65535"},
        {duc + "Frequency", "0", true, {}, "12.25"},
        {"Duc.Cached.Source", "0", false, {"-1", "256"}, "255"},
        {"Duc.Cached.StreamId", "0", false, {"-1", "65536"}, "65535"},
        {"Duc.Cached.Frequency", "70", true, {}, "-12.25"},
    };
    // Texts that no numeric key takes. The largest float is about 3.4e38, so 1e39 is too big for a
    // float, and 1e400 is too big for a double as well.
    const char* common[] = {"", "abc", "7 MHz", "nan", "inf", "-inf", "1e39", "1e400"};
    for (const DspKeyCase& k : keys) {
        std::vector<std::pair<std::string, bool>> refused; // text, read as a number
        for (const char* text : common) {
            const std::string t = text;
            // Integer and real keys alike: only a finite number is out of range (1e400 too,
            // beyond every type).
            refused.emplace_back(t, t == "1e39" || t == "1e400");
        }
        for (const char* text : k.outside)
            refused.emplace_back(text, true);
        for (const auto& [text, number] : refused) {
            SCOPED_TRACE(k.key + "=" + text);
            // New records for each text, so that neither a value nor a line left by the text
            // before can count for this one.
            DspRecords records;
            std::vector<std::string> lines;
            records.Load(k.key + "=" + text + "\n", lines);
            // An empty value is shown in the line as two quote marks, since nothing would be
            // visible otherwise.
            const std::string shown = text.empty() ? "\"\"" : text;
            // For example, "Ddc.Cached.FrameMode.sz=16777216" must give exactly
            // "Ddc.Cached.FrameMode.sz 16777216 is out of range; using 0", and "abc" the same with
            // "is not a number". ElementsAre also rejects a second line.
            EXPECT_THAT(lines, ElementsAre(k.key + " " + shown +
                                           (number ? " is out of range; using "
                                                   : " is not a number; using ") +
                                           k.shownDefault));
            // Loads again without setting the text anew, and with the same sink. If the refused
            // text were still in the store, it would be refused again and a second line would
            // follow.
            records.store.Load();
            EXPECT_EQ(lines.size(), 1u) << "the store holds the default";
        }
        SCOPED_TRACE(k.key + "=" + k.inside);
        DspRecords records;
        std::vector<std::string> lines;
        records.Load(k.key + "=" + k.inside + "\n", lines);
        records.store.Save();
        // Looks the key up in the unnamed section. "missing" is what comes back if the save did
        // not write it, and it equals none of the expected texts.
        EXPECT_EQ(records.store.Protocol().Lookup("", k.key, "missing"), k.inside);
        records.store.Load();
        // Covers both loads, before and after the save. The message reads lines.front() only when
        // the check fails, and then there is a line to show.
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
    // Every key the records hold.
    const std::vector<std::string> texts{DdcKey + "File",           "Ddc.Cached.File",
                                         "Ddc.ScheduleFreqsFile",   FftKey + "ThresholdFile",
                                         "FftCached.ThresholdFile", DucKey + "File",
                                         "Duc.Cached.File"};
    // Saving untouched records writes out the keys they registered, which gives a list to compare
    // with the tables. A key added to a binding without a case fails here by name.
    DspRecords fresh;
    fresh.store.Save();
    for (const auto& [section, stored] : fresh.store.Protocol().Sections())
        for (const auto& [key, value] : stored) {
            const bool listed = std::any_of(keys.begin(), keys.end(),
                                            [&](const auto& k) { return k.key == key; }) ||
                                std::any_of(DspFlags().begin(), DspFlags().end(),
                                            [&](const auto& f) { return f.first == key; }) ||
                                std::find(texts.begin(), texts.end(), key) != texts.end();
            EXPECT_TRUE(section.empty() && listed) << section << "/" << key << " has no case";
        }
}

// The flags of the DSP records are "0" or "1"; any other text takes the flag's default with one
// line, and the store then holds the default.
TEST(DspRecordSettings, EveryFlagRefusesOtherTextsWithOneLine)
{
    for (const auto& [key, fallback] : DspFlags())
        for (const std::string text : {"", "abc", "nan", "inf", "1e400", "-1", "2", "true"}) {
            SCOPED_TRACE(key + "=" + text);
            DspRecords records;
            std::vector<std::string> lines;
            records.Load(key + "=" + text + "\n", lines);
            // An ASSERT, since the checks below index the first line and must not run when there
            // is none.
            ASSERT_EQ(lines.size(), 1u);
            const std::string shown = text.empty() ? "\"\"" : text;
            // rfind with position 0 tests whether the line starts with the key and the value. The
            // reason in the middle is left open; the start and the end are fixed.
            EXPECT_EQ(lines[0].rfind(key + " " + shown + " ", 0), 0u) << lines[0];
            // "; using " has eight characters and a flag's default has one, hence the last 9.
            EXPECT_EQ(lines[0].substr(lines[0].size() - 9), "; using " + fallback) << lines[0];
            records.store.Load();
            EXPECT_EQ(lines.size(), 1u) << "the store holds the default";
        }
}

// What a DSP record's real rule admits is kept as text the next load admits as well.
TEST(DspRecordSettings, WhatARuleAdmitsLoadsBackAdmitted)
{
    const auto ddc = Lumo::DdcRules("D.");
    const auto duc = Lumo::DucRules("U.", "Sid");
    const auto fft = FftRules("F.", 5);
    const auto tone = ToneRules("T");
    // The added values are hard to keep as text. 1.999999f written with six digits would become 2,
    // which the gain keys refuse, and 1e-40f lies below the smallest normal float. A value that a
    // rule admits must not turn into a text that it refuses.
    for (const auto* rule :
         {&ddc.Frequency, &ddc.ModFrequency, &duc.Frequency, &fft.Fasd, &fft.Fps, &tone.Frequency1,
          &tone.Phase1, &tone.Gain1, &tone.Frequency2, &tone.Phase2, &tone.Gain2})
        TestSupport::ExpectAdmittedValuesLoadBack(*rule, {1e-40f, 1.99999f, 1.999999f});
}

} // namespace
