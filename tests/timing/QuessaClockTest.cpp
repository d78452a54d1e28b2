#include "tests/timing/CountSettingCases.h"
#include "tests/timing/QuessaAppRig.h"

#include "board/frontend/PulseRepetition.h"
#include "clocks/lmk04820/Lmk04820.h"
#include "images/idrom/PmcIdromLayout.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/quessa/QuessaModels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>

namespace {

using namespace Corvane;
using QuessaApp::AppRig;
using App = Quessa_Clock::ApplicationIo;

} // namespace

TEST(QuessaClock, OpenWithoutTheBoardPostsTheFailureAndItsCause)
{
    AppRig rig;
    rig.app->Open();
    EXPECT_FALSE(rig.app->IsOpen());
    const auto& texts = rig.status.Texts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], App::OpenFailureText);
    EXPECT_FALSE(texts[1].empty());
    EXPECT_NE(texts[1], App::OpenedText);
}

// A board that did not open is not programmed: Start says so at once instead of waiting out
// every SPI and calibration poll.
TEST(QuessaClock, StartAfterAFailedOpenSkipsTheHardware)
{
    AppRig rig;
    rig.app->Open();
    ASSERT_FALSE(rig.app->IsOpen());
    rig.status.Clear();
    EXPECT_FALSE(rig.app->Start());
    EXPECT_EQ(rig.clock.SleptNs(), 0);
    EXPECT_EQ(rig.status.Texts(1), std::vector<std::string>{App::NotOpenText});
    EXPECT_FALSE(rig.app->Timer().Enabled());
    EXPECT_TRUE(rig.app->Stopped());
}

// Nor is a board that did not open stopped or closed: Stop and Close touch no register, wait
// for nothing and say nothing. An open board says it closed once, however often Close comes.
TEST(QuessaClock, StopAndCloseAfterAFailedOpenSkipTheHardwareAndSayNothing)
{
    AppRig rig;
    rig.app->Open();
    ASSERT_FALSE(rig.app->IsOpen());
    rig.status.Clear();
    rig.app->Stop();
    rig.app->Close();
    rig.app->Close();
    EXPECT_EQ(rig.clock.SleptNs(), 0);
    EXPECT_TRUE(rig.status.Texts().empty());
    EXPECT_TRUE(rig.app->Stopped());
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: -  SW: -");

    QuessaApp::BoardRig board;
    board.app->Open();
    ASSERT_TRUE(board.app->IsOpen());
    board.status.Clear();
    board.app->Close();
    board.app->Close();
    EXPECT_EQ(board.status.Texts(), std::vector<std::string>{App::ClosedText});
}

TEST(QuessaClock, RateToleranceIsRelativeToTheRequestedRate)
{
    struct Case
    {
        double expected, actual;
        bool within;
    };
    const Case cases[] = {
        {400e6, 419e6, true},  {400e6, 421e6, false}, {400e6, 381e6, true},
        {400e6, 379e6, false}, {400e6, 400e6, true},  {400e6, 420e6, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::WithinTolerance(c.expected, c.actual, App::RateTolerance), c.within)
            << c.expected << " " << c.actual;
}

TEST(QuessaClock, PllOverrideReplacesTheTuningValuesAndReportsThem)
{
    AppRig rig;
    std::array<std::uint32_t, 10> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto event = [&] {
        auto& v = values;
        return Lmk04820PllTuningEvent(nullptr, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                      v[9]);
    };
    auto plain = event();
    rig.app->PllReport(plain);
    EXPECT_EQ(values, (std::array<std::uint32_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(rig.status.Texts().empty());

    auto& record = rig.app->Record();
    record.PllOverride = true;
    record.PllOverrideValues = {11, 12, 13, 14, 15, 16, 17, 18, 19, 4000000000u};
    auto forced = event();
    rig.app->PllReport(forced);
    EXPECT_EQ(values, record.PllOverrideValues);
    ASSERT_EQ(rig.status.Texts(1).size(), 1u);
    EXPECT_EQ(rig.status.Texts()[0], "CLKin0_R: 11, CLKin1_R: 12, CLKin2_R: 13, N1: 14, R2: 15, "
                                     "N2: 16, N2_Cal: 17, N2_Pre: 18, OD: 19, "
                                     "Feedback_OD: 4000000000");
}

namespace {

using QuessaApp::BoardRig;

Sim::FmcTriggerModel& TriggerModel(BoardRig& rig)
{
    return *rig.sim->Find<Sim::FmcTriggerModel>();
}

TarvoAFE_PulseRepetitionInterval& Generator(BoardRig& rig)
{
    return dynamic_cast<TarvoAFE_PulseRepetitionInterval&>(rig.app->Board().Pri());
}

} // namespace

TEST(QuessaClock, OpenStartStopCloseOnTheBoard)
{
    BoardRig rig;
    auto& app = *rig.app;
    app.Open();
    ASSERT_TRUE(app.IsOpen());
    EXPECT_EQ(
        rig.status.Texts(3),
        (std::vector<std::string>{
            App::OpenedText, "Logic Version: 103, Hdw Variant: 0, Revision: 105, Subrevision: 0",
            "Board Family: 4, Type: 4  (Quessa), Board Revision: 1, Chip: LX75T"}));
    EXPECT_EQ(app.ModuleName(), "Quessa");
    EXPECT_EQ(app.RevisionText(), "B");
    rig.status.Clear();

    ASSERT_TRUE(app.Start());
    EXPECT_EQ(rig.status.Texts(2),
              (std::vector<std::string>{App::StartedText, "Actual PLL Frequency: 4e+08"}));
    EXPECT_TRUE(app.SerDesCalibrationOk());
    EXPECT_TRUE(app.PllLocked());
    EXPECT_EQ(app.PllLockText(), " + ");
    EXPECT_TRUE(app.Timer().Enabled());
    EXPECT_TRUE(TriggerModel(rig).Running());
    EXPECT_FALSE(TriggerModel(rig).SoftwareTrigger());
    EXPECT_EQ(app.TriggerStatusText(), "M: +  SW: -");

    app.EnableSoftwareTrigger(true);
    EXPECT_TRUE(TriggerModel(rig).SoftwareTrigger());
    EXPECT_EQ(app.TriggerStatusText(), "M: +  SW: +");
    rig.status.Clear();

    // Stop turns the trigger bit off, and the status says so.
    app.Stop();
    EXPECT_EQ(rig.status.Texts(1), (std::vector<std::string>{App::StoppedText}));
    EXPECT_FALSE(TriggerModel(rig).SoftwareTrigger());
    EXPECT_FALSE(TriggerModel(rig).Running());
    EXPECT_EQ(app.TriggerStatusText(), "M: -  SW: -");
    EXPECT_FALSE(app.Timer().Enabled());
    EXPECT_TRUE(app.Stopped());

    // A second run: the trigger comes back on only when asked again.
    ASSERT_TRUE(app.Start());
    EXPECT_EQ(app.TriggerStatusText(), "M: +  SW: -");
    app.Stop();
    app.Close();
    EXPECT_FALSE(app.IsOpen());
    EXPECT_EQ(rig.status.Texts().back(), App::ClosedText);
}

TEST(QuessaClock, StartProgramsClockAndTriggerFromTheSettings)
{
    struct Case
    {
        int referenceSource, extClock, sampleSource, extTrigger, framed, edge;
        int frameSize;
        // Read back from the board.
        int referenceInput;
        bool frameBit;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0, 0, 16384, 2, false},
        {0, 1, 0, 1, 1, 1, 1000, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameSize);
        BoardRig rig;
        auto& s = rig.app->Record();
        s.ReferenceClockSource = c.referenceSource;
        s.ExtClockSrcSelection = c.extClock;
        s.SampleClockSource = c.sampleSource;
        s.ExtTriggerSrcSelection = c.extTrigger;
        s.ExternalTrigger = c.extTrigger;
        s.Framed = c.framed;
        s.EdgeTrigger = c.edge;
        s.FrameSize = c.frameSize;
        s.ReferenceRate = 10.0f;
        s.DecimationEnable = c.framed != 0;
        s.DecimationFactor = 4;
        rig.app->Open();
        ASSERT_TRUE(rig.app->Start());
        auto& clock = rig.app->Board().ClockIo();
        auto& trigger = rig.app->Board().TriggerCfg();
        EXPECT_EQ(clock.ReferenceClockSource(), c.referenceInput);
        EXPECT_EQ(clock.ReferenceRate(), 10'000'000.0);
        EXPECT_EQ(clock.SampleClockSource(), c.sampleSource);
        EXPECT_EQ(trigger.Framed(), c.frameBit);
        EXPECT_EQ(trigger.EdgeTrigger(), c.edge != 0);
        EXPECT_EQ(trigger.ExternalTrigger(), c.extTrigger != 0);
        EXPECT_EQ(trigger.ExtTriggerSrcSelection(), c.extTrigger);
        EXPECT_EQ(trigger.FrameSize(), unsigned(c.frameSize));
        EXPECT_EQ(trigger.Decimation(), c.framed ? 4u : 0u);
        for (const auto& text : rig.status.Texts())
            EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    }
}

TEST(QuessaClock, PulsePatternFileProgramsTheGenerator)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::vector<std::pair<unsigned, unsigned>> entries; // delay, width
    };
    std::string forty = "[Delay]\nArraySize=40\n[Width]\nArraySize=40\n";
    const Case cases[] = {
        {"defaults fill",
         "[Delay]\nArraySize=3\nP0=500\n[Width]\nArraySize=3\n",
         {{500, 256}, {256, 256}, {256, 256}}},
        {"shorter list wins",
         "[Delay]\nArraySize=5\n[Width]\nArraySize=2\nP1=9\n",
         {{256, 256}, {256, 9}}},
        {"no widths", "[Delay]\nArraySize=4\nP0=1\n", {}},
        {"cut to 32", forty, std::vector<std::pair<unsigned, unsigned>>(32, {256, 256})},
        {"negative count", "[Delay]\nArraySize=-7\n[Width]\nArraySize=1\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardRig rig;
        rig.folders.Write("pattern.ini", c.file);
        auto& s = rig.app->Record();
        s.PulsePatternIniFile = "pattern.ini";
        s.PulseEnable = true;
        s.PulsePeriod = 5000;
        s.PulseFiniteFrames = true;
        s.PulseFiniteFrameCount = 700;
        rig.app->Open();
        ASSERT_TRUE(rig.app->Start());
        auto& pri = Generator(rig);
        EXPECT_TRUE(pri.Enabled());
        EXPECT_TRUE(pri.ControlBit2());
        EXPECT_FALSE(pri.ControlBit3());
        EXPECT_EQ(pri.ControlField(), 700u);
        std::vector<std::pair<unsigned, unsigned>> entries;
        for (const auto& e : pri.Entries()) {
            EXPECT_EQ(e.interval, 5000u);
            entries.emplace_back(e.triggerParameters, e.captureWindow);
        }
        EXPECT_EQ(entries, c.entries);

        // The next Start reads the file again: a missing one programs nothing.
        rig.app->Stop();
        std::filesystem::remove("pattern.ini");
        ASSERT_TRUE(rig.app->Start());
        EXPECT_TRUE(pri.Entries().empty());
    }
}

// Each case's lines are said, and the clocks start all the same.
TEST(QuessaClock, TriggerAndPulseCountsOutsideTheirFieldsAreSaid)
{
    for (const auto& c : TimingTest::CountSettingCases()) {
        SCOPED_TRACE(testing::Message()
                     << c.frameSize << " " << c.decimationFactor << " " << c.finiteFrames);
        BoardRig rig;
        auto& s = rig.app->Record();
        s.Framed = 1;
        s.FrameSize = c.frameSize;
        s.DecimationEnable = c.decimation;
        s.DecimationFactor = c.decimationFactor;
        s.PulseFiniteFrameCount = c.finiteFrames;
        rig.app->Open();
        rig.status.Clear();
        ASSERT_TRUE(rig.app->Start());
        auto& trigger = rig.app->Board().TriggerCfg();
        EXPECT_EQ(trigger.FrameSize(), c.frameCount);
        EXPECT_EQ(trigger.Decimation(), c.decimationField);
        EXPECT_EQ(Generator(rig).ControlField(), c.frameCountField);
        std::vector<std::string> lines;
        for (const auto& text : rig.status.Texts(2))
            if (text != App::StartedText && text.rfind(App::ActualRateText, 0) != 0)
                lines.push_back(text);
        EXPECT_EQ(lines, c.lines);
    }
}

// The ID-ROM identity is written as part of the whole image, which the write reads first: the
// rest of the EEPROM keeps its contents, also when nothing read it before; when the EEPROM does
// not answer the read, nothing is written.
TEST(QuessaClock, IdRomIdentityIsWrittenOverTheEepromsOwnImage)
{
    BoardRig rig;
    rig.app->Open();
    ASSERT_TRUE(rig.app->IsOpen());
    auto* model = rig.sim->Find<Sim::QuessaEepromModel>();
    ASSERT_NE(model, nullptr);
    const auto attach = [&](bool on) {
        for (std::uint8_t block = 0; block < 8; ++block) {
            const auto address = std::uint8_t((Corvane::PmcIdromLayout::DeviceCode << 3) | block);
            if (on)
                model->Attach(address, model->Eeprom());
            else
                model->Slaves().Detach(address);
        }
    };
    // Bytes the identity writes: the name, the revision and the checksum entries.
    const auto identity = [](std::size_t byte) {
        using L = Corvane::PmcIdromLayout;
        const std::size_t entry = byte / 4;
        return entry < L::NameEntries || entry == L::Revision || entry == L::ChecksumEntry;
    };
    auto& record = rig.app->Record();

    // Written straight after the open, with no read before, over data beside the identity.
    std::vector<std::uint8_t> data(60);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(0xA0 + i);
    model->Eeprom().Load(68, data);
    model->Eeprom().Load(1000, data);
    const auto stored = model->Eeprom().Contents();
    rig.status.Clear();
    record.IdRomName = "Quessa-2";
    record.IdRomRevision = "C";
    rig.app->WriteIdRom();
    EXPECT_TRUE(rig.status.Texts().empty());
    const auto written = model->Eeprom().Contents();
    ASSERT_EQ(written.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!identity(i)) {
            ASSERT_EQ(written[i], stored[i]) << "byte " << i;
        }
    record.IdRomName.clear();
    record.IdRomRevision.clear();
    rig.app->ReadIdRom();
    EXPECT_EQ(record.IdRomName, "Quessa-2");
    EXPECT_EQ(record.IdRomRevision, "C");

    // The EEPROM does not answer: neither the read nor the write happens.
    rig.status.Clear();
    record.IdRomName = "Kept";
    attach(false);
    rig.app->ReadIdRom();
    EXPECT_EQ(record.IdRomName, "Kept");
    rig.app->WriteIdRom();
    attach(true);
    EXPECT_EQ(
        rig.status.Texts(2),
        (std::vector<std::string>{"ID-ROM read failed: the record keeps its name and revision",
                                  "ID-ROM read failed: the name and revision are not written"}));
    EXPECT_EQ(model->Eeprom().Contents(), written);
    rig.app->ReadIdRom();
    EXPECT_EQ(record.IdRomName, "Quessa-2");
}

TEST(QuessaClock, CalibrationWithoutValidDataStillStarts)
{
    BoardRig rig({"novalid"});
    rig.app->Open();
    ASSERT_TRUE(rig.app->IsOpen());
    EXPECT_TRUE(rig.app->Start());
    EXPECT_FALSE(rig.app->SerDesCalibrationOk());
    EXPECT_TRUE(TriggerModel(rig).Running());
    EXPECT_TRUE(rig.status.Has(App::StartedText));
}

TEST(QuessaClock, ReportsListEveryPllOutputAndTheTemperature)
{
    BoardRig rig;
    rig.app->Open();
    ASSERT_TRUE(rig.app->Start());
    rig.status.Clear();
    EXPECT_EQ(rig.app->ClockOutputsText(), 14);
    const auto& texts = rig.status.Texts(15);
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[0], App::ClockOutputsHeading);
    auto* pll = rig.app->Board().RawClockDevices().Pll();
    std::ostringstream first;
    first << "Out # 0:  Divider: " << pll->Divider(0) << ", Out Freq: " << pll->OutputFrequency(0)
          << ", Actual: " << pll->ActualFrequency(0);
    EXPECT_EQ(texts[1], first.str());
    EXPECT_EQ(texts[1].rfind("Out # 0:  Divider: ", 0), 0u);
    EXPECT_NE(texts[1].find(", Out Freq: 4e+08, Actual: 4e+08"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[14].rfind("Out # 13:  Divider: ", 0), 0u);

    const std::optional<float> degrees = rig.app->Temperature();
    ASSERT_TRUE(degrees.has_value());
    EXPECT_EQ(*degrees, float(rig.app->Board().Thermal().Temperature()));
    EXPECT_GT(*degrees, 0.0f);
}

// A rate the PLL cannot reach within 5 % is reported, and the start goes on.
TEST(QuessaClock, UnreachableRateGivesAWarning)
{
    BoardRig rig;
    rig.app->Record().SampleRate = 1.0f;
    rig.app->Open();
    rig.status.Clear();
    ASSERT_TRUE(rig.app->Start());
    const auto& texts = rig.status.Texts(3);
    ASSERT_EQ(texts.size(), 3u);
    const double actual = rig.app->Board().ClockIo().SystemRate().ActualRate();
    std::ostringstream number;
    number << actual;
    EXPECT_EQ(texts[1], "Actual PLL Frequency: " + number.str());
    EXPECT_EQ(texts[2], "WARNING: Sample Rate Mismatch - should be 1e+06 but was " + number.str());
}

// The board's PLL driver asks the listener while it plans.
TEST(QuessaClock, PllOverrideReachesTheBoardsPlan)
{
    BoardRig rig;
    auto& record = rig.app->Record();
    record.PllOverride = true;
    record.PllOverrideValues = {1, 1, 1, 10, 1, 8, 8, 2, 4, 1};
    rig.app->Open();
    rig.status.Clear();
    ASSERT_TRUE(rig.app->Start());
    bool reported = false;
    for (const auto& text : rig.status.Texts())
        reported = reported || text.rfind("CLKin0_R: 1, CLKin1_R: 1, ", 0) == 0;
    EXPECT_TRUE(reported);
}

// The trigger helpers act only for the trigger kind the settings name.
TEST(QuessaClock, TriggerHelpersFollowTheExternalTriggerSetting)
{
    BoardRig rig;
    rig.app->Open();
    auto& model = TriggerModel(rig);
    auto& config = rig.app->Board().TriggerCfg();
    for (const int external : {0, 1}) {
        SCOPED_TRACE(external);
        rig.app->Record().ExternalTrigger = external;
        rig.app->DisarmTriggers();
        rig.app->FireSoftwareTrigger();
        rig.app->ArmExternalTrigger();
        EXPECT_EQ(model.SoftwareTrigger(), external == 0);
        EXPECT_EQ(config.ExternalTrigger(), external == 1);
        rig.app->DisarmTriggers();
        EXPECT_FALSE(model.SoftwareTrigger());
        EXPECT_FALSE(config.ExternalTrigger());
    }
}

// A reference or sample rate that is no rate leaves the PLL without a plan (actual rate 0):
// Start takes the default for it instead, with a line. A rate beyond a float's range reaches
// the record as an infinity, not as an undefined conversion.
TEST(QuessaClock, RatesThatAreNoRateTakeTheDefault)
{
    using Quessa_Clock::ApplicationSettings;
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float ApplicationSettings::*key;
        float value;
        const char* line;
    };
    const Case cases[] = {
        {&ApplicationSettings::ReferenceRate, -inf,
         "ReferenceRate -inf is not a rate above 0 MHz: 10 used"},
        {&ApplicationSettings::ReferenceRate, 0.0f,
         "ReferenceRate 0 is not a rate above 0 MHz: 10 used"},
        {&ApplicationSettings::SampleRate, std::numeric_limits<float>::quiet_NaN(),
         "Clk.SampleRate nan is not a rate above 0 MHz: 400 used"},
        {&ApplicationSettings::SampleRate, -5.0f,
         "Clk.SampleRate -5 is not a rate above 0 MHz: 400 used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BoardRig rig;
        auto& s = rig.app->Record();
        s.*c.key = c.value;
        rig.app->Open();
        rig.status.Clear();
        ASSERT_TRUE(rig.app->Start());
        const auto& texts = rig.status.Texts(3);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), c.line);
        EXPECT_TRUE(rig.status.Has("Actual PLL Frequency: 4e+08"));
        EXPECT_EQ(s.ReferenceRate, ApplicationSettings::DefaultReferenceRate);
        EXPECT_EQ(s.SampleRate, ApplicationSettings::DefaultSampleRate);
    }
}
