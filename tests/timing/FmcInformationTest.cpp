/*
 * Drives Corvane::FmcInformation over a simulated register window and checks the values it
 * returns, the words it leaves, its trace lines and the time it slept. Each test builds a fresh
 * InfoRig, where two models share one window and the driver sits on top. State is set through a
 * model or by raw writes to window.Space(), then observed through the driver, or the other way
 * round.
 */
#include "timing/fmc/FmcInformation.h"

#include "sim/board/PlainRegistersModel.h"
#include "sim/fmc/FmcInformationModel.h"
#include "support/TimeSource.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FmcRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Model = Sim::FmcInformationModel;

// The site's words from window word 0, the second window's two words from word 16.
struct InfoRig
{
    static constexpr std::uint32_t Second = 16;

    // Declaration order is construction order: the clock comes before the scope that installs it,
    // and the window before the models and the driver that use it.
    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::TraceCapture capture;
    TestSupport::ModelWindow window{32};
    Model& model{window.Attach<Model>()};
    Sim::PlainRegistersModel& second{FmcRig::AttachAt<Sim::PlainRegistersModel>(
        window, Sim::Window{Sim::SimulatedBoard::Second, Second, 2},
        std::vector<std::uint32_t>{0xFFFFFFF9, 0x10})};
    Corvane::IRequires_Nothing nothing;
    Corvane::FmcInformation info{
        nothing,
        window.Space(),
        {Model::ControlStatus, Model::Control, Model::BidirControl, {3, 4, 5, 6, 7, 8}},
        window.Space(),
        {Second, Second + 1}};

    std::vector<std::string> Lines() const { return capture.Bodies(); }
};

TEST(FmcInformation, PowerGoodAtOnceNeitherLogsNorSleeps)
{
    InfoRig rig;
    rig.info.WaitPowerGood();
    EXPECT_TRUE(rig.Lines().empty());
    EXPECT_EQ(rig.clock.SleptNs(), 0);
    EXPECT_EQ(rig.model.ControlStatusReads(), 1);
}

TEST(FmcInformation, VadjThatNeverComesUpIsWaitedForOneSecond)
{
    InfoRig rig;
    rig.model.SetVadjGoodAfterReads(Model::Never);
    rig.window.Space().Write(Model::ControlStatus, 0x20);
    rig.info.WaitVadjPowerGood();
    // Ten rounds of one line and one 100 ms sleep make up the second, and the failure line follows
    // the last.
    std::vector<std::string> expected(10, " FmcControl:  20");
    expected.push_back(" VADJ Power Good Status Wait Failure (>1s)");
    EXPECT_EQ(rig.Lines(), expected);
    EXPECT_EQ(rig.clock.SleptNs(), 10 * 100'000'000LL);
}

TEST(FmcInformation, PowerGoodThatComesUpLateEndsTheWait)
{
    InfoRig rig;
    rig.model.SetPowerGoodAfterReads(Model::Never);
    rig.info.WaitPowerGood();
    EXPECT_EQ(rig.Lines().back(), " Power Good Status Wait Failure (>1s)");
    EXPECT_EQ(rig.Lines().front(), " FmcControl:  10008") << "bit 16 high: not good";

    InfoRig late;
    // Reads 1 and 3 are tests, reads 2 and 4 serve the lines, and the test at read 5 passes: two
    // lines, 200 ms.
    late.model.SetPowerGoodAfterReads(5); // each failed test reads the word again for its line
    late.info.WaitPowerGood();
    EXPECT_EQ(late.Lines(), std::vector<std::string>(2, " FmcControl:  10008"));
    EXPECT_EQ(late.clock.SleptNs(), 2 * 100'000'000LL);
    EXPECT_TRUE(late.info.PowerGood());
}

TEST(FmcInformation, LowBitsReadAndWriteInverted)
{
    InfoRig rig;
    auto& info = rig.info;
    // Bits 0, 1 and 17 are set, so their Low getters are false; bits 4 and 6 make the status field
    // 5.
    rig.window.Space().Write(Model::ControlStatus, 0x00020057);
    EXPECT_FALSE(info.Bit0Low());
    EXPECT_FALSE(info.Bit1Low());
    EXPECT_TRUE(info.Bit2());
    EXPECT_EQ(info.StatusField(), 5u);
    EXPECT_FALSE(info.Bit17Low());
    // Setting "low" clears the bit: 0x57 becomes 0x55, and bit 3 makes it 0x5D.
    info.SetBit1Low(true);
    EXPECT_TRUE(info.Bit1Low());
    // The read-modify-write carries the VADJ power-good bit it read (bit 3).
    EXPECT_EQ(rig.model.Word(Model::ControlStatus), 0x0002005Du);
    info.SetBit17Low(true);
    EXPECT_TRUE(info.Bit17Low());
    EXPECT_EQ(rig.model.Word(Model::ControlStatus), 0x0000005Du);

    rig.window.Space().Write(Model::Control, 0xCAFE);
    EXPECT_EQ(info.ControlWord(), 0xCAFEu);
    rig.window.Space().Write(Model::BidirControl, 0x1);
    info.SetBidirBit2(true);
    EXPECT_TRUE(info.BidirBit0());
    EXPECT_FALSE(info.BidirBit1());
    EXPECT_TRUE(info.BidirBit2());
    // From 0x5, setting bit 3 gives 0xD and clearing bit 2 leaves 0x9.
    info.SetBidirBit3(true);
    info.SetBidirBit2(false);
    EXPECT_EQ(rig.model.Word(Model::BidirControl), 0x9u);
}

TEST(FmcInformation, ClockCountersByIndex)
{
    InfoRig rig;
    // The 0xF000 bits must not show in the result: 0xF064 reads as 100.
    for (std::size_t i = 0; i < 6; ++i)
        rig.model.SetClockCount(i, 0xF000 | (100 + std::uint32_t(i)));
    struct Case
    {
        bool aux;
        int index;
        std::uint32_t value;
    };
    // Aux indexes 2 and 3 reach counters 4 and 5. An index outside its group returns 0 without
    // touching the bus, which the access count proves.
    for (const Case c :
         {Case{false, 0, 100}, Case{false, 3, 103}, Case{false, 4, 0}, Case{false, -1, 0},
          Case{true, 2, 104}, Case{true, 3, 105}, Case{true, 1, 0}, Case{true, 4, 0}}) {
        rig.window.ClearAccesses();
        const auto value = c.aux ? rig.info.AuxClockStatus(c.index) : rig.info.ClockStatus(c.index);
        EXPECT_EQ(value, c.value) << c.aux << " " << c.index;
        EXPECT_EQ(rig.window.Accesses().size(), c.value ? 1u : 0u) << c.aux << " " << c.index;
    }
}

TEST(FmcInformation, SecondWindowVadjStatusAndClockControls)
{
    InfoRig rig;
    // The word holds 0xFFFFFFF9, so only its low four bits may come through.
    EXPECT_EQ(rig.info.VadjStatus(), 9u);
    rig.info.SetClockCtrlBit1(true);
    EXPECT_TRUE(rig.info.ClockCtrlBit1());
    EXPECT_FALSE(rig.info.ClockCtrlBit0());
    rig.info.SetClockCtrlBit0(true);
    // Bit 4 of the initial 0x10 survives both writes: 0x12, then 0x13.
    EXPECT_EQ(rig.second.Word(1), 0x13u);
}

} // namespace
