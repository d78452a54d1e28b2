/*
 * Drives the Quessa device map against a simulated board that records its register accesses, and
 * checks what opening, closing, interrupts and console peeks and pokes put on the bus. Tests
 * switch recording on, or clear it, just before the step they look at. The map's interrupt thread
 * makes a store of its own as it starts, so a test that compares enable stores either accepts a
 * varying number or first waits for the thread. Where nothing shows on the bus, the trace lines
 * gathered by the rig serve as evidence.
 */
#include "tests/common/Waiting.h"
#include "tests/timing/QuessaRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using QuessaTest::Rig;
using L = QuessaLayout;
using Sim::SimulatedBoard;

namespace {

// Returns the values written to one register in the order they were stored, repeats included, so a
// caller can compare a whole sequence and not just the final state. Reads are left out.
std::vector<std::uint32_t> Stores(const std::vector<SimulatedBoard::Access>& accesses,
                                  SimulatedBoard::Region region, std::uint32_t index)
{
    std::vector<std::uint32_t> values;
    for (const auto& a : accesses)
        if (a.write && a.region == region && a.index == index)
            values.push_back(a.value);
    return values;
}

} // namespace

TEST(QuessaDeviceMap, OpenResetsTheBoardOnceAndCloseUndoesIt)
{
    Rig rig;
    QuessaDeviceMap& map = rig.Map();
    EXPECT_EQ(map.LogicPeek(L::LogicVersion), 0u) << "nothing mapped before Open";

    // Recording starts before Open so that its very first store is in the list.
    rig.sim->RecordAccesses(true);
    map.Open();
    const auto accesses = rig.sim->Accesses();
    // Bit 0 goes up once (0x8 to 0x9) and down again (back to 0x8), which is a single reset pulse;
    // the model's reset count below confirms it. A second pulse would lengthen the list.
    EXPECT_EQ(Stores(accesses, SimulatedBoard::First, L::PciControl),
              (std::vector<std::uint32_t>{0x0, 0x8, 0x9, 0x8}));
    // The map switches interrupts off; the interrupt thread, as it starts (at a moment of its
    // own), does the same.
    const auto enables = Stores(accesses, SimulatedBoard::First, L::InterruptEnable);
    // Without this, an empty list would pass the next check, which compares against as many zeros
    // as there are stores.
    ASSERT_FALSE(enables.empty());
    EXPECT_EQ(enables, std::vector<std::uint32_t>(enables.size(), 0));
    EXPECT_EQ(rig.sim->Find<Sim::QuessaIdentityModel>()->ApplicationResets(), 1);
    EXPECT_TRUE(rig.Has("+QuessaDeviceMap::OpenHardware()"));
    EXPECT_TRUE(map.InterruptThread().IsStarted());

    EXPECT_EQ(map.BoardName(), "Quessa");
    EXPECT_EQ(map.RevisionText(), "B");
    EXPECT_EQ(QuessaDeviceMap::ChipName(map.VersionInfo().Chip()), "LX75T");
    // The EEPROM is read before the name held in Idrom() is looked at.
    EXPECT_TRUE(map.ReadPmcEeprom());
    EXPECT_EQ(map.Idrom().Name(), "Quessa");

    rig.sim->ClearAccesses();
    map.Open();
    EXPECT_TRUE(rig.Accesses().empty()) << "a second Open does nothing";
    EXPECT_EQ(rig.sim->Stats().opens, 1u);

    map.Close();
    EXPECT_FALSE(map.IsOpen());
    EXPECT_FALSE(map.InterruptThread().IsStarted());
    EXPECT_EQ(rig.sim->Stats().closes, 1u);
    // Closing twice is allowed: the count of closes stays at 1.
    map.Close();
    EXPECT_EQ(rig.sim->Stats().closes, 1u);
    EXPECT_EQ(rig.sim->Stats().staleAccesses, 0u);
}

TEST(QuessaDeviceMap, IdentityTextsFollowTheVersionWord)
{
    EXPECT_EQ(QuessaDeviceMap::ChipName(0), "LX75T");
    EXPECT_EQ(QuessaDeviceMap::ChipName(1), "LX25T");
    // 2 is the first number past the two known chips.
    EXPECT_EQ(QuessaDeviceMap::ChipName(2), "Unknown");

    Rig rig;
    QuessaDeviceMap& map = rig.Map();
    map.Open();
    Sim::QuessaIdentityModel::Identity other;
    other.boardType = 5;
    // Revisions count from A at 0, so 3 reads as D.
    other.pcbRevision = 3;
    other.chip = 1;
    // The hook is set after Open, so the new texts show that the map reads the version word when
    // asked and does not keep the one it saw while opening.
    rig.sim->OnRead(SimulatedBoard::Second, L::LogicVersion,
                    [&] { return Sim::QuessaIdentityModel::VersionWord(other); });
    EXPECT_EQ(map.BoardName(), "Unknown");
    EXPECT_EQ(map.RevisionText(), "D");
    EXPECT_EQ(QuessaDeviceMap::ChipName(map.VersionInfo().Chip()), "LX25T");
}

// Peeks and pokes take their index from the console: outside the mapped region, and while
// nothing is mapped, a read gives 0 and a write goes nowhere.
TEST(QuessaDeviceMap, PeekAndPokeStayInsideTheMappedRegions)
{
    Rig rig;
    QuessaDeviceMap& map = rig.Map();
    // The configuration gives sizes in bytes, while peeks and pokes count 32-bit words, hence the
    // division by 4.
    const std::uint32_t logicWords = SimulatedBoard::Config{}.secondRegionBytes / 4;
    const std::uint32_t pciWords = SimulatedBoard::Config{}.firstRegionBytes / 4;
    const std::uint32_t spare = 3; // a plain word of window 0

    map.LogicPoke(spare, 0x1234);
    map.PciPoke(0x100, 0x55);
    EXPECT_EQ(map.LogicPeek(spare), 0u);

    map.Open();
    // Looks at the simulator's own word: a peek through the map gave 0 while closed whatever the
    // memory held.
    EXPECT_EQ(rig.sim->Word(SimulatedBoard::Second, spare), 0u) << "the closed map wrote";
    map.LogicPoke(spare, 0xCAFE);
    EXPECT_EQ(map.LogicPeek(spare), 0xCAFEu);
    map.PciPoke(0x100, 0xBEEF);
    EXPECT_EQ(map.PciPeek(0x100), 0xBEEFu);
    EXPECT_EQ(map.PciPeek(L::PciLogicVersion), rig.Map().VersionInfo().PciLogicVersionWord());

    rig.sim->RecordAccesses(true);
    // The first two lie just past the end. The largest index would slip through a check that adds
    // one before comparing, because the sum wraps to 0.
    for (const std::uint32_t index : {logicWords, logicWords + 1, 0xFFFFFFFFu}) {
        map.LogicPoke(index, 7);
        EXPECT_EQ(map.LogicPeek(index), 0u) << index;
    }
    for (const std::uint32_t index : {pciWords, 0x7FFFFFFFu}) {
        map.PciPoke(index, 7);
        EXPECT_EQ(map.PciPeek(index), 0u) << index;
    }
    EXPECT_TRUE(rig.Accesses().empty());
    // Together with the first refused index this fixes the limit exactly: logicWords - 1 reaches
    // the board and logicWords does not.
    EXPECT_EQ(map.LogicPeek(logicWords - 1), 0u);
    EXPECT_EQ(rig.Accesses().size(), 1u) << "the last word is inside";
}

TEST(QuessaDeviceMap, InterruptsOnlyEverWriteTheEnableState)
{
    Rig rig;
    QuessaDeviceMap& map = rig.Map();
    map.Open();
    // The map's switch and the interrupt thread's, once it runs; the scope's closing line
    // comes after its store, so recording starts with no store of the thread's still to land.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return rig.Count("-QuessaDeviceMap::InterruptEnable()") == 2; }));
    rig.sim->RecordAccesses(true);
    // Only the low eight bits are kept: 0x1FF is stored and traced as 0xFF, or 255.
    map.InterruptEnable(0x1FFu);
    EXPECT_EQ(Stores(rig.sim->Accesses(), SimulatedBoard::First, L::InterruptEnable),
              (std::vector<std::uint32_t>{0xFF}));
    EXPECT_TRUE(rig.Has("state= [255]"));

    rig.sim->ClearAccesses();
    // Called directly on the test's thread. It leaves the same trace line as a posted interrupt,
    // so the count for the next step is taken after it.
    map.InterruptDispatch(0x12345678);
    EXPECT_TRUE(rig.Accesses().empty());

    // A word the board posts reaches the interrupt thread, which traces it and drops it.
    const std::size_t before = rig.Count("+QuessaDeviceMap::InterruptDispatch()");
    rig.sim->PostInterrupt(1);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return rig.Count("+QuessaDeviceMap::InterruptDispatch()") > before; }));
    // The wait ends at the first new line; this asks for exactly one.
    EXPECT_EQ(rig.Count("+QuessaDeviceMap::InterruptDispatch()"), before + 1);
}

TEST(QuessaDeviceMap, SuppliersMakeANewObjectOnEveryCall)
{
    Rig rig;
    QuessaDeviceMap& map = rig.Map();
    // Each supplier returns a raw pointer that the caller must delete. Handing out a shared object
    // would delete it twice here.
    std::unique_ptr<Lmk04820> a(map.CreatePll());
    std::unique_ptr<Lmk04820> b(map.CreatePll());
    // Both objects are still alive, so their addresses must differ; a freed address could have
    // been used again.
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(dynamic_cast<Quessa_Pll*>(a.get()), nullptr);
    std::unique_ptr<IFrameCalcDevice> f(map.CreateFrameCalcDevice(0));
    std::unique_ptr<IFrameCalcDevice> g(map.CreateFrameCalcDevice(0));
    EXPECT_NE(f.get(), g.get());
    EXPECT_EQ(f->FrameGranularity(), 1);
    std::unique_ptr<IPriClockDevice> p(map.CreatePriClockDevice(0));
    std::unique_ptr<IPriClockDevice> q(map.CreatePriClockDevice(1));
    EXPECT_NE(p.get(), q.get());
    // The rate is set after the device was made, yet the device reports it, so it looks the rate
    // up and keeps no copy from its creation.
    map.ClockIo().SetRate(1.25e9);
    EXPECT_EQ(p->ClockRate(), 1.25e9);
    EXPECT_EQ(p->ClockRatio(), 1);
}

// A board whose logic answers nothing: every wait gives up after its polls, so the whole life
// cycle ends, and the calibration reports failure.
TEST(QuessaDeviceMap, ABoardThatAnswersNothingStillOpensStartsStopsAndCloses)
{
    Rig rig({"zeros"});
    QuessaDeviceMap& map = rig.Map();
    // Two clocks bound the cycle. Real time catches a loop that spins without sleeping, and the
    // simulated sleep total, under 60 s, catches one that waits too long on the manual clock.
    const auto began = std::chrono::steady_clock::now();
    map.Open();
    map.Start();
    map.Stop();
    map.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - began, TestSupport::MustComeWithin);
    EXPECT_LT(rig.clock.SleptNs(), 60'000'000'000) << "simulated waits stay bounded";
    EXPECT_FALSE(map.ClockIo().SerDesCalibrationOk());
    EXPECT_TRUE(rig.Has("Lmk04820 not programmed: the chip could not be read"));
    EXPECT_TRUE(rig.Has("Lmk04820 PLL SPI ready RD timeout error!"));
}
