#include "dsp/DdcChannelCollection.h"
#include "dsp/DspSubmodules.h"
#include "tests/dsp/ConfigFileFixture.h"
#include "tests/dsp/DspRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

using DspTest::DspRig;
using DspTest::Layout;
using D = Layout::Ddc;
using Lumo::ChannelWrapper;

// One channel per DDC core of the rig's board, as discovery builds them: four channels per
// channelizer group, the group's first channel with the channelizer.
void AddBoard(DdcChannelCollection& ddc, DspRig& rig, int board, const Lumo::DdcChannelInfo& info,
              unsigned cores = 8)
{
    auto& s = rig.set;
    for (unsigned core = 0; core < cores; ++core) {
        auto c = std::make_unique<ChannelWrapper>(s.ddc, "DDC", core, info, &ddc, board);
        c->AddPeripheral(std::make_unique<Lumo::DdcPeripheralWrapper>(&s.ddcPeripheral, "P"));
        c->AddTuner(std::make_unique<Lumo::DdcTunerWrapper>(&s.ddcTuner, "T"));
        c->AddPolyphaseFilter(
            std::make_unique<Lumo::DdcPolyphaseFilterWrapper>(&s.ddcPolyPhase, "PP"));
        c->AddLowPassFilter(std::make_unique<Lumo::DdcLowPassFilterWrapper>(&s.ddcLowPass, "L"));
        c->AddVitaFramer(std::make_unique<Lumo::DdcVitaFramerWrapper>(&s.ddcFramer, "F"));
        if (core % 4 == 0)
            c->AddChannelizer(std::make_unique<Lumo::ChannelizerWrapper>(&s.ddcChannelizer, "C"));
        c->SetChannelizerIndex(static_cast<int>(core / 4));
        ddc.Add(std::move(c));
    }
}

const char* const kFilter = "DecimationFactor=8\n[Filt_Sel]\nfilt_sel1=2\nfilt_sel2=3\n"
                            "[Poly_Overview]\nNPoly=0\n[CIC]\nShiftNum=4\nShiftDir=1\nCicRate=2\n"
                            "[Cfir]\nShiftNum=1\nTaps=2\nCoeff0=5\nCoeff1=6\n"
                            "[PFir]\nTaps=1\nCoeff0=7\n[Fir1]\nTaps=1\nCoeff0=8\n"
                            "[Fir2]\nTaps=1\nCoeff0=9\n";

class DdcChannels : public DspTest::ConfigFileTest
{
protected:
    DdcChannels()
    {
        ddc.SetStatusSink([this](const std::string& line) { status.push_back(line); });
        info.Frequency = 70.0f;
        info.ModFrequency = 5.0f;
        AddBoard(ddc, rig, 0, info);
        ddc.SetSampleRate(250.0);
    }
    std::uint32_t Committed(unsigned core, std::uint32_t index)
    {
        return rig.dsp.Committed(Layout::DdcFamily, core, 0, index);
    }

    DspRig rig;
    Lumo::DdcChannelInfo info;
    DdcChannelCollection ddc;
    std::vector<std::string> status;
};

} // namespace

TEST_F(DdcChannels, ConfigureWritesTheStagesInOrder)
{
    auto& c = ddc.Wrapper(3);
    c.DdcInfo().File = Write(kFilter);
    rig.Record();
    c.Configure();
    std::vector<std::uint32_t> firstWrites;
    for (const auto& a : rig.board.Accesses()) {
        const auto index = a.index - Layout::WindowOffset(Layout::DdcFamily);
        if (a.write && index < 0x100 && index != Layout::ParentIndex &&
            index != Layout::CoreIndex && index != Layout::CommandTrigger &&
            std::find(firstWrites.begin(), firstWrites.end(), index) == firstWrites.end())
            firstWrites.push_back(index);
    }
    EXPECT_EQ(firstWrites,
              (std::vector<std::uint32_t>{D::FramerEnable,     D::Framer + Layout::SubReset,
                                          D::FrameMode,        D::FrameSize,
                                          D::FrameDelay,       D::FramerStreamId,
                                          D::Source,           D::SpectrumInversion,
                                          D::Bypass,           D::FilterSelection1,
                                          D::FilterSelection2, Layout::Decimation,
                                          D::TunerFrequency,   D::ScheduleProgramEnable,
                                          D::ScheduleCount,    D::CicLsb,
                                          D::CicRate,          D::CfirBStart,
                                          D::CfirCoeffs,       D::PfirBStart,
                                          D::PfirCoeffs,       D::Fir1BStart,
                                          D::Fir1Coeffs,       D::Fir2BStart,
                                          D::Fir2Coeffs,       D::PolyPhaseBStart}));
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::FramerEnable), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(c.DecimationFactor(), 8.0f);
    EXPECT_THAT(status, testing::IsEmpty()) << status.front();
}

TEST_F(DdcChannels, SettingsReachTheirCoreWithTheirValues)
{
    auto& c = ddc.Cached();
    c.Frequency = 70.0f;
    c.File = Write(kFilter);
    const struct
    {
        const char* name;
        std::function<void()> change;
        std::uint32_t index, value;
    } cases[] = {
        // One more than truncation: 0.28 x 2^32 has the fraction .88.
        {"70 MHz at 250 MHz", [] {}, D::TunerFrequency, 1202590843},
        {"framer on whatever Enable", [] {}, D::FramerEnable, 1},
        {"filter selection 1", [] {}, D::FilterSelection1, 2},
        {"filter selection 2", [] {}, D::FilterSelection2, 3},
        {"cic rate", [] {}, D::CicRate, 2},
        {"cic shift and direction", [] {}, D::CicLsb, 0x104},
        {"negative frequency", [&] { c.Frequency = -62.5f; }, D::TunerFrequency, 0xC0000001},
        {"source", [&] { c.Source = 3; }, D::Source, 3},
        {"inversion", [&] { c.SpectrumInvert = true; }, D::SpectrumInversion, 1},
        {"bypass", [&] { ddc.SetBypassDdc(1); }, D::Bypass, 1},
        // The frame mode is the board's, whatever the cached record holds.
        {"framed with scheduler",
         [&] {
             c.FrameMode = {};
             ddc.SetBoardFrameMode(0, {1, 4096, 12, true, 1});
         },
         D::FrameMode, 0x101},
        {"frame size", [] {}, D::FrameSize, 4096},
        {"frame delay", [] {}, D::FrameDelay, 12},
        {"schedule enable", [] {}, D::ScheduleCount, 0x80000000},
    };
    for (const auto& k : cases) {
        k.change();
        ddc.ApplyCached({5, 99});
        EXPECT_EQ(Committed(5, k.index), k.value) << k.name;
    }
    EXPECT_EQ(rig.set.ddc.Decimation(), 8u);
    EXPECT_EQ(Committed(4, D::TunerFrequency), 0u) << "other channels are not configured";
    // One tuner core: ModFrequency never reaches core 1.
    EXPECT_EQ(rig.dsp.Committed(Layout::DdcFamily, 5, 1, D::TunerFrequency), 0u);
}

// The decimation register and the cached factor (which the logging's count and the plot's rate
// read) take one factor: one the register cannot hold, a fraction among them, is refused with a
// line and 1 used in its place.
TEST_F(DdcChannels, DecimationFactorsOutsideTheRegisterAreRefused)
{
    const struct
    {
        const char* factor;
        std::uint32_t word;
        float cached;
        const char* line; // empty: none
    } cases[] = {
        {"2", 2, 2.0f, ""},
        {"2.9", 1, 1, "DecimationFactor=2.9 is not a whole number; default 1 used"},
        {"2.5", 1, 1, "DecimationFactor=2.5 is not a whole number; default 1 used"},
        {"4294967040", 0xFFFFFF00u, 4294967040.0f, ""}, // the largest float below 2^32
        {"-3", 1, 1, "DecimationFactor=-3 is below 1; default 1 used"},
        {"0", 1, 1, "DecimationFactor=0 is below 1; default 1 used"},
        {"1e20", 1, 1, "DecimationFactor=1e+20 exceeds the 32-bit register; default 1 used"},
        {"nan", 1, 1, "DecimationFactor=nan is not a number; default 1 used"},
    };
    auto& c = ddc.Wrapper(2);
    int n = 0;
    for (const auto& k : cases) {
        status.clear();
        c.DdcInfo().File = Write(std::string("DecimationFactor=") + k.factor + "\n",
                                 "f" + std::to_string(n++) + ".ini");
        c.Configure();
        EXPECT_EQ(rig.Word(Layout::DdcFamily, Layout::Decimation), k.word) << k.factor;
        EXPECT_EQ(c.DecimationFactor(), k.cached) << k.factor;
        std::vector<std::string> refused;
        for (const auto& line : status)
            if (line.find("DecimationFactor") != std::string::npos)
                refused.push_back(line);
        if (*k.line) {
            EXPECT_THAT(refused, testing::ElementsAre(testing::HasSubstr(k.line))) << k.factor;
        } else {
            EXPECT_THAT(refused, testing::IsEmpty()) << k.factor;
        }
    }
}

TEST_F(DdcChannels, CoefficientsAreWrittenOnlyWhenTheFileChanges)
{
    const std::string a = Write(kFilter, "a.ini"), b = Write(kFilter, "b.ini");
    auto& c = ddc.Wrapper(0);
    const struct
    {
        std::string file;
        std::size_t loads;
    } steps[] = {{"", 0}, {a, 1}, {a, 0}, {b, 1}, {a, 1}};
    for (const auto& step : steps) {
        c.DdcInfo().File = step.file;
        rig.Record();
        c.Configure();
        EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::CicRate).size(), step.loads) << step.file;
    }
}

TEST_F(DdcChannels, EnableSharesWithTheChannelizerGroupAndSetsTheStreamId)
{
    ddc.Cached().Enable = true;
    ddc.Cached().Source = 2;
    ddc.ApplyCached({1});
    ddc.ApplyEnable({1});
    for (int i = 0; i < 8; ++i) {
        const bool group = i < 4;
        EXPECT_EQ(ddc.Wrapper(i).DdcInfo().Enable, group) << i;
        EXPECT_EQ(ddc.Wrapper(i).DdcInfo().Source, group ? 2 : 0) << i;
    }
    // The group's channels send as their records now say; the next group is left alone.
    for (unsigned core = 0; core < 4; ++core)
        EXPECT_EQ(Committed(core, D::FramerStreamId), 0x10200u + core) << core;
    EXPECT_EQ(Committed(4, D::FramerStreamId), 0u);
    ddc.Wrapper(4).UpdateFramer();
    ddc.Commit();
    EXPECT_EQ(Committed(4, D::FramerStreamId), 0x80000204u);
    // Four enabled channels of 8192 units in 4104-unit packets.
    ddc.SetBoardFrameMode(0, {.sz = 8192});
    EXPECT_EQ(ddc.FramedStreamBytes(0), 4u * 8208u);
}

// The channels of one channelizer share one input. Whichever door changes a channel's source or
// spectrum inversion (a row typed or pasted, the side panel, an Update), its whole group takes
// them, records and cores, and one line names the channels that took them besides those aimed
// at; no other group, and nothing of the other board, changes. A row that changes neither keeps
// its group's, even one pasted with a row of its group that changes them and read before it ran.
TEST_F(DdcChannels, ASourceOrInversionGoesToTheWholeChannelizerGroup)
{
    DspRig rig1;
    AddBoard(ddc, rig1, 1, info);
    using Group = std::pair<int, int>;           // board, channelizer
    using Input = std::pair<std::int32_t, bool>; // source, inversion
    // Unlike boards, unlike groups.
    const std::map<Group, Input> set = {
        {{0, 0}, {0, false}}, {{0, 1}, {1, true}}, {{1, 0}, {2, false}}, {{1, 1}, {0, true}}};
    const auto row = [this](int board, int core) { return ddc.IndexOnBoard(board, core); };
    const auto edit = [&](int board, int core,
                          const std::function<void(Lumo::DdcChannelInfo&)>& change, bool group) {
        DdcChannelCollection::ChannelEdit e{row(board, core),
                                            ddc.Wrapper(row(board, core)).DdcInfo(), group};
        change(e.record);
        return e;
    };
    const struct
    {
        const char* name;
        std::function<void()> act;
        std::map<Group, Input> changed;
        std::string line; // before its reason; none when empty
    } cases[] = {
        {"a source cell of DDC[0][1]",
         [&] {
             ddc.ApplyRecords({edit(
                 0, 1, [](auto& r) { r.Source = 2; }, true)});
         },
         {{{0, 0}, {2, false}}},
         "DDC[0][0], DDC[0][2], DDC[0][3] take source Test and spectrum inversion Off with "
         "DDC[0][1]"},
        {"an inversion cell of DDC[1][6]",
         [&] {
             ddc.ApplyRecords({edit(
                 1, 6, [](auto& r) { r.SpectrumInvert = false; }, true)});
         },
         {{{1, 1}, {0, false}}},
         "DDC[1][4], DDC[1][5], DDC[1][7] take source Adc[0] and spectrum inversion Off with "
         "DDC[1][6]"},
        {"a paste of a source onto DDC[0][1] and of a tune onto DDC[0][2]",
         [&] {
             ddc.ApplyRecords({edit(
                                   0, 1, [](auto& r) { r.Source = 1; }, true),
                               edit(
                                   0, 2, [](auto& r) { r.Frequency = 61.0f; }, false)});
             EXPECT_EQ(ddc.Wrapper(row(0, 2)).DdcInfo().Frequency, 61.0f);
         },
         {{{0, 0}, {1, false}}},
         "DDC[0][0], DDC[0][2], DDC[0][3] take source Adc[1] and spectrum inversion Off with "
         "DDC[0][1]"},
        {"the side panel's inversion of DDC[0][5]",
         [&] {
             ddc.LoadCached(row(0, 5));
             ddc.Cached().SpectrumInvert = false;
             ddc.TakeCached(row(0, 5));
         },
         {{{0, 1}, {1, false}}},
         "DDC[0][4], DDC[0][6], DDC[0][7] take source Adc[1] and spectrum inversion Off with "
         "DDC[0][5]"},
        {"an Update of DDC[1][0] and DDC[1][1] with DDC[0][4] shown",
         [&] {
             ddc.LoadCached(row(0, 4));
             ddc.ApplyCached({row(1, 0), row(1, 1)}, row(0, 4));
         },
         {{{1, 0}, {1, true}}},
         "DDC[1][2], DDC[1][3] take source Adc[1] and spectrum inversion On with DDC[1][0], "
         "DDC[1][1]"},
        // A later row of the group overrides an earlier one: the earlier took the group's.
        {"a paste of Adc[1] onto DDC[0][0] and Test onto DDC[0][1]",
         [&] {
             ddc.ApplyRecords({edit(
                                   0, 0, [](auto& r) { r.Source = 1; }, true),
                               edit(
                                   0, 1, [](auto& r) { r.Source = 2; }, true)});
         },
         {{{0, 0}, {2, false}}},
         "DDC[0][0], DDC[0][2], DDC[0][3] take source Test and spectrum inversion Off with "
         "DDC[0][1]"},
        {"a paste of inversion On onto DDC[1][4] and Off onto DDC[1][5], DDC[1][6], DDC[1][7]",
         [&] {
             ddc.ApplyRecords({edit(
                                   1, 4, [](auto& r) { r.SpectrumInvert = false; }, true),
                               edit(
                                   1, 5, [](auto& r) { r.SpectrumInvert = true; }, true),
                               edit(
                                   1, 6, [](auto& r) { r.SpectrumInvert = true; }, true),
                               edit(
                                   1, 7, [](auto& r) { r.SpectrumInvert = true; }, true)});
         },
         {},
         "DDC[1][4] takes source Adc[0] and spectrum inversion On with DDC[1][5], DDC[1][6], "
         "DDC[1][7]"},
        {"an Update of DDC[1][3]'s tune alone",
         [&] {
             ddc.LoadCached(row(1, 3));
             ddc.Cached().Frequency = 60.0f;
             ddc.ApplyCached({row(1, 3)}, row(1, 3));
         },
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo() = info;
            const Input& input =
                set.at({channel.BoardIndex(), static_cast<int>(channel.CoreIndex() / 4)});
            channel.DdcInfo().Source = input.first;
            channel.DdcInfo().SpectrumInvert = input.second;
        }
        ddc.LoadFrequencySchedule();
        status.clear();
        c.act();
        if (c.line.empty()) {
            EXPECT_THAT(status, testing::IsEmpty());
        } else {
            EXPECT_EQ(status, std::vector<std::string>{
                                  c.line + ": the channels of one channelizer share one input"});
        }
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const unsigned core = channel.CoreIndex();
            const Group group{channel.BoardIndex(), static_cast<int>(core / 4)};
            const Input input = c.changed.count(group) ? c.changed.at(group) : set.at(group);
            SCOPED_TRACE(channel.Name());
            EXPECT_EQ(channel.DdcInfo().Source, input.first);
            EXPECT_EQ(channel.DdcInfo().SpectrumInvert, input.second);
            DspRig& board = channel.BoardIndex() == 0 ? rig : rig1;
            EXPECT_EQ(board.dsp.Committed(Layout::DdcFamily, core, 0, D::Source),
                      static_cast<std::uint32_t>(input.first));
            EXPECT_EQ(board.dsp.Committed(Layout::DdcFamily, core, 0, D::SpectrumInversion),
                      input.second ? 1u : 0u);
        }
    }
}

// A group whose records name more than one input (a settings file's) runs its first channel's
// from its next configuration on, said once.
TEST_F(DdcChannels, AGroupWhoseRecordsDifferRunsItsFirstChannelsInput)
{
    ddc.Wrapper(0).DdcInfo().Source = 2;
    ddc.Wrapper(1).DdcInfo().Source = 1;
    ddc.Wrapper(3).DdcInfo().SpectrumInvert = true;
    ddc.Wrapper(4).DdcInfo().SpectrumInvert = true;
    ddc.Wrapper(5).DdcInfo().Source = 1;
    ddc.Wrapper(5).DdcInfo().SpectrumInvert = true;
    ddc.LoadFrequencySchedule();
    EXPECT_EQ(status, std::vector<std::string>{
                          "DDC[0][1], DDC[0][2], DDC[0][3] take source Test and spectrum inversion "
                          "Off from DDC[0][0]; DDC[0][5], DDC[0][6], DDC[0][7] take source "
                          "Adc[0] and spectrum inversion On from DDC[0][4]: the channels of one "
                          "channelizer share one input"});
    for (unsigned core = 0; core < 8; ++core) {
        const auto& r = ddc.Wrapper(static_cast<int>(core)).DdcInfo();
        EXPECT_EQ(r.Source, core < 4 ? 2 : 0) << core;
        EXPECT_EQ(r.SpectrumInvert, core >= 4) << core;
        EXPECT_EQ(Committed(core, D::Source), core < 4 ? 2u : 0u) << core;
        EXPECT_EQ(Committed(core, D::SpectrumInversion), core >= 4 ? 1u : 0u) << core;
    }
    status.clear();
    ddc.LoadFrequencySchedule();
    EXPECT_THAT(status, testing::IsEmpty());
}

// A board whose records name more than one frame mode (a settings file's) frames as its first
// channel says, from its next configuration on, said once; the other board's channels, framed
// alike, are left as they are.
TEST_F(DdcChannels, ABoardWhoseFrameModesDifferRunsItsFirstChannels)
{
    DspRig rig1;
    AddBoard(ddc, rig1, 1, info);
    const Lumo::DdcFrameMode framed{1, 4096, 12, false, 0};
    const Lumo::DdcFrameMode board1Framed{1, 10000, 0, false, 0};
    for (int i = 0; i < ddc.Count(); ++i)
        ddc.Wrapper(i).DdcInfo().FrameMode =
            ddc.Wrapper(i).BoardIndex() == 0 ? framed : Lumo::DdcFrameMode{};
    ddc.Wrapper(ddc.IndexOnBoard(1, 4)).DdcInfo().FrameMode = board1Framed;
    ddc.Wrapper(ddc.IndexOnBoard(1, 6)).DdcInfo().FrameMode = board1Framed;
    ddc.LoadFrequencySchedule();
    EXPECT_EQ(status, std::vector<std::string>{
                          "DDC[1][4], DDC[1][6] take frame mode Unframed (size 0, delay 0, "
                          "scheduler Software, tuning schedule Off) from DDC[1][0]: the DDC "
                          "channels of one board share one frame mode"});
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        SCOPED_TRACE(channel.Name());
        const bool first = channel.BoardIndex() == 0;
        EXPECT_EQ(channel.DdcInfo().FrameMode, first ? framed : Lumo::DdcFrameMode{});
        DspRig& board = first ? rig : rig1;
        EXPECT_EQ(board.dsp.Committed(Layout::DdcFamily, channel.CoreIndex(), 0, D::FrameMode),
                  first ? 1u : 0u);
    }
    status.clear();
    ddc.LoadFrequencySchedule();
    EXPECT_THAT(status, testing::IsEmpty());
}

// Records that differ from the board's first in one field of the frame mode alone take the first
// channel's whole frame mode, said once, and their framers run it.
TEST_F(DdcChannels, RecordsDifferingInOneFrameModeFieldTakeTheFirstChannels)
{
    const Lumo::DdcFrameMode first{1, 4096, 12, false, 0};
    struct Case
    {
        const char* field;
        Lumo::DdcFrameMode other;
    };
    const Case cases[] = {
        {"delay", {1, 4096, 40, false, 0}},
        {"scheduler", {1, 4096, 12, false, 1}},
        {"tuning schedule", {1, 4096, 12, true, 0}},
        {"size", {1, 2048, 12, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().FrameMode = i == 3 || i == 6 ? c.other : first;
        status.clear();
        ddc.LoadFrequencySchedule();
        EXPECT_EQ(status, std::vector<std::string>{
                              "DDC[0][3], DDC[0][6] take frame mode Framed (size 4096, delay 12, "
                              "scheduler Software, tuning schedule Off) from DDC[0][0]: the DDC "
                              "channels of one board share one frame mode"});
        for (const unsigned core : {3u, 6u}) {
            EXPECT_EQ(ddc.Wrapper(static_cast<int>(core)).DdcInfo().FrameMode, first) << core;
            for (const std::uint32_t word : {D::FrameMode, D::FrameSize, D::FrameDelay})
                EXPECT_EQ(Committed(core, word), Committed(0, word)) << core << " " << word;
        }
    }
}

// A framed mode of size 0 frames nothing: records loaded so, and the view's edit that asks for
// it, run and keep Unframed, said once each.
TEST_F(DdcChannels, AFramedModeOfSizeZeroRunsUnframedWithALine)
{
    for (int i = 0; i < ddc.Count(); ++i)
        ddc.Wrapper(i).DdcInfo().FrameMode = {1, 0, 0, false, 0};
    ddc.LoadFrequencySchedule();
    EXPECT_EQ(status, std::vector<std::string>{
                          "DDC[0][0], DDC[0][1], DDC[0][2], DDC[0][3], DDC[0][4], DDC[0][5], "
                          "DDC[0][6], DDC[0][7]: FrameMode.sz 0 frames nothing in frame mode "
                          "Framed; using Unframed"});
    for (int i = 0; i < ddc.Count(); ++i) {
        EXPECT_EQ(ddc.Wrapper(i).DdcInfo().FrameMode, Lumo::DdcFrameMode{}) << i;
        EXPECT_EQ(Committed(static_cast<unsigned>(i), D::FrameMode), 0u) << i;
    }
    status.clear();
    ddc.LoadFrequencySchedule();
    EXPECT_THAT(status, testing::IsEmpty());

    // The view asks for Framed while its size is 0, then for size 0 while Framed.
    for (const Lumo::DdcFrameMode asked :
         {Lumo::DdcFrameMode{1, 0, 0, false, 0}, Lumo::DdcFrameMode{1, 0, 8, false, 1}}) {
        SCOPED_TRACE(asked.delay);
        ddc.LoadCached(2);
        ddc.Cached().FrameMode = {1, 1024, 8, false, 1};
        ddc.TakeCached(2);
        ASSERT_EQ(ddc.BoardFrameMode(0).mode, 1u);
        status.clear();
        ddc.Cached().FrameMode = asked;
        ddc.TakeCached(2);
        EXPECT_EQ(status, std::vector<std::string>{
                              "Ddc.Cached: FrameMode.sz 0 frames nothing in frame mode Framed; "
                              "using Unframed on the DDC channels of board 0"});
        Lumo::DdcFrameMode used = asked;
        used.mode = 0;
        EXPECT_EQ(ddc.BoardFrameMode(0), used);
        EXPECT_EQ(ddc.Cached().FrameMode, used) << "the view shows what runs";
    }
}

// A board's framed stream holds one frame of each of its own enabled channels, cut into its own
// framers' packets, whatever the other board has enabled.
TEST_F(DdcChannels, AFramedStreamCountsTheBoardsOwnChannels)
{
    DspRig other;
    AddBoard(ddc, other, 1, info, 4);
    struct Board
    {
        int index;
        DspRig& rig;
        unsigned enabled;     // of its first channels
        std::uint32_t frame;  // samples a channel frames
        std::uint32_t packet; // words of a framer packet: 8 of them header and trailer
    };
    const Board boards[] = {{0, rig, 3, 8192, 4104}, {1, other, 4, 5000, 2056}};
    for (const Board& b : boards) {
        ddc.SetBoardFrameMode(b.index, {.mode = 1, .sz = b.frame});
        for (unsigned core = 0; core < 4; ++core)
            b.rig.set.ddcFramer.SetPacketSize(core, b.packet);
        for (unsigned k = 0; k < b.enabled; ++k)
            ddc.Wrapper(ddc.IndexOnBoard(b.index, static_cast<int>(k))).DdcInfo().Enable = true;
    }
    // 8192 samples in 4096-sample packets: 2 packets, 8192 + 16 words, for each of 3 channels;
    // 5000 in 2048-sample packets: 3 packets, 5000 + 24 words, for each of 4.
    EXPECT_EQ(ddc.FramedStreamBytes(0), 3u * (8192 + 2 * 8));
    EXPECT_EQ(ddc.FramedStreamBytes(1), 4u * (5000 + 3 * 8));
}

TEST_F(DdcChannels, ScheduleStepsOnlyChannelsWithAList)
{
    ddc.SetBoardFrameMode(0, {.en = true});
    // Three lists for eight channels: no channel's tuner schedule changes, and the stepping
    // skips channels 3 to 7 and the empty list of channel 1.
    ddc.SetScheduleFreqsFile(Write("DdcCount=3\n[Ddc0]\nArraySize=2\nF0=10\nF1=20\n"
                                   "[Ddc1]\nArraySize=0\n[Ddc2]\nArraySize=1\nF0=30\n"));
    ddc.LoadFrequencySchedule();
    EXPECT_EQ(ddc.ScheduleLists().size(), 3u);
    for (int i = 0; i < 8; ++i) {
        ddc.Wrapper(i).DdcInfo().Enable = true;
        ddc.Wrapper(i).UpdateFramer();
        EXPECT_THAT(ddc.Wrapper(i).ScheduleFrequencies(), testing::IsEmpty());
    }
    ddc.SetSampleRate(80.0);
    const std::uint32_t eighth = 0x20000000, quarter = 0x40000000, threeEighths = 0x60000000;
    const struct
    {
        bool restart;
        std::uint32_t core0, core2;
    } steps[] = {{false, eighth, threeEighths},
                 {false, quarter, threeEighths},
                 {false, eighth, threeEighths},
                 {true, eighth, threeEighths}};
    for (const auto& step : steps) {
        rig.Record();
        ddc.StepSchedule(step.restart);
        EXPECT_EQ(Committed(0, D::TunerFrequency), step.core0);
        EXPECT_EQ(Committed(2, D::TunerFrequency), step.core2);
        for (unsigned core : {1u, 3u, 7u})
            EXPECT_NE(Committed(core, D::TunerFrequency), eighth);
    }
    // No lists at all: nothing happens, not even a commit.
    ddc.SetBoardFrameMode(0, {});
    ddc.LoadFrequencySchedule();
    rig.Record();
    ddc.StepSchedule(true);
    EXPECT_TRUE(rig.board.Accesses().empty());
}

TEST(DdcChannelCollection, CommitAndResetReachEveryDistinctBoard)
{
    DspRig board0, board2;
    DdcChannelCollection ddc;
    AddBoard(ddc, board0, 0, {});
    AddBoard(ddc, board2, 2, {}); // board 1 has no DDC core
    for (DspRig* rig : {&board0, &board2})
        rig->Record();
    ddc.Commit();
    ddc.Reset(true);
    for (DspRig* rig : {&board0, &board2}) {
        EXPECT_EQ(rig->Writes(Layout::DdcFamily, Layout::ModuleReset),
                  (std::vector<std::uint32_t>{1, 0}));
        // The commit, then a framer-reset commit at each level.
        EXPECT_EQ(rig->Writes(Layout::DdcFamily, Layout::CommandTrigger),
                  (std::vector<std::uint32_t>{1, 0, 1, 0, 1, 0}));
    }
    EXPECT_EQ(ddc.CountOnBoard(2), 8);
    EXPECT_EQ(ddc.DecimationFactor(16), 1.0f);
    std::vector<std::string> names;
    ddc.SourceNames(names, 2);
    EXPECT_EQ(names.front(), "DDC[0]");
    EXPECT_EQ(ddc.Channel(12).Name(), "DDC[2][4]");
}

TEST_F(DdcChannels, ScheduleTickReEnablesTheEnabledFramersAroundTwoCommits)
{
    ddc.SetBoardFrameMode(0, {.en = true});
    ddc.SetScheduleFreqsFile(Write("DdcCount=1\n[Ddc0]\nArraySize=1\nF0=10\n"));
    ddc.LoadFrequencySchedule();
    ddc.Wrapper(0).DdcInfo().Enable = true;
    ddc.Wrapper(0).UpdateFramer();
    // Enabled in its record alone, while the board runs: its framer is not sending, and a
    // re-enable would arm frames that no framed packet has room for.
    ddc.Wrapper(1).DdcInfo().Enable = true;
    rig.Record();
    ddc.ScheduleTick();
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::FrameReEnable), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(rig.Writes(Layout::DdcFamily, Layout::CommandTrigger),
              (std::vector<std::uint32_t>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(Committed(0, D::FrameReEnable), 1u);
    EXPECT_EQ(Committed(0, D::TunerFrequency), Corvane::FrequencyWord(10.0 / 250.0));
}

// With two boards on one schedule, a board's restart, step, tick or reload tunes, re-enables and
// commits its own channels alone; the other board's channels go on from where they were.
TEST_F(DdcChannels, ScheduleStepsOfABoardLeaveTheOtherBoardAlone)
{
    DspRig other;
    AddBoard(ddc, other, 2, info);
    // Channel j steps through 10 + j and 50 + j MHz.
    std::string file = "DdcCount=16\n";
    for (int j = 0; j < 16; ++j)
        file += "[Ddc" + std::to_string(j) + "]\nArraySize=2\nF0=" + std::to_string(10 + j) +
                "\nF1=" + std::to_string(50 + j) + "\n";
    for (int board : {0, 2})
        ddc.SetBoardFrameMode(board, {.en = true});
    ddc.SetScheduleFreqsFile(Write(file));
    for (int i = 0; i < ddc.Count(); ++i)
        ddc.Wrapper(i).DdcInfo().Enable = true;
    ddc.LoadFrequencySchedule();
    DspRig* const rigs[] = {&rig, &other};
    const int boards[] = {0, 2};
    // The frequency board `b`'s core 3 runs at now.
    const auto tuned = [&](std::size_t b) {
        return rigs[b]->dsp.Committed(Layout::DdcFamily, 3, 0, D::TunerFrequency);
    };
    const auto word = [&](std::size_t b, int list) {
        const int j = static_cast<int>(8 * b) + 3;
        return Corvane::FrequencyWord((list == 0 ? 10.0 + j : 50.0 + j) / 250.0);
    };
    const struct
    {
        const char* name;
        std::function<void(int board)> run;
        int list; // the entry of the board's lists it is tuned to after
    } steps[] = {
        {"restart", [&](int board) { ddc.StepSchedule(true, board); }, 0},
        {"step", [&](int board) { ddc.StepSchedule(false, board); }, 1},
        {"tick", [&](int board) { ddc.ScheduleTick(board); }, 0},
        {"reload, then restart",
         [&](int board) {
             ddc.LoadFrequencySchedule(board);
             ddc.StepSchedule(true, board);
         },
         0},
    };
    for (std::size_t b = 0; b < 2; ++b) {
        const std::size_t o = 1 - b;
        // The other board at the first entry of its lists.
        ddc.StepSchedule(true, boards[o]);
        ASSERT_EQ(tuned(o), word(o, 0));
        for (const auto& step : steps) {
            SCOPED_TRACE(std::to_string(boards[b]) + " " + step.name);
            other.Record();
            rig.Record();
            step.run(boards[b]);
            EXPECT_EQ(tuned(b), word(b, step.list));
            EXPECT_FALSE(rigs[b]->Writes(Layout::DdcFamily, Layout::CommandTrigger).empty());
            EXPECT_TRUE(rigs[o]->board.Accesses().empty());
        }
        // Its next step takes the second entry: nothing restarted it.
        ddc.StepSchedule(false, boards[o]);
        EXPECT_EQ(tuned(o), word(o, 1)) << boards[o];
    }
}

namespace {

// The packets of each DDC channel the rig's board sends over `ms` milliseconds of its clock, by
// core.
std::map<unsigned, int> SentPackets(DspRig& rig, int ms)
{
    using P = Corvane::PacketizerLayout;
    std::map<unsigned, int> sent;
    for (int step = 0; step < ms; ++step) {
        rig.now += 1'000'000;
        for (auto packet = rig.NextPacket(); !packet.empty(); packet = rig.NextPacket())
            ++sent[D::StreamIdLow.Get(packet.at(P::HeaderWords + 1)) - D::FirstStream];
    }
    return sent;
}

} // namespace

// Each door that programs channels while their board streams (an Update, a paste, Enable and
// Disable, a source shared with the group) leaves every channel sending as the run started, with
// its record's source and tune, framed as its board runs. A door that would change the run's
// shape (a channel switched on or off, a filter of another decimation or one that cannot be read)
// is refused with one line naming the channel: the record stays as it was.
TEST_F(DdcChannels, ChannelsProgrammedWhileTheirBoardStreamsKeepTheRunsShape)
{
    const std::string by8 = Write(kFilter, "by8.ini");
    const std::string by1 =
        Write("DecimationFactor=1" + std::string(kFilter).substr(18), "by1.ini");
    struct Door
    {
        const char* name;
        std::function<void()> act;
        std::string refused;     // what the one line says before its end, when refused
        std::string shared = {}; // what the one line says of the channels that took a group's input
    };
    const auto update = [this](int index, const std::function<void(Lumo::DdcChannelInfo&)>& edit) {
        ddc.LoadCached(index);
        edit(ddc.Cached());
        ddc.ApplyCached({index});
    };
    const auto paste = [this](std::vector<int> indexes,
                              const std::function<void(Lumo::DdcChannelInfo&)>& edit) {
        std::vector<DdcChannelCollection::ChannelEdit> edits;
        for (const int i : indexes) {
            edits.push_back({i, ddc.Wrapper(i).DdcInfo()});
            edit(edits.back().record);
        }
        ddc.ApplyRecords(edits);
    };
    const Door doors[] = {
        {"Update of DDC[1] to 60 MHz", [&] { update(1, [](auto& r) { r.Frequency = 60.0f; }); },
         ""},
        {"Update of DDC[2] to the test source, its group with it",
         [&] { update(2, [](auto& r) { r.Source = 2; }); }, "",
         "DDC[0][0], DDC[0][1], DDC[0][3] take source Test and spectrum inversion Off with "
         "DDC[0][2]"},
        {"Update of DDC[1] once its board's frame mode record says framed",
         [&] {
             ddc.SetBoardFrameMode(0, {.mode = 1, .sz = 1000});
             update(1, [](auto&) {});
         },
         ""},
        {"Update of DDC[1] to a filter of the run's decimation",
         [&] { update(1, [&](auto& r) { r.File = by1; }); }, ""},
        {"paste of a tune onto DDC[1] and DDC[2]",
         [&] {
             paste({1, 2}, [](auto& r) { r.Frequency = 61.0f; });
         },
         ""},
        {"Enable over DDC[5]",
         [&] {
             ddc.Cached().Enable = true;
             ddc.ApplyEnable({5});
         },
         "DDC[0][4], DDC[0][5], DDC[0][6], DDC[0][7]: switching on"},
        {"Disable over DDC[1], the board's last sending channels",
         [&] {
             ddc.Cached().Enable = false;
             ddc.ApplyEnable({1});
         },
         "DDC[0][0], DDC[0][1], DDC[0][2], DDC[0][3]: switching off"},
        {"Enable over DDC[1], which sends",
         [&] {
             ddc.Cached().Enable = true;
             ddc.ApplyEnable({1});
         },
         ""},
        {"paste of On onto DDC[5], with a tune",
         [&] {
             paste({5}, [](auto& r) {
                 r.Enable = true;
                 r.Frequency = 62.0f;
             });
         },
         "DDC[0][5]: switching on"},
        {"paste of Off onto DDC[2]", [&] { paste({2}, [](auto& r) { r.Enable = false; }); },
         "DDC[0][2]: switching off"},
        {"Update of DDC[1] to a filter of another decimation, with a tune",
         [&] {
             update(1, [&](auto& r) {
                 r.File = by8;
                 r.Frequency = 63.0f;
             });
         },
         "DDC[0][1]: filter file \"" + by8 + "\" of decimation 8 (the run's 1)"},
        {"Update of DDC[1] and DDC[6] to a filter file that is not there",
         [&] {
             ddc.LoadCached(1);
             ddc.Cached().File = Missing();
             ddc.ApplyCached({1, 6});
         },
         "DDC[0][1], DDC[0][6]: filter file \"" + Missing() + "\", which cannot be read,"},
    };
    rig.sampleClockHz = 1e6; // a packet of each channel every 4.1 ms
    rig.RunInput(0x1);
    Lumo::DdcRunChannels run;
    ddc.SetRunShapes([&run](int board) { return board == 0 ? &run : nullptr; });
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        // Channels 0 to 3 enabled, unframed, as a start leaves them; the run takes them.
        ddc.SetBoardFrameMode(0, {});
        for (int i = 0; i < ddc.Count(); ++i) {
            ddc.Wrapper(i).DdcInfo() = info;
            ddc.Wrapper(i).DdcInfo().Enable = i < 4;
        }
        ddc.SetRunShapes({});
        ddc.LoadFrequencySchedule();
        run = {};
        for (int i = 0; i < ddc.Count(); ++i) {
            run.decimation[i] = ddc.Wrapper(i).DecimationFactor();
            if (ddc.Wrapper(i).Sending())
                run.sending.push_back(i);
        }
        ddc.SetRunShapes([&run](int board) { return board == 0 ? &run : nullptr; });
        const auto before = SentPackets(rig, 50);
        for (unsigned core = 0; core < 8; ++core)
            EXPECT_EQ(before.count(core), core < 4 ? 1u : 0u) << core;
        std::vector<Lumo::DdcChannelInfo> records;
        for (int i = 0; i < ddc.Count(); ++i)
            records.push_back(ddc.Wrapper(i).DdcInfo());
        status.clear();
        door.act();
        SentPackets(rig, 5); // what was under way when the door was taken
        const auto after = SentPackets(rig, 50);
        if (!door.refused.empty()) {
            EXPECT_EQ(status,
                      std::vector<std::string>{
                          door.refused + " refused while the board streams: stop the run first"});
        } else if (!door.shared.empty()) {
            EXPECT_EQ(status,
                      std::vector<std::string>{
                          door.shared + ": the channels of one channelizer share one input"});
        } else {
            EXPECT_THAT(status, testing::IsEmpty());
        }
        for (int i = 0; i < ddc.Count(); ++i) {
            const auto& r = ddc.Wrapper(i).DdcInfo();
            const auto core = ddc.Wrapper(i).CoreIndex();
            SCOPED_TRACE("DDC[" + std::to_string(core) + "]");
            const bool sends = core < 4;
            EXPECT_EQ(r.Enable, sends);
            if (!door.refused.empty()) {
                const auto& was = records[static_cast<std::size_t>(i)];
                EXPECT_EQ(r.File, was.File);
                EXPECT_EQ(r.Frequency, was.Frequency);
            }
            EXPECT_EQ(after.count(core), sends ? 1u : 0u);
            if (sends) {
                EXPECT_GE(after.at(core), 10);
            }
            EXPECT_EQ(D::StreamIdHigh.Get(Committed(core, D::FramerStreamId)),
                      sends ? D::StreamEnabled : D::StreamDisabled);
            EXPECT_EQ(D::SourceField.Get(Committed(core, D::Source)),
                      static_cast<std::uint32_t>(r.Source));
            EXPECT_EQ(Committed(core, D::TunerFrequency),
                      Corvane::FrequencyWord(static_cast<double>(r.Frequency) / 250.0));
            EXPECT_EQ((Committed(core, D::FrameMode) >> D::FrameModeBit) & 1u, 0u);
        }
    }
}

// Between runs the same doors take what they are given: a channel switched on sends at its
// board's next start, a filter of any decimation is loaded at once.
TEST_F(DdcChannels, ChannelsProgrammedBetweenRunsTakeWhatTheyAreGiven)
{
    const std::string by8 = Write(kFilter, "by8.ini");
    ddc.LoadCached(1);
    ddc.Cached().File = by8;
    ddc.ApplyCached({1});
    EXPECT_EQ(ddc.Wrapper(1).DecimationFactor(), 8.0f);
    EXPECT_EQ(rig.set.ddc.Decimation(), 8u);
    ddc.Cached().Enable = true;
    ddc.ApplyEnable({5});
    for (unsigned core = 4; core < 8; ++core) {
        EXPECT_TRUE(ddc.Wrapper(static_cast<int>(core)).DdcInfo().Enable) << core;
        EXPECT_EQ(Committed(core, D::FramerStreamId), 0x10200u + core) << core;
    }
    EXPECT_THAT(status, testing::ElementsAre("DDC[0][4], DDC[0][6], DDC[0][7] are switched On with "
                                             "DDC[0][5]: the channels of one channelizer are "
                                             "switched together"));
}

// While its board streams, a channel re-programmed by any door leaves the board a sending DDC
// channel at every register write, so that the board never sends raw samples in their place: a
// retune keeps every sending framer on, and a new decimation pauses the channel's framer only
// while another of the board's channels sends. Each channel runs its record afterwards.
TEST_F(DdcChannels, AChannelReprogrammedWhileItsBoardStreamsLeavesItASenderAtEveryWrite)
{
    const std::string byEight = Write(kFilter, "by8.ini");
    std::string text = kFilter;
    const std::string sameRate = Write(text.replace(text.find("Coeff0=9"), 8, "Coeff0=4"), "b.ini");
    text = kFilter;
    const std::string newRate =
        Write(text.replace(0, std::string("DecimationFactor=8").size(), "DecimationFactor=16"),
              "by16.ini");
    const auto update = [this](const std::function<void(Lumo::DdcChannelInfo&)>& edit) {
        ddc.LoadCached(1);
        edit(ddc.Cached());
        ddc.ApplyCached({1});
    };
    const struct
    {
        const char* name;
        std::function<void()> act;
        bool newRate = false;
    } doors[] = {
        {"Update of the tune", [&] { update([](auto& r) { r.Frequency = 61.0f; }); }},
        {"Update of the source, shared with the group",
         [&] { update([](auto& r) { r.Source = 2; }); }},
        {"Update of the spectrum inversion",
         [&] { update([](auto& r) { r.SpectrumInvert = true; }); }},
        {"Update with a schedule list",
         [&] {
             ddc.Wrapper(1).SetScheduleFrequencies({10.0, 20.0});
             update([](auto&) {});
         }},
        {"Update of a filter of the same decimation",
         [&] { update([&](auto& r) { r.File = sameRate; }); }},
        // Refused through the collection while the board streams; the channel itself pauses
        // its framer for it.
        {"a filter of another decimation configured",
         [&] {
             ddc.Wrapper(1).DdcInfo().File = newRate;
             ddc.Wrapper(1).Configure();
         },
         true},
        {"paste",
         [&] {
             ddc.ApplyRecords({{1, ddc.Wrapper(1).DdcInfo()}});
         }},
    };
    const struct
    {
        const char* name;
        std::set<unsigned> sending; // of the board's cores; DDC[1] is re-programmed
        Lumo::DdcFrameMode frame;
    } setUps[] = {
        {"DDC[1] alone sends", {1}, {}},
        {"DDC[1], DDC[2] and DDC[6] send", {1, 2, 6}, {}},
        {"DDC[1] alone sends, framed", {1}, {.mode = 1, .sz = 1000}},
    };
    const auto senders = [this] {
        std::set<unsigned> on;
        for (unsigned core = 0; core < 8; ++core)
            if ((Committed(core, D::FramerEnable) >> D::FramerOnBit & 1u) &&
                D::StreamIdHigh.Get(Committed(core, D::FramerStreamId)) == D::StreamEnabled)
                on.insert(core);
        return on;
    };
    Lumo::DdcRunChannels run;
    for (const auto& setUp : setUps) {
        for (const auto& door : doors) {
            SCOPED_TRACE(std::string(setUp.name) + ": " + door.name);
            // As a start leaves the board.
            ddc.SetRunShapes({});
            for (int i = 0; i < ddc.Count(); ++i) {
                auto& channel = ddc.Wrapper(i);
                channel.DdcInfo() = info;
                channel.DdcInfo().File = byEight;
                channel.DdcInfo().Enable = setUp.sending.count(channel.CoreIndex()) > 0;
                channel.SetScheduleFrequencies({});
            }
            ddc.SetBoardFrameMode(0, setUp.frame);
            ddc.LoadFrequencySchedule();
            ASSERT_EQ(senders(), setUp.sending);
            run = {};
            run.frame = setUp.frame;
            for (int i = 0; i < ddc.Count(); ++i) {
                run.decimation[i] = ddc.Wrapper(i).DecimationFactor();
                if (ddc.Wrapper(i).Sending())
                    run.sending.push_back(i);
            }
            ddc.SetRunShapes([&run](int board) { return board == 0 ? &run : nullptr; });

            bool fed = true;
            std::set<unsigned> paused;
            rig.afterWrite = [&] {
                fed = fed && (rig.packetizer.FedStreams() & 1u);
                const auto now = senders();
                for (unsigned core : setUp.sending)
                    if (!now.count(core))
                        paused.insert(core);
            };
            rig.Record();
            door.act();
            rig.afterWrite = nullptr;

            EXPECT_TRUE(fed) << "the board sent raw samples";
            const bool pauses = door.newRate && setUp.sending.size() > 1;
            const std::set<unsigned> pausing =
                pauses ? std::set<unsigned>{1} : std::set<unsigned>{};
            const std::vector<std::uint32_t> onOff =
                pauses ? std::vector<std::uint32_t>{0, 1} : std::vector<std::uint32_t>{1};
            EXPECT_EQ(paused, pausing);
            EXPECT_EQ(rig.Writes(Layout::DdcFamily, D::FramerEnable), onOff);
            EXPECT_EQ(senders(), setUp.sending);
            const auto& r = ddc.Wrapper(1).DdcInfo();
            EXPECT_EQ(Committed(1, D::TunerFrequency),
                      Corvane::FrequencyWord(static_cast<double>(r.Frequency) / 250.0));
            EXPECT_EQ(Committed(1, D::Source), static_cast<std::uint32_t>(r.Source));
            EXPECT_EQ(Committed(1, D::SpectrumInversion), r.SpectrumInvert ? 1u : 0u);
            EXPECT_EQ(ddc.DecimationFactor(1), door.newRate ? 16.0f : 8.0f);
            EXPECT_EQ(Committed(1, D::FrameMode) >> D::FrameModeBit & 1u, setUp.frame.mode);
        }
    }
}
