// The default profile's DDC and FFT channels configured from the files in Config/ that the
// settings defaults name, from a working folder two levels below the repository root.

#include "dsp/DdcChannelCollection.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannel.h"
#include "support/FileSystem.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/dsp/DspRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using DspTest::DspRig;
using DspTest::Layout;

// The checkout the tests were built from.
const fs::path kSourceRoot = LUMO_SOURCE_DIR;

} // namespace

TEST(DefaultProfileChannels, ConfigureFromTheDefaultFilesWithoutProblems)
{
    const std::string previous = Corvane::CurrentDirectory();
    // From here until the folder is put back at the end, use only EXPECT checks: a failing ASSERT
    // would return early and leave later tests of this process in the wrong folder.
    ASSERT_EQ(Corvane::ChangeDirectory((kSourceRoot / "tests" / "dsp").string()), 0);
    TestSupport::RecordedSleeps sleeps;
    Corvane::ScopedTimeSource useSleeps{sleeps};
    std::vector<std::string> status;
    // Both collections report into this one list, so the check at the end covers DDC and FFT
    // messages together. The list is declared outside the block and so outlives the collections.
    const auto collect = [&status](const std::string& line) { status.push_back(line); };
    {
        // Declared before the collections and so destroyed after them: their wrappers hold
        // pointers to the rig's modules.
        DspRig rig;
        auto& s = rig.set;

        DdcChannelCollection ddc;
        ddc.SetStatusSink(collect);
        for (unsigned core = 0; core < 8; ++core) {
            auto c = std::make_unique<Lumo::ChannelWrapper>(s.ddc, "DDC", core,
                                                            Lumo::DefaultDdcChannelInfo(), &ddc, 0);
            c->AddPeripheral(std::make_unique<Lumo::DdcPeripheralWrapper>(&s.ddcPeripheral, "P"));
            c->AddTuner(std::make_unique<Lumo::DdcTunerWrapper>(&s.ddcTuner, "T"));
            c->AddPolyphaseFilter(
                std::make_unique<Lumo::DdcPolyphaseFilterWrapper>(&s.ddcPolyPhase, "PP"));
            c->AddLowPassFilter(
                std::make_unique<Lumo::DdcLowPassFilterWrapper>(&s.ddcLowPass, "L"));
            c->AddVitaFramer(std::make_unique<Lumo::DdcVitaFramerWrapper>(&s.ddcFramer, "F"));
            // Integer division puts cores 0 to 3 on channelizer 0 and cores 4 to 7 on channelizer
            // 1.
            c->SetChannelizerIndex(static_cast<int>(core / 4));
            ddc.Add(std::move(c));
        }
        ddc.SetBoardFrameMode(0, {.en = true});
        // The path and the sample rate are set before the schedule is loaded and stepped.
        ddc.SetScheduleFreqsFile("..\\..\\Config\\ddc_freq_schedule.ini");
        ddc.SetSampleRate(1800.0);
        ddc.LoadFrequencySchedule();
        ddc.StepSchedule(true);

        FftChannelCollection fft;
        auto channel = std::make_unique<FftChannelWrapper>(s.spectral, 0, 0);
        channel->LoadWindowTables(s.spectralFft.IsConfigVariantOne());
        channel->AddSubmodulesOf(s);
        channel->SetSourceCodes({0, 1});
        channel->SetStatusSink(collect);
        fft.Add(std::move(channel));
        fft.SetSampleRate(1800.0);
        fft.ApplyAll();
        fft.Commit();

        // Eight copies of 64, one per core; the parentheses matter, as braces would make a list of
        // the two numbers 8 and 64.
        EXPECT_EQ(ddc.DecimationFactors(), std::vector<float>(8, 64.0f));
        EXPECT_EQ(s.ddc.Decimation(), 64u);
        EXPECT_EQ(ddc.ScheduleLists().size(), 8u);
        // Looks at the last entry of the last list (channel 7, entry 3) and, below, at the last of
        // the 32768 thresholds, so a load that stopped short would show as zero.
        EXPECT_NE(rig.dsp.ScheduleEntry(7, 3), 0u);
        EXPECT_NE(rig.dsp.Threshold(0, 32767), 0u);
    }
    Corvane::ChangeDirectory(previous);
    // Only the built-in 10 frames a second, which is no rate the core makes of 225 MHz.
    EXPECT_THAT(status, testing::ElementsAre(testing::HasSubstr("Fps 10 is not a rate the core "
                                                                "makes")));
}
