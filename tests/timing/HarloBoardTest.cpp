/*
 * Drives the Harlo board object and its device map against a simulated carrier. A test acts
 * through the board's interface and then compares the words the simulator holds, the accesses it
 * recorded or the captured trace, so a wrong address or a lost write shows even where a read
 * through the map would agree with itself. Recording starts only after the set-up that a test
 * wants left out. The HarloGps fixture needs its Open before Step: Open selects a receiver and
 * enables reception, and each Step then moves the clock on one second and waits for the receiver
 * to catch up.
 */
#include "tests/timing/HarloRig.h"

#include "support/OstrelException.h"
#include "tests/common/EventPump.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <typeinfo>

namespace {

using HarloTest::Rig;
using L = Corvane::HarloLayout;
using Words = std::vector<std::uint32_t>;

// Returns the searched texts, not the trace lines, in the order the trace produced them, with one
// entry per hit; a line that contains two of the texts gives two entries. The match is by
// substring, so a text must be distinct enough: "HarloDeviceMap::Open()" does not hit a line about
// OpenHardware(), because the brackets are part of it.
std::vector<std::string> Matching(const TestSupport::TraceCapture& trace,
                                  const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const auto& line : trace.Lines())
        for (const auto& text : texts)
            if (line.text.find(text) != std::string::npos)
                out.push_back(text);
    return out;
}

TEST(HarloDeviceMap, ConstructionTouchesNoRegisterAndAnUnopenedMapIsDestroyedCleanly)
{
    Rig rig({}, true);
    // The rig's own board object goes before recording starts, so the list covers only the
    // construction, IsOpen call and destruction of the new one.
    rig.harlo.reset();
    rig.sim->RecordAccesses(true);
    rig.harlo = std::make_unique<Corvane::Harlo>();
    EXPECT_FALSE(rig.harlo->IsOpen());
    rig.harlo.reset();
    EXPECT_TRUE(rig.sim->Accesses().empty());
}

TEST(HarloDeviceMap, MasterResetHoldsBit3ThenPulsesBit0)
{
    Rig rig;
    rig.harlo->Open();
    // Open performs this same reset, so recording starts after it; otherwise the four writes would
    // appear twice.
    rig.sim->RecordAccesses(true);
    rig.Map().MasterReset();
    // 0x8 is bit 3 alone and 0x9 adds bit 0, so bit 3 is up before the pulse and still up after
    // it.
    EXPECT_EQ(rig.PciWrites(L::PciControl), (Words{0x0, 0x8, 0x9, 0x8}));
}

TEST(HarloDeviceMap, OpenResetsTheCarrierOnceInItsOrder)
{
    Rig rig;
    TestSupport::TraceCapture trace;
    rig.sim->RecordAccesses(true);
    rig.harlo->Open();
    // The second call must not reach the hardware again: the control writes below hold one reset
    // sequence, and the trace gains only a closing Open() entry with no OpenHardware() after it.
    rig.harlo->Open();
    EXPECT_EQ(rig.PciWrites(L::PciControl), (Words{0x0, 0x8, 0x9, 0x8}));
    // Interrupts stay off until GPS reception is enabled.
    for (std::uint32_t value : rig.PciWrites(L::InterruptEnable))
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(Matching(trace, {"HarloDeviceMap::Open()", "+HarloDeviceMap::OpenHardware()",
                               "+HarloDeviceMap::MReset()", "-HarloDeviceMap::MReset()",
                               "App Reset Applied", "-HarloDeviceMap::OpenHardware()"}),
              (std::vector<std::string>{"HarloDeviceMap::Open()", "+HarloDeviceMap::OpenHardware()",
                                        "+HarloDeviceMap::MReset()", "-HarloDeviceMap::MReset()",
                                        "App Reset Applied", "-HarloDeviceMap::OpenHardware()",
                                        "HarloDeviceMap::Open()"}));
    EXPECT_TRUE(rig.Map().InterruptRunner().IsStarted());
    EXPECT_EQ(rig.harlo->BoardName(), "Harlo");
    EXPECT_EQ(rig.harlo->PcbRevisionLetter(), 'B');
    EXPECT_EQ(rig.harlo->PmcEeprom().PmcEeprom().Name(), "Harlo");
    EXPECT_TRUE(rig.harlo->PmcEeprom().PmcEeprom().ChecksumMatches());
}

TEST(HarloDeviceMap, BlocksAnswerWhereTheMapPlacesThem)
{
    Rig rig;
    rig.harlo->Open();
    auto& map = rig.Map();
    // The clock adapter's PLL reaches the LMK04820 block.
    Corvane::Harlo_Pll* pll = map.Pll();
    ASSERT_NE(pll, nullptr);
    pll->SetRate(1e9);
    pll->Reapply();
    EXPECT_TRUE(map.ClockAdapter().ClockIo().PllLocked());
    EXPECT_EQ(rig.lmk->Chip().OutputFrequency(8), 1e9);
    EXPECT_EQ(map.PriClockRate(), 1e9);
    // Thermal chip, trigger words, XMC devices, monitor ADC and both UART blocks.
    auto* thermal = rig.sim->Find<Sim::ThermalModel>();
    // The value is planted in the chip model and read through the board, so a match proves the
    // path to the chip and not just a stored copy.
    thermal->SetChipRegister(0x3E, 0x5C);
    EXPECT_EQ(rig.harlo->Thermal().ReadChipRegister(0x3E), 0x5C);
    rig.harlo->SetRun(true);
    EXPECT_TRUE(rig.sim->Find<Sim::FmcTriggerModel>()->Running());
    EXPECT_TRUE(map.XmcI2C().SiteI2cDevice(false).WriteRegister(7, 0x42));
    EXPECT_EQ(map.XmcI2C().SiteI2cDevice(false).ReadRegister(7), 0x42);
    // Register 7 of the other site must not show 0x42, which would mean that both selectors lead
    // to the same device.
    EXPECT_NE(map.XmcI2C().SiteI2cDevice(true).ReadRegister(7), 0x42);
    EXPECT_FALSE(map.SelfMeasurement().Converter()->LastConversionTimedOut());
    map.SelfMeasurement().Temperature();
    // Checked before and after the temperature read, so a time-out can be pinned on that read.
    EXPECT_FALSE(map.SelfMeasurement().Converter()->LastConversionTimedOut());
    rig.harlo->SerialPort(1).Write("ok");
    rig.harlo->SerialPort(1).WriteChar('!');
    auto* dual = rig.sim->Find<Sim::K7UartBlockModel>();
    ASSERT_NE(dual, nullptr);
    // "ok" and '!' make three characters. Some may have left the port while others still wait in
    // its transmit queue, so the two counts are added. Port 0 must stay at zero, which shows that
    // the ports are not swapped.
    EXPECT_EQ(dual->Uart(1).Sent().size() + dual->Uart(1).TxFill(), 3u);
    EXPECT_EQ(dual->Uart(0).Sent().size() + dual->Uart(0).TxFill(), 0u);
}

TEST(HarloDeviceMap, MonitorAdcPlanIsSixteenSingleEndedChannelsAndDoesNotGrow)
{
    Rig rig;
    rig.harlo->Open();
    // A second opening must rebuild the channel plan and not append to it: sixteen entries are
    // expected below, where appending would give 32.
    rig.harlo->Close();
    rig.harlo->Open();
    Corvane::LTC2494* adc = rig.Map().SelfMeasurement().Converter();
    ASSERT_NE(adc, nullptr);
    EXPECT_EQ(adc->Modes(), std::vector<std::int32_t>(16, 0));
    EXPECT_EQ(adc->Codes().size(), 16u);
    ASSERT_EQ(adc->Scales().size(), 16u);
    EXPECT_TRUE(adc->en && adc->en2);
    EXPECT_FALSE(adc->fa || adc->fb || adc->spd || adc->gs0 || adc->gs1 || adc->gs2);
    EXPECT_DOUBLE_EQ(adc->Scale(0, 0, 15), -14.37);
    // Code 65536 is the zero point of channel 15, which starts at -14.37 for code 0. Channel 9
    // instead gives half of 5.41 at half that code, so the two channels need different scales.
    EXPECT_DOUBLE_EQ(adc->Scale(65536, 0, 15), 0.0);
    EXPECT_DOUBLE_EQ(adc->Scale(32768, 0, 9), 5.41 / 2);
}

TEST(HarloDeviceMap, TimeSourcesAreTheCsacThenTheIeee1588Receiver)
{
    Rig rig;
    auto& map = rig.Map();
    EXPECT_EQ(map.GpsCount(), 2);
    // CreateGps hands over a raw pointer, and the test takes ownership of it here.
    std::unique_ptr<Corvane::IGps> csac(map.CreateGps(0));
    std::unique_ptr<Corvane::IGps> ieee(map.CreateGps(1));
    // typeid reports the dynamic type only for an object expression of a polymorphic class;
    // applied to the pointer it would name the pointer type.
    const Corvane::IGps& first = *csac;
    const Corvane::IGps& second = *ieee;
    EXPECT_EQ(typeid(first), typeid(Corvane::Gps_CSACPlugin));
    EXPECT_EQ(typeid(second), typeid(Corvane::Gps_Ieee1588Plugin));
    EXPECT_EQ(map.GpsUart().ReceiverCount(), 2u);
}

TEST(HarloDeviceMap, RawAccessReadsZeroAndDropsWritesWhenClosedOrOutsideTheRegion)
{
    Rig rig;
    // Regions are sized in bytes but indexed in 32-bit words, so the valid indexes run from 0 to
    // bytes / 4 - 1, and the word count itself is the first index outside.
    const int pciWords = int(rig.sim->Configuration().firstRegionBytes / 4);
    const int logicWords = int(rig.sim->Configuration().secondRegionBytes / 4);
    auto& map = rig.Map();
    map.LogicPoke(L::TimingControl, 0x11);
    // Read from the simulator, since a peek through the closed map gives zero whether or not the
    // write got out.
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::Second, L::TimingControl), 0u);
    EXPECT_EQ(map.PciPeek(L::PciLogicVersion), 0);
    rig.harlo->Open();
    // A nonzero version now shows that the zero read above came from the closed map and not from
    // the register.
    EXPECT_NE(map.PciPeek(L::PciLogicVersion), 0);
    map.LogicPoke(L::TimingControl, 0x11);
    EXPECT_EQ(map.LogicPeek(L::TimingControl), 0x11);
    for (int index : {-1, logicWords, logicWords + 7}) {
        map.LogicPoke(index, 5);
        EXPECT_EQ(map.LogicPeek(index), 0) << index;
    }
    for (int index : {-1, pciWords})
        EXPECT_EQ(map.PciPeek(index), 0) << index;
    rig.harlo->WriteRegister(L::PciControl, 2);
    // WriteRegister reaches the first region, unlike LogicPoke, which goes to the second.
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, L::PciControl), 2u);
    EXPECT_EQ(rig.harlo->ReadRegister(L::PciControl), 2);
}

TEST(HarloDeviceMap, OpenFailureLeavesTheMapClosed)
{
    Rig rig({}, false);
    EXPECT_THROW(rig.harlo->Open(), Corvane::OstrelException);
    EXPECT_FALSE(rig.harlo->IsOpen());
    EXPECT_FALSE(rig.Map().InterruptRunner().IsStarted());
    EXPECT_FALSE(rig.Map().PciSpace().IsValid());
    EXPECT_FALSE(rig.Map().LogicSpace().IsValid());
    // Close has to cope with a map whose Open threw; an exception here fails the test.
    rig.harlo->Close();
}

TEST(HarloDeviceMap, ACarrierThatAnswersNothingOpensAndClosesInBoundedTime)
{
    Rig rig({"zeros"});
    // Taken from the rig's clock, so the limit at the end bounds simulated waiting and not the run
    // time of the test.
    const std::int64_t start = rig.clock.NowNs();
    rig.harlo->Open();
    EXPECT_TRUE(rig.harlo->IsOpen());
    EXPECT_EQ(rig.harlo->BoardName(), "Unknown");
    rig.harlo->GpsIo().SetGpsEnabled(true);
    rig.harlo->Start();
    rig.harlo->Stop();
    rig.harlo->Close();
    EXPECT_FALSE(rig.harlo->IsOpen());
    EXPECT_FALSE(rig.Map().InterruptRunner().IsStarted());
    // Every wait is a bounded poll: the whole round takes less than a minute of waiting.
    EXPECT_LT(rig.clock.NowNs() - start, 60'000'000'000);
}

TEST(Harlo, StartEnablesThePllAndConfiguresStopSwitchesOutputsOff)
{
    Rig rig;
    TestSupport::TraceCapture trace;
    rig.harlo->Open();
    auto& pll = *rig.Map().Pll();
    pll.SetRate(2.5e9);
    rig.harlo->Start();
    EXPECT_TRUE(pll.IsLocked());
    for (unsigned o : Corvane::Harlo_Pll::SwitchedOutputs)
        EXPECT_TRUE(pll.OutputEnabled(o)) << o;
    EXPECT_EQ(rig.lmk->Chip().OutputFrequency(8), 2.5e9);
    // Open logs this line once, so the second hit shows that the application reset is applied
    // again afterwards.
    EXPECT_EQ(Matching(trace, {"App Reset Applied"}).size(), 2u);
    EXPECT_FALSE(rig.sim->Find<Sim::FmcTriggerModel>()->SoftwareTrigger());

    // Forgets the writes made so far, so that the check below sees those of Stop alone.
    rig.lmk->Chip().ClearWrites();
    rig.harlo->Stop();
    for (unsigned o : Corvane::Harlo_Pll::SwitchedOutputs)
        EXPECT_FALSE(pll.OutputEnabled(o)) << o;
    EXPECT_EQ(rig.lmk->Chip().OutputFrequency(8), 0.0);
    std::set<std::uint32_t> written;
    // insert reports false for an address already in the set, so this fails if Stop writes a
    // register twice. With the size check below, switching off is one pass over more than 100
    // registers.
    for (const auto& w : rig.lmk->Chip().Writes())
        EXPECT_TRUE(written.insert(w.address).second) << w.address;
    EXPECT_GT(written.size(), 100u);
}

TEST(Harlo, CustomInterruptSourceIsTheTwoLowBits)
{
    Rig rig;
    rig.harlo->Open();
    // 7 is binary 111; bit 2 is dropped and 3 remains, both in the getter and in the board's word.
    rig.harlo->SetCustomInterruptSource(7);
    EXPECT_EQ(rig.harlo->CustomInterruptSource(), 3);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::Second, L::CustomIntSource), 3u);
}

// GPS reception through the interrupt runner: the module's sentences raise interrupt words
// while reception is enabled, and the runner pumps the selected receiver.
class HarloGps : public ::testing::Test
{
protected:
    // Exactly one of the two source selectors is on, chosen by `ieee`. The receiver is selected
    // before reception is enabled, and gps is fetched last so that it points to the selected one.
    // The return type must be void because ASSERT_TRUE returns without a value.
    void Open(int receiver, bool ieee)
    {
        rig.harlo->Open();
        auto& map = rig.Map();
        map.CarrierPeripherals().SourceSelector().SetSourceSelectA(ieee);
        map.CarrierPeripherals().SourceSelector().SetSourceSelectB(!ieee);
        ASSERT_TRUE(map.GpsUart().SelectReceiver(receiver));
        rig.harlo->GpsIo().SetGpsEnabled(true);
        gps = rig.harlo->GpsIo().Gps();
    }

    // Moves on one second and waits until the receiver holds that second's time.
    [[nodiscard]] bool Step()
    {
        rig.clock.Advance(1'000'000'000);
        rig.modules->Tick();
        // The right time alone is not enough: the receive count of UART 0 must also have dropped
        // to zero, so that no bytes of this second are left over for the next step. Gives false
        // when the bound passes first.
        return TestSupport::PumpUntil(
            [&] {
                return gps->GpsTime() == Rig::Expected(rig.modules->Second()) &&
                       Corvane::K7UartLayout::RxCount.Get(
                           rig.modules->Uart(0).Read(Corvane::K7UartLayout::Control)) == 0;
            },
            TestSupport::MustComeWithin);
    }

    Rig rig;
    // Borrowed from the board and null until Open has run.
    Corvane::IGps* gps = nullptr;
};

TEST_F(HarloGps, CsacReceiverTakesTimeFromZdaAndFixFromTheStatusBit)
{
    Open(0, false);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, L::InterruptEnable), 1u);
    EXPECT_EQ(rig.modules->CsacCommands().size(), 3u);
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_TRUE(gps->HasFix());
    // A lower bound, since the number of interrupt words per second is not fixed here; two steps
    // need at least two.
    EXPECT_GE(rig.modules->InterruptsPosted(), 2);
}

TEST_F(HarloGps, Ieee1588ReceiverIsEnabledOverTheLinkAndTakesTimeFromRmc)
{
    Open(1, true);
    // Checked before the first step, so a failed enable is told apart from sentences that do not
    // arrive.
    EXPECT_TRUE(rig.modules->RemoteRegister(0x900) & 1u);
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_TRUE(gps->HasFix());
}

TEST(HarloDeviceMap, TheRunnersLateStartUpSwitchCannotUndoAGpsEnable)
{
    Rig rig;
    rig.harlo->Open();
    auto& map = rig.Map();
    // Looks at the simulator's word each time, so the checks see what reached the board.
    const auto enable = [&] {
        return rig.sim->Word(Sim::SimulatedBoard::First, L::InterruptEnable);
    };
    map.GpsInterruptEnable(true);
    map.InterruptEnable(false); // what the runner's thread does as it starts
    EXPECT_EQ(enable(), 1u);
    map.GpsInterruptEnable(false);
    EXPECT_EQ(enable(), 0u);
    // The word acts as the OR of two requests, GPS and general: it was 1 with GPS alone, 0 with
    // neither, and is 1 again with the general request alone.
    map.InterruptEnable(true);
    EXPECT_EQ(enable(), 1u);
    map.InterruptEnable(false);
    EXPECT_EQ(enable(), 0u);
}

TEST_F(HarloGps, NoInterruptWordsOnceReceptionIsDisabled)
{
    Open(0, false);
    ASSERT_TRUE(Step());
    rig.harlo->GpsIo().SetGpsEnabled(false);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, L::InterruptEnable), 0u);
    // Counted after the switch-off, so words posted during the step above do not matter. Three
    // more seconds then have to leave the count unchanged.
    const int posted = rig.modules->InterruptsPosted();
    rig.clock.Advance(3'000'000'000);
    rig.modules->Tick();
    EXPECT_EQ(rig.modules->InterruptsPosted(), posted);
}

} // namespace
