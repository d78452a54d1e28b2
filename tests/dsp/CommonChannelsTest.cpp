/*
 * Drives the proxies for power meters, overflow monitors and tone generators over simulated boards
 * and checks the register words that result. Setting and applying leave pending words in a core,
 * and a commit makes them the committed ones, so the tests look at either state. A wrapper carries
 * a board index, which decides which commits and lists it belongs to. The meters' commit pulses
 * the shared module once per board and takes the tone generators' words along, so tones have to be
 * applied before it.
 */
#include "dsp/CommonChannels.h"
#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DspSubmodules.h"
#include "tests/dsp/DspRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using DspTest::DspRig;
using DspTest::Layout;
using C = Layout::Common;

// Two boards' worth of common-module cores on one rig: cores 0-1 stand for board 0, core 2 for
// board 1.
struct CommonRig
{
    CommonRig()
    {
        // Integer division gives boards 0, 0 and 1 for cores 0, 1 and 2. The index is set before
        // Add, because Add takes the wrapper over and leaves the local pointer empty.
        for (int core = 0; core < 3; ++core) {
            auto meter = std::make_unique<PowerMeterWrapper>(rig.set.powerMeter, "PM", core);
            meter->SetBoardIndex(core / 2);
            meters.Add(std::move(meter));
            auto monitor = std::make_unique<OverflowWrapper>(rig.set.overflow, "DDC[1]", core);
            monitor->SetBoardIndex(core / 2);
            overflows.Add(std::move(monitor));
        }
        // Core 0 is clocked by the ADC rate and core 1, a DucToneGeneratorWrapper, by the DAC rate
        // over the divisor. The three numbers are the frequency in MHz, the phase in degrees and
        // the gain.
        tones.Add(std::make_unique<ToneGeneratorWrapper>(rig.set.toneGenerator, "Tone", 0,
                                                         ToneGeneratorDataType{10, 90, 0.5}));
        tones.Add(std::make_unique<DucToneGeneratorWrapper>(rig.set.toneGenerator, "Tone", 1,
                                                            ToneGeneratorDataType{10, 0, 0.5}));
    }
    // Declared before the proxies so that it is destroyed after them: their wrappers are built on
    // its cores.
    DspRig rig;
    PowerMeterProxy meters;
    OverflowProxy overflows;
    ToneGeneratorProxy tones;
};

} // namespace

TEST(CommonChannels, ProxyOperationsReachTheirCores)
{
    CommonRig r;
    // The cases run in this order on one rig, and those with an empty action read what an earlier
    // one wrote. Moving or removing the first tone case would break the phase, gain and DUC checks
    // after it.
    const struct
    {
        const char* name;
        std::function<void()> run;
        unsigned core;
        std::uint32_t index, value;
    } cases[] = {
        {"apply all meters", [&] { r.meters.ApplyAll(); }, 2, C::AccumulatePoints, 16},
        {"meter source", [&] { r.meters.Meter(1)->SetSource(3); }, 1, C::PowerSource, 3},
        {"adc tone at the adc rate",
         [&] {
             // The ADC rate comes first, then the DAC rate. 10 MHz at 250 MHz is 0.04 of a turn,
             // and 0.04 x 2^32 = 171798691.84 is cut to 171798691. A phase of 90 degrees is a
             // quarter of 2^32, 0x40000000.
             r.tones.SetSampleRates(250.0, 1000.0);
             r.tones.SetDucRateDivisor(4.0);
             r.tones.ApplyAll();
         },
         0, C::ToneFrequency1, 171798691},
        {"adc tone phase", [] {}, 0, C::TonePhase1, 0x40000000},
        {"adc tone gain", [] {}, 0, C::ToneGain1, 16383},
        // 10 MHz at 1000 / 4 MHz.
        {"duc tone at the dac rate over the divisor", [] {}, 1, C::ToneFrequency1, 171798691},
        {"duc tone with divisor 1",
         [&] {
             // The ADC rate of 1 is far from the DAC's 250, so a DUC tone worked out from the
             // wrong one would not give the expected word.
             r.tones.SetSampleRates(1.0, 250.0);
             r.tones.SetDucRateDivisor(1.0);
             r.tones.Apply(1);
         },
         1, C::ToneFrequency1, 171798691},
        // A DUC filter not loaded has interpolation factor 0: the rate is not divided by it.
        {"duc tone with an unloaded filter's divisor",
         [&] {
             r.tones.SetSampleRates(1.0, 250.0);
             r.tones.SetDucRateDivisor(0.0);
             r.tones.Apply(1);
         },
         1, C::ToneFrequency1, 171798691},
    };
    for (const auto& c : cases) {
        c.run();
        // Reads the pending word, since nothing in this test commits.
        EXPECT_EQ(r.rig.dsp.Pending(Layout::CommonFamily, 0, c.core, c.index), c.value) << c.name;
    }
    for (unsigned core = 0; core < 3; ++core)
        EXPECT_EQ(r.rig.dsp.Pending(Layout::CommonFamily, 0, core, C::AccumulatePoints), 16u);
}

TEST(CommonChannels, ResetsPulseExceptTheToneGeneratorsWhichHoldTheLevel)
{
    CommonRig r;
    // A pulse shows as 1, 0 for each of the three cores in turn. The two tone generators get one
    // write each of the level passed in, so they stay in reset until Reset(false) is called.
    const struct
    {
        const char* name;
        std::function<void()> run;
        std::uint32_t block;
        std::vector<std::uint32_t> writes;
    } cases[] = {
        {"power meters", [&] { r.meters.Reset(true); }, C::PowerMeter, {1, 0, 1, 0, 1, 0}},
        {"overflow monitors", [&] { r.overflows.Reset(true); }, C::Overflow, {1, 0, 1, 0, 1, 0}},
        {"tone generators", [&] { r.tones.Reset(true); }, C::ToneGenerator, {1, 1}},
        {"tone generators low", [&] { r.tones.Reset(false); }, C::ToneGenerator, {0, 0}},
    };
    for (const auto& c : cases) {
        r.rig.Record();
        c.run();
        EXPECT_EQ(r.rig.Writes(Layout::CommonFamily, c.block + Layout::SubReset), c.writes)
            << c.name;
    }
}

// The common module's commit also takes over the tone generators of its board.
TEST(CommonChannels, CommitsPulseOncePerBoardAndNeverWhenEmpty)
{
    // Two separate rigs, so that the commits of each board can be counted on their own.
    DspRig board0, board1;
    PowerMeterProxy meters;
    OverflowProxy overflows;
    ToneGeneratorProxy tones;
    // Board 1's meters come between board 0's.
    const std::pair<DspRig*, int> cores[] = {
        {&board0, 0}, {&board1, 0}, {&board0, 1}, {&board1, 1}};
    for (const auto& [rig, core] : cores) {
        auto meter = std::make_unique<PowerMeterWrapper>(rig->set.powerMeter, "PM", core);
        meter->SetBoardIndex(rig == &board0 ? 0 : 1);
        meters.Add(std::move(meter));
    }
    overflows.Add(std::make_unique<OverflowWrapper>(board1.set.overflow, "DDC[1]", 0));
    tones.Add(std::make_unique<ToneGeneratorWrapper>(board1.set.toneGenerator, "Tone", 0,
                                                     ToneGeneratorDataType{10, 0, 0.5}));
    tones.SetSampleRates(250.0, 250.0);
    tones.ApplyAll();
    meters.ApplyAll();
    // Both proxies with pending words were applied before this call, and it takes over both. The
    // two commits after it add no pulse, which is why the count below stays at 1.
    meters.Commit();
    overflows.Commit();
    tones.Commit();
    for (DspRig* rig : {&board0, &board1}) {
        EXPECT_EQ(rig->dsp.Commits(Layout::CommonFamily), 1u);
        EXPECT_EQ(rig->dsp.Committed(Layout::CommonFamily, 0, 1, C::AccumulatePoints), 16u);
    }
    EXPECT_EQ(board1.dsp.Committed(Layout::CommonFamily, 0, 0, C::ToneFrequency1), 171798691u);

    meters.DeleteWrappers();
    board0.Record();
    meters.Commit();
    // The list of accesses holds reads as well as writes, so an empty proxy must not touch the
    // board at all.
    EXPECT_TRUE(board0.board.Accesses().empty());
}

TEST(CommonChannels, ListsByBoardAndNames)
{
    CommonRig r;
    // The monitor reports the low eight bits: 0x1A5 reads back as 0xA5.
    r.rig.dsp.SetOverflowFlags(0x1A5);
    EXPECT_EQ(r.meters.WrappersOnBoard(0).size(), 2u);
    EXPECT_EQ(r.overflows.CountOnBoard(1), 1);
    EXPECT_EQ(r.overflows.Monitor(3), nullptr);
    EXPECT_EQ(r.overflows.Monitor(0)->ReadFlags(), 0xA5u);
    std::vector<std::string> names;
    r.overflows.NamesOnBoard(names, 1);
    // The number after the given name is the core's on the rig, 2, and not its place among the
    // monitors of board 1.
    EXPECT_EQ(names, std::vector<std::string>{"DDC[1][2]"});
    EXPECT_EQ(r.tones.Generator(1)->Name(), "Tone1");
    // Tone 2 starts as a copy of tone 1.
    EXPECT_EQ(r.tones.Generator(0)->Settings().ph2, 90.0f);
}

namespace {

// Counts its commits: the overflow monitor's own commit writes nothing.
class CountedOverflow final : public OverflowWrapper
{
public:
    // Keeps a reference to the caller's counter, which must outlive the wrapper and must not move.
    CountedOverflow(Corvane::DspOverflowSM& overflow, int core, int board, int& commits)
        : OverflowWrapper(overflow, "DDC[1]", core), m_commits(commits)
    {
        SetBoardIndex(board);
    }
    void Commit() override { ++m_commits; }

private:
    int& m_commits;
};

} // namespace

// A board's commit reaches every overflow monitor of that board and none of another board's,
// wherever they stand in the list.
TEST(CommonChannels, OverflowCommitsReachTheMonitorsOfTheBoardGiven)
{
    DspRig rig;
    const std::vector<int> boards{1, 0, 1, 2};
    // Sized once, before the wrappers take references to its elements. Growing it later could move
    // them and leave the wrappers with dangling references.
    std::vector<int> commits(boards.size(), 0);
    OverflowProxy overflows;
    for (std::size_t k = 0; k < boards.size(); ++k)
        overflows.Add(std::make_unique<CountedOverflow>(rig.set.overflow, static_cast<int>(k),
                                                        boards[k], commits[k]));
    const struct
    {
        int board;
        std::vector<int> commits;
    } cases[] = {
        {Lumo::AllBoards, {1, 1, 1, 1}},
        {0, {0, 1, 0, 0}},
        {1, {1, 0, 1, 0}},
        {2, {0, 0, 0, 1}},
        {3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Clears the counters in place, so the references stay good and each case counts from 0.
        std::fill(commits.begin(), commits.end(), 0);
        overflows.Commit(c.board);
        EXPECT_EQ(commits, c.commits) << c.board;
    }
}
