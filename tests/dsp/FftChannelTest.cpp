/*
 * Drives FFT channels, and the collection that holds them, against a test rig and checks the
 * registers, memories and status lines that result. A test changes the collection's cached
 * settings or a channel's own, calls an apply, then reads what was written, pending or committed.
 * Writing the delay holds commits until a timer fires, so tests that read committed values after a
 * full apply call Settle first. Recorded sleeps replace the clock, which lets timer lengths be
 * checked too. A second fixture mixes channels of two boards to check which board a call reaches.
 */
#include "dsp/FftChannel.h"
#include "dsp/FftWindowTables.h"
#include "tests/common/EventPump.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/dsp/ConfigFileFixture.h"
#include "tests/dsp/DspRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

using DspTest::DspRig;
using DspTest::Layout;
using S = Layout::Spectral;

// The sink keeps the bare status pointer, so the vector must stay alive for as long as the channel
// can report. A setting's source number is an index into the codes {3, 5}: source 1 commits as 5
// and source 0 as 3. The core is passed before the board, while channel names put the board first:
// core 1 of board 0 is FFT [0][1].
std::unique_ptr<FftChannelWrapper> MakeChannel(DspRig& rig, int core, int board,
                                               std::vector<std::string>* status)
{
    auto channel = std::make_unique<FftChannelWrapper>(rig.set.spectral, core, board);
    channel->LoadWindowTables(rig.set.spectralFft.IsConfigVariantOne());
    channel->AddSubmodulesOf(rig.set);
    channel->SetSourceCodes({3, 5});
    channel->SetStatusSink([status](const std::string& line) { status->push_back(line); });
    return channel;
}

// Two FFT cores of one board in a collection, with a three-entry threshold file.
class FftChannels : public DspTest::ConfigFileTest
{
protected:
    FftChannels()
    {
        // Cores are added in order, so collection index and core number agree in this fixture;
        // index 2 is the first one past the end.
        for (int core = 0; core < 2; ++core)
            fft.Add(MakeChannel(rig, core, 0, &status));
        // In MHz. With frames of 32768 points this makes 250e6 / 32768 = 7629.39 frames a second,
        // the base of the rates, window sizes and delays expected below.
        fft.SetSampleRate(250.0);
        fft.Cached().ThresholdFile =
            Write("[Coeffs]\nArraySize=3\nThreshold0=7\nThreshold1=0x12345\nThreshold2=9\n");
        fft.Cached().Source = 1;
    }
    // Board 0 is fixed in both readers. Committed shows a value only after a commit has taken it
    // over; Pending shows what was written, whether or not its commit is still held.
    std::uint32_t Committed(unsigned core, std::uint32_t index)
    {
        return rig.dsp.Committed(Layout::SpectralFamily, core, 0, index);
    }
    std::uint32_t Pending(unsigned core, std::uint32_t index)
    {
        return rig.dsp.Pending(Layout::SpectralFamily, core, 0, index);
    }
    // Waits for the delay's commit, which comes from a timer.
    void Settle()
    {
        // A failed ASSERT leaves only this helper, not the calling test, so the checks after
        // Settle still run and may fail as well.
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.set.spectral.CommitsHeld(); }));
    }

    // Declaration order matters: useSleeps refers to sleeps, so sleeps must be built first and
    // destroyed last, and the rig and the collection come after the time source is in place.
    TestSupport::RecordedSleeps sleeps;
    Corvane::ScopedTimeSource useSleeps{sleeps};
    DspRig rig{{.fftCores = 2}};
    FftChannelCollection fft;
    std::vector<std::string> status;
};

} // namespace

TEST_F(FftChannels, ApplyWritesTheStagesInOrder)
{
    fft.Cached().FasdEnable = true;
    // Record starts the access log afresh, so only the accesses of the apply below are looked at.
    rig.Record();
    fft.ApplyCachedTo(1);
    std::vector<std::uint32_t> firstWrites;
    for (const auto& a : rig.board.Accesses()) {
        // Indexes are rebased to the spectral family's window. Header words and anything from
        // 0x100 up are left out, and a register counts at its first write only, so one written
        // repeatedly does not blur the order of the stages.
        const auto index = a.index - Layout::WindowOffset(Layout::SpectralFamily);
        if (a.write && index >= Layout::HeaderWords && index < 0x100 &&
            std::find(firstWrites.begin(), firstWrites.end(), index) == firstWrites.end())
            firstWrites.push_back(index);
    }
    EXPECT_EQ(firstWrites,
              (std::vector<std::uint32_t>{
                  S::OutputMode, S::Source, S::WindowSize, S::Delay, S::CoeffProgramEnable,
                  S::CoeffAddress, S::CoeffData, S::FasdCoeff, S::ThresholdProgramEnable,
                  S::ThresholdAddress, S::ThresholdData, S::TriggerMode, S::FrameDecimation}));
    // The built-in 10 frames a second is no rate the core makes of 250 MHz.
    EXPECT_THAT(status, testing::ElementsAre(testing::HasSubstr("Fps 10 is not a rate the core "
                                                                "makes")));
}

TEST_F(FftChannels, CachedSettingsReachTheSelectedCore)
{
    auto& c = fft.Cached();
    // The rows share one cached record and build on each other: a change stays in force for the
    // rows after it. Output mode 2 therefore still reads 1, set by the threshold-limited row, and
    // trigger mode 3 reads the 1 of the single row. Reordering rows changes their expected values.
    const struct
    {
        const char* name;
        std::function<void()> change;
        // At 10 fps the core keeps one frame in 763, since 7629.39 / 763 = 9.99921, and the
        // register holds 763 - 1 = 762. Such a frame period is about 25,001,975 samples; the
        // window size spans two, 50,003,949, and the delay is half of that, 25,001,974. Fasd is
        // scaled by 32768, so 0.5 becomes 16384.
        std::uint32_t index, value;
    } cases[] = {
        {"source number 1 is code 5", [] {}, S::Source, 5},
        {"full spectrum", [] {}, S::OutputMode, 0},
        // 250 MHz, decimation 1, natural order, 10 frames per second giving way to the 9.99921
        // the core makes.
        {"window size", [] {}, S::WindowSize, 50'003'949},
        {"delay", [] {}, S::Delay, 25'001'974},
        {"fasd off is 1.0", [] {}, S::FasdCoeff, 0x8000},
        {"continuous", [] {}, S::TriggerMode, 2},
        {"frame decimation at 10 fps", [] {}, S::FrameDecimation, 762},
        {"fasd 0.5", [&] { c.FasdEnable = true, c.Fasd = 0.5f; }, S::FasdCoeff, 16384},
        {"threshold-limited", [&] { c.OutputMode = 1; }, S::OutputMode, 1},
        {"single", [&] { c.TriggerMode = 1; }, S::TriggerMode, 1},
        // Faster than every frame: the 7629.39 a second of every frame runs.
        {"20000 fps sizes the buffer for 7629.39", [&] { c.Fps = 20000; }, S::WindowSize, 65536},
        {"no frame dropped at 20000 fps", [] {}, S::FrameDecimation, 0},
        {"output mode 2 is dropped", [&] { c.OutputMode = 2; }, S::OutputMode, 1},
        {"trigger mode 3 is dropped", [&] { c.TriggerMode = 3; }, S::TriggerMode, 1},
    };
    for (const auto& k : cases) {
        k.change();
        // Index 7 names no channel here; the valid index beside it must still be applied.
        fft.ApplyCached({1, 7});
        Settle();
        EXPECT_EQ(Committed(1, k.index), k.value) << k.name;
    }
    EXPECT_EQ(Committed(0, S::FrameDecimation), 0u) << "core 0 untouched";
    // The file gives 0x12345, of which the threshold memory keeps the low 16 bits.
    EXPECT_EQ(rig.dsp.Threshold(1, 1), 0x2345u);
    EXPECT_EQ(rig.dsp.Threshold(1, 2), 9u);
    // Coefficients are held as 16 bits, so the signed table value is masked; a negative one would
    // otherwise be compared sign-extended to 32 bits.
    EXPECT_EQ(rig.dsp.WindowCoefficient(1, 100),
              static_cast<std::uint32_t>(NaturalFftWindows()[0].values[100]) & 0xffff);
}

TEST_F(FftChannels, PartialAppliesChangeOneSettingAndCommit)
{
    fft.ApplyAll();
    Settle();
    auto& c = fft.Cached();
    c.Window = 1;
    c.TriggerMode = 0;
    c.OutputMode = 1;
    c.Source = 0;
    // Read only after Settle: the delay's late commit would otherwise be counted among those of
    // the partial applies.
    const auto commits = rig.dsp.Commits(Layout::SpectralFamily);
    fft.ApplyWindow(0);
    fft.ApplyTriggerMode(0);
    fft.ApplyOutputMode(0);
    fft.ApplySource(0);
    fft.ApplySource(2); // past the end: nothing, no commit
    EXPECT_EQ(rig.dsp.Commits(Layout::SpectralFamily), commits + 4);
    // Hann holds 16383 at this point and Rect 32767, so the check tells the new window from the
    // Rect one.
    EXPECT_EQ(rig.dsp.WindowCoefficient(0, 8192),
              static_cast<std::uint32_t>(NaturalFftWindows()[1].values[8192]) & 0xffff);
    EXPECT_EQ(Committed(0, S::TriggerMode), 0u);
    EXPECT_EQ(Committed(0, S::OutputMode), 1u);
    EXPECT_EQ(Committed(0, S::Source), 3u);
    EXPECT_EQ(Committed(1, S::OutputMode), 0u);
}

TEST_F(FftChannels, WindowOutsideTheTablesIsRefusedAndThePreviousOneKept)
{
    // Loads a valid window first, so that there is something to keep: entry 8192 of table 4 is
    // 7126.
    fft.Cached().Window = 4;
    fft.ApplyWindow(0);
    const auto loaded = rig.dsp.WindowCoefficient(0, 8192);
    for (int window : {8, -1}) {
        fft.Cached().Window = window;
        status.clear();
        rig.Record();
        fft.ApplyWindow(0);
        EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::CoeffData).empty()) << window;
        EXPECT_EQ(rig.dsp.WindowCoefficient(0, 8192), loaded);
        // The refused number does not stay in the channel's settings, which go on naming the
        // window the memory really holds.
        EXPECT_EQ(fft.Channel(0).Settings().Window, 4);
        EXPECT_THAT(status, testing::ElementsAre(testing::HasSubstr("FFT [0][0]")));
    }
}

// Nothing was loaded yet, so no line names a window as kept; without tables a valid window
// is no fault of the setting.
TEST_F(FftChannels, WindowLinesSayWhatWasLoaded)
{
    // Unlike MakeChannel this skips LoadWindowTables. The last row shows that the index is checked
    // before the tables: -1 is reported as a bad number even though the channel has none.
    auto bare = std::make_unique<FftChannelWrapper>(rig.set.spectral, 1, 0);
    bare->AddSubmodulesOf(rig.set);
    bare->SetStatusSink([this](const std::string& line) { status.push_back(line); });
    const struct
    {
        FftChannelWrapper* channel;
        int window;
        const char* line;
    } cases[] = {
        {&fft.Channel(0), 9, "FFT [0][0]: window 9 is not one of 0 to 7; none loaded yet"},
        {bare.get(), 3, "FFT [0][1]: window 3 not loaded: the channel has no tables"},
        {bare.get(), -1, "FFT [0][1]: window -1 is not one of 0 to 7; none loaded yet"},
    };
    for (const auto& k : cases) {
        status.clear();
        rig.Record();
        k.channel->Settings().Window = k.window;
        k.channel->ApplyWindow();
        EXPECT_THAT(status, testing::ElementsAre(k.line));
        EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::CoeffData).empty()) << k.line;
    }
}

// The multi-buffer takes the rate in whole MHz as a 32-bit number; any other rate is refused.
TEST_F(FftChannels, SampleRateOutsideAWordIsRefused)
{
    // NaN compares false with everything, so it is listed beside the rates that lie plainly below
    // or above the range.
    const double rates[] = {-5.0, 5e9, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const double rate : rates) {
        fft.SetSampleRate(rate);
        status.clear();
        rig.Record();
        fft.ApplyCachedTo(0);
        EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::WindowSize).empty()) << rate;
        EXPECT_THAT(status, testing::Contains(testing::HasSubstr("sample rate"))) << rate;
    }
    // Just inside: 4294967295.9 MHz is 4294967295 whole MHz.
    fft.SetSampleRate(4294967295.9);
    status.clear();
    fft.ApplyCachedTo(0);
    EXPECT_THAT(status, testing::Not(testing::Contains(testing::HasSubstr("sample rate"))));
}

TEST_F(FftChannels, FramesPerSecondAtOrBelowZeroIsRefusedAndTheWaitIsBounded)
{
    for (float fps : {0.0f, -5.0f}) {
        fft.Cached().Fps = fps;
        status.clear();
        rig.Record();
        fft.ApplyCachedTo(0);
        EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::WindowSize).empty()) << fps;
        EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::Delay).empty()) << fps;
        EXPECT_EQ(Pending(0, S::FrameDecimation), 0u);
        // ElementsAre allows this one line only, so a refused rate must not also be reported as
        // one the core cannot make.
        EXPECT_THAT(status, testing::ElementsAre(testing::HasSubstr("frames per second")));
    }
    // A refused rate writes no delay and so must not start a timer either.
    EXPECT_THAT(sleeps.Timers(), testing::IsEmpty());
    // Two frame periods at 0.1 fps would be 20 s; 4 a second gives way to the slightly faster
    // rate the core makes, two of whose periods are 499 ms.
    for (float fps : {0.1f, 4.0f}) {
        // For 4 fps the core keeps one frame in 1907, which makes 4.0007 a second; two periods are
        // 499.9 ms, cut to 499. At 0.1 fps the cap of 1000 ms applies.
        sleeps.Clear();
        fft.Cached().Fps = fps;
        fft.ApplyCachedTo(0);
        EXPECT_EQ(sleeps.Timers(), std::vector<int>{fps < 1 ? 1000 : 499});
        Settle();
    }
    // The waits above ran as timers; a blocking sleep would show up here.
    EXPECT_THAT(sleeps.Taken(), testing::IsEmpty());
}

TEST_F(FftChannels, StreamIdAndSingleTrigger)
{
    // The low part is 0x400 plus the core number. Enabled channels add 0x10000, disabled ones
    // 0x80000000 instead.
    const struct
    {
        bool enable;
        int core;
        std::uint32_t word;
    } ids[] = {{true, 0, 0x10400}, {false, 0, 0x80000400}, {true, 1, 0x10401}};
    for (const auto& k : ids) {
        fft.Cached().Enable = k.enable;
        fft.UpdateFramers({k.core});
        EXPECT_EQ(Committed(static_cast<unsigned>(k.core), S::FramerStreamId), k.word);
    }
    EXPECT_TRUE(rig.Writes(Layout::SpectralFamily, S::FramerEnable).empty());

    // Mode 1 comes last, so the modes that must write nothing run before the one that does.
    for (int mode : {0, 2, 1}) {
        fft.Channel(0).Settings().TriggerMode = mode;
        rig.Record();
        fft.ManualTrigger();
        EXPECT_EQ(rig.Writes(Layout::SpectralFamily, S::SingleTrigger).size(), mode == 1 ? 1u : 0u)
            << mode;
    }
}

namespace {

// FFT channels of boards 0 and 2 in one collection: board 1 has no FFT core, and board 0's
// second core comes last.
class FftsOfTwoBoards : public ::testing::Test
{
protected:
    FftsOfTwoBoards()
    {
        // Collection indexes follow the order of these calls, not board or core: index 2 is core 1
        // of board 0. Names are listed in the same order.
        fft.Add(MakeChannel(board0, 0, 0, &status));
        fft.Add(MakeChannel(board2, 0, 2, &status));
        fft.Add(MakeChannel(board0, 1, 0, &status));
    }

    TestSupport::RecordedSleeps sleeps;
    Corvane::ScopedTimeSource useSleeps{sleeps};
    DspRig board0{{.fftCores = 2}}, board2{{.fftCores = 2}};
    std::vector<std::string> status;
    FftChannelCollection fft;
};

} // namespace

TEST_F(FftsOfTwoBoards, CommitAndResetReachEveryDistinctBoard)
{
    for (DspRig* rig : {&board0, &board2})
        rig->Record();
    fft.Commit();
    fft.Reset(true);
    for (DspRig* rig : {&board0, &board2}) {
        // Board 0 has two channels in the collection, yet its trigger goes to 1 and back to 0
        // once, not once per channel.
        EXPECT_EQ(rig->Writes(Layout::SpectralFamily, Layout::CommandTrigger),
                  (std::vector<std::uint32_t>{1, 0}));
        EXPECT_EQ(rig->Writes(Layout::SpectralFamily, Layout::ModuleReset),
                  (std::vector<std::uint32_t>{1, 0}));
    }
    std::vector<std::string> names;
    fft.ChannelNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"FFT [0][0]", "FFT [2][0]", "FFT [0][1]"}));
}

// An apply of one setting to one channel writes and commits that channel's board alone: the
// other boards may be streaming.
TEST_F(FftsOfTwoBoards, OneChannelsApplyReachesItsBoardAlone)
{
    // Maps a collection index to the rig it must reach, so it has to match the order of the Add
    // calls in the fixture.
    DspRig* const rigOf[] = {&board0, &board2, &board0};
    const struct
    {
        const char* name;
        void (FftChannelCollection::*apply)(int);
    } applies[] = {{"source", &FftChannelCollection::ApplySource},
                   {"window", &FftChannelCollection::ApplyWindow},
                   {"trigger mode", &FftChannelCollection::ApplyTriggerMode},
                   {"output mode", &FftChannelCollection::ApplyOutputMode}};
    // Counts writes on the whole board, not just in the spectral family, so a stray write to any
    // module of the other board fails the test.
    const auto writes = [](DspRig& rig) {
        const auto accesses = rig.board.Accesses();
        return std::count_if(accesses.begin(), accesses.end(),
                             [](const auto& a) { return a.write; });
    };
    for (const auto& a : applies)
        for (int index = 0; index < fft.Count(); ++index) {
            SCOPED_TRACE(std::string(a.name) + " " + std::to_string(index));
            for (DspRig* rig : {&board0, &board2})
                rig->Record();
            (fft.*a.apply)(index);
            DspRig& own = *rigOf[index];
            DspRig& other = &own == &board0 ? board2 : board0;
            EXPECT_EQ(own.Writes(Layout::SpectralFamily, Layout::CommandTrigger),
                      (std::vector<std::uint32_t>{1, 0}));
            EXPECT_EQ(writes(other), 0);
        }
}
