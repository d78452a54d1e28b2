/*
 * Runs the Sorva board driver on a simulated board and checks what the driver does to registers,
 * sub-devices and clock. Each test builds a SorvaBoardRig, which holds the driver as board and the
 * simulation as sim. The order tests call Record, act on the board, then search the access list
 * with Find and FindLast, whose results are positions that can be compared. Other tests read the
 * driver's objects through Map or the simulated chips through Block. The clock sweep compares the
 * driver's rate with an independent search over the possible dividers. Settings the driver reads
 * at open, such as the hardware variant, have to be placed in the simulation before Open.
 */
#include "board/frontend/FrontEndLayout.h"
#include "board/map/LogicWindows.h"
#include "clocks/ad951x/Ad9516.h"
#include "clocks/ad951x/Ad9516Layout.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/PacketInterfaceLayout.h"
#include "tests/board/SorvaBoardRig.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::SorvaBoardRig;
using Access = Sim::SimulatedBoard::Access;

namespace {

// Matches reads as well as writes, so callers that mean a write test x.write themselves. The index
// counts words: the window's first word plus the offset in it.
bool Logic(const Access& a, std::uint32_t window, std::uint32_t word)
{
    return a.region == Sim::SimulatedBoard::Second && a.index == window + word;
}

// The range is half open: first = 8 and count = 9 match words 8 to 16.
bool LogicIn(const Access& a, std::uint32_t first, std::uint32_t count)
{
    return a.region == Sim::SimulatedBoard::Second && a.index >= first && a.index < first + count;
}

bool PciControlWrite(const Access& a)
{
    return a.write && a.region == Sim::SimulatedBoard::First &&
           a.index == PacketInterfaceLayout::Control;
}

bool Bit(const Access& a, int bit)
{
    return (a.value >> bit) & 1u;
}

// The place of the first access from `from` on that matches, or nullopt.
std::optional<std::size_t> Find(const std::vector<Access>& accesses,
                                const std::function<bool(const Access&)>& match,
                                std::size_t from = 0)
{
    for (std::size_t i = from; i < accesses.size(); ++i)
        if (match(accesses[i]))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> FindLast(const std::vector<Access>& accesses,
                                    const std::function<bool(const Access&)>& match)
{
    // The test comes before the decrement, so the unsigned index visits 0 and stops without
    // wrapping, and an empty list skips the loop.
    for (std::size_t i = accesses.size(); i-- > 0;)
        if (match(accesses[i]))
            return i;
    return std::nullopt;
}

} // namespace

TEST(SorvaDeviceMap, ConstructionAndDestructionTouchNoRegister)
{
    SorvaBoardRig rig;
    // The rig comes with a board already built. It is dropped before recording starts, so the list
    // covers the whole life of the second board and nothing of the first.
    rig.board.reset();
    rig.Record();
    rig.board = std::make_unique<Tarvo_Sorva>();
    EXPECT_TRUE(rig.sim->Accesses().empty());
    rig.board.reset();
    EXPECT_TRUE(rig.sim->Accesses().empty());
    EXPECT_EQ(rig.sim->Stats().opens, 0u);
}

TEST(SorvaDeviceMap, ConstructionLeavesTheDacSideAndTheGenericClockOff)
{
    SorvaBoardRig rig;
    TarvoDeviceMap& map = rig.Map();
    // The DAC side is one contiguous run of indexes, so a sub-device added inside that run is
    // expected to be off too. The failure message counts from 1, the index from 0.
    for (int i = 0; i < TarvoDeviceMap::SubDeviceCount; ++i) {
        const bool off =
            i == TarvoDeviceMap::GenericClockIndex ||
            (i >= TarvoDeviceMap::DacCommonIndex && i <= TarvoDeviceMap::PatternModeIndex);
        EXPECT_EQ(map.SubDevice(i).Enabled(), !off) << "sub-device " << i + 1;
    }
    // The requirement pass made the PLL and the ADC 0 SPI device; there is no ADC 1.
    ASSERT_NE(rig.Map().Pll(), nullptr);
    ASSERT_NE(rig.Map().Adc0().Device(), nullptr);
    EXPECT_EQ(rig.Map().Adc0().Device()->Name(), "ADC0");
    EXPECT_EQ(rig.Map().Adc1().Device(), nullptr);
    EXPECT_NE(rig.Map().SioPll().Pll(), nullptr);
    EXPECT_EQ(rig.Map().Baseboard(), rig.board.get());
}

TEST(SorvaDeviceMap, OpenRunsTheInitialisationInOrder)
{
    SorvaBoardRig rig;
    rig.Record();
    rig.board->Open();
    ASSERT_TRUE(rig.board->IsOpen());
    // A copy of the list, so the positions found below keep their meaning whatever the board does
    // afterwards.
    const std::vector<Access> a = rig.sim->Accesses();
    using W = LogicWindows;

    // Assert and release write the same register and differ in bit 0 alone. The search for the
    // release therefore starts at the assert, which cannot match it, and skips any earlier write
    // with the bit clear.
    const auto resetOn = Find(a, [](const Access& x) { return PciControlWrite(x) && Bit(x, 0); });
    ASSERT_TRUE(resetOn);
    const auto resetOff = Find(
        a, [](const Access& x) { return PciControlWrite(x) && !Bit(x, 0); }, *resetOn);
    // Searched from the assert of the first reset and not from its release, so an application
    // reset that came too early is still found here and then fails the order check below.
    const auto appResetOn = Find(
        a, [](const Access& x) { return x.write && Logic(x, W::W0, 1) && Bit(x, 0); }, *resetOn);
    // Has to stop the test here, because the next search dereferences appResetOn.
    ASSERT_TRUE(resetOff && appResetOn);
    const auto appResetOff = Find(
        a, [](const Access& x) { return x.write && Logic(x, W::W0, 1) && !Bit(x, 0); },
        *appResetOn);
    // Sub-device resets in table order: SIO PLL pins, thermal, packetizer, flash, front end,
    // ADC calibration, depacketizer.
    const auto sioPll = Find(a, [](const Access& x) { return x.write && Logic(x, W::W0, 6); });
    const auto thermal = Find(a, [](const Access& x) { return x.write && LogicIn(x, W::W2, 4); });
    const auto packetizer =
        Find(a, [](const Access& x) { return x.write && LogicIn(x, W::W3, 36); });
    // Any access counts, not just a write, so this is the first touch of the flash window of
    // either kind.
    const auto flash = Find(a, [](const Access& x) { return LogicIn(x, W::W6, 3); });
    const auto engines = Find(a, [](const Access& x) { return x.write && Logic(x, W::W7, 5); });
    const auto calibration =
        Find(a, [](const Access& x) { return x.write && LogicIn(x, W::W7 + 80, 32); });
    const auto depacketizer =
        Find(a, [](const Access& x) { return x.write && LogicIn(x, W::W0 + 8, 9); });
    // Then the four pages from the flash, then the AD9516 through its serial engine.
    const auto lastFlash = FindLast(a, [](const Access& x) { return LogicIn(x, W::W6, 3); });
    // The front end shares window W7: words 0 and 1 are the serial engine, word 5 the engine
    // control matched above. As the first write here must follow the last flash access, the pages
    // are read completely before the PLL is programmed.
    const auto pll = Find(a, [](const Access& x) { return x.write && LogicIn(x, W::W7, 2); });
    const std::vector<std::optional<std::size_t>> order = {
        resetOn, resetOff, appResetOn,  appResetOff,  sioPll,    thermal, packetizer,
        flash,   engines,  calibration, depacketizer, lastFlash, pll};
    // All positions are checked before any is dereferenced in the next loop. The step number in a
    // message is the place in the list above, from 0.
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(order[i]) << "step " << i;
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(*order[i - 1], *order[i]) << "step " << i;

    // The disabled DAC side wrote nothing.
    EXPECT_FALSE(Find(a, [](const Access& x) {
        // Only writes are ruled out; a read of these ranges would pass.
        return x.write && (LogicIn(x, W::W7 + 128, 9) || LogicIn(x, W::W7 + 152, 8) ||
                           LogicIn(x, W::W7 + 208, 32) || Logic(x, W::W0, 7));
    }));
    IIdRom& idrom = rig.board->IdromIo();
    // A braced list in a range-for needs elements of one type, hence the cast of the first page to
    // the type of the others.
    for (TarvoIdromPage* page :
         {static_cast<TarvoIdromPage*>(idrom.Page0()), idrom.Page1(), idrom.Page2(), idrom.Page3()})
        EXPECT_EQ(page->LoadState(), IdromPageState::Valid) << page->PageNumber();
}

TEST(SorvaDeviceMap, OpenAndCloseAreIdempotent)
{
    SorvaBoardRig rig;
    rig.board->Close();
    EXPECT_EQ(rig.sim->Stats().opens, 0u);
    rig.board->Open();
    // Recording starts after the first Open, so an empty list speaks for the second Open alone.
    rig.Record();
    rig.board->Open();
    EXPECT_TRUE(rig.sim->Accesses().empty());
    EXPECT_EQ(rig.sim->Stats().opens, 1u);
    rig.board->Close();
    rig.board->Close();
    EXPECT_FALSE(rig.board->IsOpen());
    EXPECT_EQ(rig.sim->Stats().closes, 1u);
}

namespace {

// The board's AD9516 with a part id of its own, on a board that is otherwise the standard one.
SorvaBoardRig::Builder WithAd9516Part(std::uint8_t partId)
{
    // The part id is captured by value because the builder runs after this function has returned.
    // It copies the standard list of blocks without the one at the AD9516's window, then attaches
    // its own model there. A block is left out only if both first word and region match, so one at
    // the same offset in another region stays.
    return [partId](Sim::DmaMemory& dma) {
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        auto sim = std::make_unique<Sim::SimulatedBoard>(kind.Config());
        std::vector<Sim::BlockPlacement> blocks;
        for (const auto& b : kind.blocks)
            if (b.window.first != Sim::BoardAd9516Model::kWindow.first ||
                b.window.region != Sim::BoardAd9516Model::kWindow.region)
                blocks.push_back(b);
        Sim::PlaceBlocks(*sim, blocks, dma);
        Sim::Ad9516Model::Config config;
        config.partId = partId;
        sim->Attach(Sim::BoardAd9516Model::kWindow,
                    std::make_unique<Sim::BoardAd9516Model>(config));
        return sim;
    };
}

} // namespace

// The variant's range is chosen at open; a part id the PLL recognises then sets its own.
TEST(SorvaDeviceMap, TheVcoRangeFollowsTheHardwareVariantUnlessThePartIsKnown)
{
    struct Case
    {
        std::uint8_t partId;
        std::uint32_t variant;
        double minimum, maximum;
    };
    // Part id 0x99 is one the PLL does not recognise, so the variant decides: 1 gives the high
    // range, 0 and 2 the low one. The last two cases pair a known part with a variant that would
    // give the opposite range, which shows that the part wins.
    const Case cases[] = {{0x99, 1, 2.3e9, 2.65e9},
                          {0x99, 0, 1.45e9, 1.8e9},
                          {0x99, 2, 1.45e9, 1.8e9},
                          {0x41, 0, 2.3e9, 2.65e9},
                          {0xC3, 1, 1.45e9, 1.8e9}};
    for (const Case& c : cases) {
        SorvaBoardRig rig(WithAd9516Part(c.partId));
        Sim::IdentityModel::Identity identity;
        identity.variant = c.variant;
        // Has to come before Open, which is when the variant is read.
        rig.Block<Sim::IdentityModel>().SetIdentity(identity);
        IVcxoControl& range = rig.Map().Pll()->Chip().VcoRange();
        // Nothing could be read at construction: the driver's own range.
        EXPECT_EQ(range.MinFrequency(), 1.45e9);
        rig.board->Open();
        EXPECT_EQ(range.MinFrequency(), c.minimum) << int(c.partId) << " " << c.variant;
        EXPECT_EQ(range.MaxFrequency(), c.maximum) << int(c.partId) << " " << c.variant;
    }
}

namespace {

// The sample rate nearest `asked` of all a board with an AD9516 of the VCO range `vco` makes, in
// either sampling mode: the VCO on the phase detector's steps within its range, straight or
// through a VCO divider (2 to 6, at most 1.6 GHz after it) and a channel divider (1, or even up
// to 32); that clock sampled on one edge up to 1.8 GHz, on both edges above (twice its rate).
double NearestRateMade(double asked, const Ad9516Layout::VcoRange& vco)
{
    const double step = Tarvo_Sorva_Pll::DefaultPfdFrequency;
    struct Division
    {
        // k is the total division from VCO to sampling clock, top the highest VCO frequency
        // allowed with it.
        double k, top;
    };
    std::vector<Division> divisions{{1.0, vco.maximum}};
    // The channel divider m runs 1, 2, 4, 6 up to 32. The 1.6 GHz limit applies after the VCO
    // divider, so it is multiplied by d to become a limit on the VCO: 3.2 GHz for d = 2.
    for (int d = 2; d <= 6; ++d)
        for (int m = 1; m <= 32; m = m == 1 ? 2 : m + 2)
            divisions.push_back({double(d * m), std::min(vco.maximum, 1.6e9 * d)});
    double nearest = 0.0;
    for (const Division& division : divisions) {
        for (const int edges : {1, 2}) {
            // Bounds are whole numbers of steps, rounded inwards so that the VCO stays within its
            // range.
            double low = std::ceil(vco.minimum / step);
            double high = std::floor(division.top / step);
            // On one edge the clock may reach 1.8 GHz inclusive. On both edges it must exceed 0.9
            // GHz, hence floor plus one: a rate of exactly 1.8 GHz belongs to one edge only.
            if (edges == 1)
                high = std::min(high, std::floor(1.8e9 * division.k / step));
            else
                low = std::max(low, std::floor(0.9e9 * division.k / step) + 1);
            // No VCO setting fits this division and mode. std::clamp below also requires low not
            // to exceed high.
            if (low > high)
                continue;
            // Works back from rate to VCO steps: 2400 MHz on both edges with k = 2 is a 1200 MHz
            // clock and a 2400 MHz VCO. The rate grows with n, so clamping the rounded count gives
            // the nearest rate within the bounds.
            const double n = std::clamp(std::round(asked / edges * division.k / step), low, high);
            const double rate = edges * n * step / division.k;
            // Zero means nothing found yet. On a tie the earlier rate stays, which does not matter
            // to the caller, as it uses only the distance.
            if (nearest == 0.0 || std::fabs(rate - asked) < std::fabs(nearest - asked))
                nearest = rate;
        }
    }
    return nearest;
}

} // namespace

// Asked a rate it does not make, the board runs the nearest it makes in any sampling mode, on
// both AD9516 parts the simulated boards carry: a -0 part makes nothing near 1.8 GHz on one edge
// but just above it on both, a -4 part 1.8 GHz on one edge and nothing close above it.
TEST(SorvaClockRate, EveryRateRunsAtTheNearestTheBoardMakesInAnyMode)
{
    // The two fields must describe the same part: options builds the simulated board, vco feeds
    // the expected value.
    struct Part
    {
        std::vector<std::string> options;
        Ad9516Layout::VcoRange vco;
    };
    // Crowded around 1.8 GHz, where sampling changes from one edge to both.
    std::vector<double> asked = {1700e6,    1790e6,   1799.95e6, 1800e6,    1800.01e6,
                                 1800.05e6, 1800.1e6, 1800.5e6,  1800.53e6, 1801e6,
                                 1850e6,    2000e6,   2899.9e6,  3600.2e6};
    // A step of 12.5 is exact in binary, so the sum does not drift and 4000 is included: 297
    // rates, 311 with those above.
    for (double mhz = 300; mhz <= 4000; mhz += 12.5)
        asked.push_back(mhz * 1e6);
    for (const Part& part :
         {Part{{}, Ad9516Layout::VcoRanges[4]}, Part{{"pll0"}, Ad9516Layout::VcoRanges[0]}}) {
        // One board per part serves the whole sweep, so each rate is set on top of the state the
        // previous one left.
        SorvaBoardRig rig(part.options);
        rig.board->Open();
        ITarvoClockIo& io = rig.board->ClockIo();
        for (const double hz : asked) {
            SCOPED_TRACE(::testing::Message() << (part.options.empty() ? "-4" : "-0") << " part, "
                                              << hz / 1e6 << " MHz asked");
            io.SetRate(hz);
            const double made = io.ActualRate();
            const double nearest = NearestRateMade(hz, part.vco);
            // Taken from the rate made, not the one asked, since the two can lie on different
            // sides of 1.8 GHz. It also scales the tolerance: one VCO step moves the rate by edges
            // times the step over the division, which is largest undivided.
            const std::uint32_t edges = SorvaAdcMode::SamplesPerCycle(made);
            // Within half a VCO step of the nearest: the plan keeps the divider it finds first
            // for a rate it makes.
            EXPECT_LE(std::fabs(made - hz),
                      std::fabs(nearest - hz) + edges * Tarvo_Sorva_Pll::DefaultPfdFrequency / 2)
                << "made " << made / 1e6 << ", nearest " << nearest / 1e6;
            // Compares the reported rate with the clock the simulated chip derives, so a driver
            // that merely echoed the request would fail.
            EXPECT_DOUBLE_EQ(rig.Block<Sim::BoardAd9516Model>().SampleClock() * edges, made);
            EXPECT_TRUE(io.PllLocked());
        }
    }
    std::cout << "[ swept     ] " << asked.size() << " rates on each of 2 parts\n";
}

TEST(SorvaDeviceMap, NamesOfBoardTypeAndPcbRevision)
{
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "Unknown"},     {1, "Tarvo-Dune"},  {2, "Tarvo-Alder"}, {3, "Tarvo-Sorva"},
        {4, "Tarvo-Birch"}, {5, "Tarvo-Cedar"}, {6, "Unknown"},     {15, "Unknown"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(TarvoDeviceMap::BoardTypeName(type), name) << type;

    SorvaBoardRig rig;
    rig.board->Open();
    EXPECT_EQ(rig.Map().BoardTypeName(), "Tarvo-Sorva");
    EXPECT_EQ(rig.Map().PcbRevisionName(), "C"); // the simulated board's revision 2
}

TEST(SorvaDeviceMap, AuroraPortsOutOfRangeGivePortZero)
{
    SorvaBoardRig rig;
    TarvoDeviceMap& map = rig.Map();
    // Addresses are compared as ITarvoAurora, the type Aurora returns, so both sides point to the
    // same base of the object.
    for (int port : {1, 2, 3})
        EXPECT_EQ(&rig.board->Aurora(port), &static_cast<ITarvoAurora&>(map.AuroraPort(port)));
    for (int port : {0, 4, 7, -1})
        EXPECT_EQ(&rig.board->Aurora(port), &static_cast<ITarvoAurora&>(map.AuroraPort(0)));
}

TEST(SorvaDeviceMap, InterruptHistoryReadsTheDriverBuiltLast)
{
    // Starts with an entry so that the first check shows the call empties the vector, not just
    // that it adds nothing.
    std::vector<int> words{42};
    {
        SorvaBoardRig rig;
        TarvoDeviceMap::InterruptHistory(words);
        EXPECT_TRUE(words.empty());
        rig.board->Open();
        rig.sim->PostInterrupts({0x11, 0x22, 0x33});
        // Posted interrupts may take time to reach the history, so it is polled. Each call
        // replaces the contents, so the words do not pile up between polls.
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            TarvoDeviceMap::InterruptHistory(words);
            return words.size() == 3;
        }));
        EXPECT_EQ(words, (std::vector<int>{0x11, 0x22, 0x33}));
    }
    // Its driver is gone with its board.
    TarvoDeviceMap::InterruptHistory(words);
    EXPECT_TRUE(words.empty());
}

TEST(SorvaDeviceMap, DacSwitchesReachTheirSixSubDevices)
{
    SorvaBoardRig rig;
    TarvoDeviceMap& map = rig.Map();
    map.EnableDacSubDevices();
    for (int i = TarvoDeviceMap::DacCommonIndex; i <= TarvoDeviceMap::PatternModeIndex; ++i)
        EXPECT_TRUE(map.SubDevice(i).Enabled()) << i;
    EXPECT_TRUE(map.SubDevice(TarvoDeviceMap::VitaDepacketizerIndex).Enabled());
    // Switches off two of the sub-devices just enabled, so the later call for the whole DAC side
    // meets some that are already off.
    map.DisablePriSubDevices();
    EXPECT_FALSE(map.SubDevice(TarvoDeviceMap::InputPriIndex).Enabled());
    EXPECT_FALSE(map.SubDevice(TarvoDeviceMap::OutputPriIndex).Enabled());
    map.DisableDacSubDevices();
    EXPECT_FALSE(map.SubDevice(TarvoDeviceMap::DacCommonIndex).Enabled());
    EXPECT_TRUE(map.SubDevice(TarvoDeviceMap::AdcCommonIndex).Enabled());
}

TEST(SorvaDeviceMap, TheRequirementPassRunsOnceAtConstruction)
{
    SorvaBoardRig rig;
    rig.board->Open();
    rig.board->Reset();
    rig.board->Close();
    rig.board->Open();
    // A pass repeated by Open or Reset would show as a second SPI device, or as an ADC 0 that no
    // longer holds the first.
    EXPECT_EQ(rig.Map().AdcSpi().DeviceCount(), 1u);
    EXPECT_EQ(rig.Map().Adc0().Device(), rig.Map().AdcSpi().Device(0));
}

TEST(SorvaDeviceMap, AfterStreamStopStopsBothEnginesEvenWithTheFrontEndDisabled)
{
    SorvaBoardRig rig;
    rig.board->Open();
    TarvoAFE_Common& afe = rig.Map().AfeCommon();
    afe.SetEngineRun(TarvoAFE_Common::Both, true);
    afe.SetSoftwareTrigger(TarvoAFE_Common::Both, true);
    // Disabled only after engines and triggers are on, so a stop that skipped disabled sub-devices
    // would leave the bits set.
    afe.SetEnabled(false);
    rig.Map().AfterStreamStop();
    // The low two bits are the two engines, so the mask checks both at once.
    EXPECT_EQ(rig.LogicWord(LogicWindows::W7 + FrontEndLayout::Engine) & 3u, 0u);
    EXPECT_EQ(rig.LogicWord(LogicWindows::W7 + FrontEndLayout::SoftwareTrigger) & 3u, 0u);
}
