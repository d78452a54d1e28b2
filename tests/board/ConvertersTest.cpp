/*
 * Checks the converter sub-devices by the words they leave in the simulated front end: channel
 * enables, trigger and rate settings, calibration values, latency results and the ADC's SPI
 * registers. Whatever depends on the board comes from an answers object that the sub-devices
 * question in ResolveRequirements, so a test sets its answers before resolving. After that, values
 * are converted to register units, limited to their field and written, or handed to an override
 * that takes them. The last test makes bus writes time out and compares return value, chip
 * contents and log.
 */
#include "board/frontend/Converters.h"
#include "board/frontend/SorvaConverters.h"
#include "board/sorva/SorvaDeviceMap.h"
#include "sim/board/FrontEndModel.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

using namespace Corvane;
using BoardTest::FrontEndRig;
using BoardTest::Write;
using L = FrontEndLayout;

namespace {

struct Granularity : IFrameCalcDevice
{
    explicit Granularity(int g) : g(g) {}
    int FrameGranularity() override { return g; }
    int g;
};

// Answers a board gives its converter sub-devices.
struct Answers : IRequires_FrameCalcDevice,
                 IRequires_AdcCalParts,
                 IRequires_DacCalParts,
                 IRequires_DacLatencyCal
{
    IFrameCalcDevice* CreateFrameCalcDevice(int direction) override
    {
        directions.push_back(direction);
        // Answers keeps no pointer to the new object, so releasing it is left to the caller. The
        // granularity is copied in at this point, and a later change to the field has no effect on
        // it.
        return new Granularity(granularity);
    }
    std::uint32_t CalAdcCount() override { return adcCount; }
    ICalibrationValueOverride* CreateAdcCalOverride() override
    {
        return new Tarvo_SorvaAdcCalOverride;
    }
    std::uint32_t CalDacCount() override { return dacCount; }
    ICalibrationValueOverride* DacCalibrationOverride() override { return dacOverride; }
    IDacLatencyCalibrator* LatencyCalibrator() override { return calibrator; }

    int granularity = 8;
    std::vector<int> directions;
    std::uint32_t adcCount = L::AdcCalChannels;
    // By default the board has no DAC channels to calibrate; a test that wants some sets this
    // before Resolve.
    std::uint32_t dacCount = 0;
    ICalibrationValueOverride* dacOverride = nullptr;
    IDacLatencyCalibrator* calibrator = nullptr;
};

struct ConvertersRig : FrontEndRig
{
    // Declared ahead of the sub-devices, which are all constructed with it.
    Answers answers;
    TarvoAFE_AdcCommon adc{answers, w7, {}};
    TarvoAFE_DacCommon dac{answers, w7, {}};
    TarvoAFE_AdcCalibration adcCal{answers, w7, {L::AdcGain, L::AdcOffset}, int(L::Channels)};
    TarvoAFE_DacCalibration dacCal{answers, w7, {L::DacGain, L::DacOffset}};
    TarvoAFE_DacLatencyCalibration latency{answers, w7, {}};
    void Resolve()
    {
        // The ADC side is resolved before the DAC side, which fixes the order in which directions
        // are recorded.
        for (ITarvoSubDevice* d :
             std::initializer_list<ITarvoSubDevice*>{&adc, &dac, &adcCal, &dacCal, &latency})
            d->ResolveRequirements();
    }
};

} // namespace

TEST(Converters, ConstructionAndResolvingTouchNoRegister)
{
    ConvertersRig rig;
    rig.Record();
    rig.Resolve();
    EXPECT_TRUE(rig.Writes().empty());
    // One frame calculator is requested per side: direction 0 for the ADC, 1 for the DAC.
    EXPECT_EQ(rig.answers.directions, (std::vector<int>{0, 1}));
}

TEST(Converters, ChannelEnablesTriggerAndDecimationOnBothSides)
{
    ConvertersRig rig;
    rig.Resolve();
    for (TarvoAFE_ConverterCommon* side : {static_cast<TarvoAFE_ConverterCommon*>(&rig.adc),
                                           static_cast<TarvoAFE_ConverterCommon*>(&rig.dac)}) {
        for (std::uint32_t c = 0; c < 16; ++c)
            side->SetChannelEnabled(c, true);
        side->SetUpperChannelFlag(3, true);
        EXPECT_EQ(side->EnabledChannelCount(), 16u);
        EXPECT_TRUE(side->UpperChannelFlag(3));
        side->DisableChannels();
        EXPECT_EQ(side->EnabledChannelCount(), 0u);
        // Disabling the channels leaves the upper channel flags alone; they have their own
        // clearing call.
        EXPECT_TRUE(side->UpperChannelFlag(3));
        side->ClearUpperChannelFlags();
        EXPECT_FALSE(side->UpperChannelFlag(3));
        side->SetEdgeTrigger(true);
        side->SetFramed(true);
        side->SetTriggerEnabled(true);
        side->SetFrameSize(100);
        // 100 samples are 12 whole units of 8, and 12 * 8 reads back as 96.
        EXPECT_EQ(side->FrameSize(), 96u);
        side->SetDecimation(0x123);
        EXPECT_EQ(side->Decimation(), 0x123u);
    }
    // The three trigger flags are bits 29 to 31 and the 12 frame units fill the low end. All four
    // setters share this word, so each has to keep what the others wrote.
    const std::uint32_t trigger = (1u << 29) | (1u << 30) | (1u << 31) | 12u;
    EXPECT_EQ(rig.Word(FrontEndRig::W7(L::AdcTriggerCfg)), trigger);
    EXPECT_EQ(rig.Word(FrontEndRig::W7(L::DacTriggerCfg)), trigger);
    EXPECT_EQ(rig.Word(FrontEndRig::W7(L::AdcDecimation)), 0x123u);
}

TEST(Converters, FrameSizeCountsInUnitsOfTheGranularity)
{
    struct Case
    {
        int granularity;
        std::uint32_t samples, units, readBack;
    };
    // Sizes round down to whole units, so 7 samples at granularity 8 become 0. The largest input
    // gives 0x1FFFFFFF units, more than the field holds, and is held at 0xFFFFFF.
    for (const Case c : {Case{8, 100, 12, 96}, Case{16, 100, 6, 96}, Case{8, 7, 0, 0},
                         Case{8, 0xFFFFFFFF, 0xFFFFFF, 0xFFFFFF * 8u}}) {
        // A fresh rig for each case, since the granularity is taken over while resolving.
        ConvertersRig rig;
        rig.answers.granularity = c.granularity;
        rig.Resolve();
        rig.adc.SetFrameSize(c.samples);
        EXPECT_EQ(L::FrameSize.Get(rig.Word(FrontEndRig::W7(L::AdcTriggerCfg))), c.units)
            << c.samples;
        EXPECT_EQ(rig.adc.FrameSize(), c.readBack);
    }
}

TEST(Converters, ValuesWiderThanTheirFieldsClampAndLog)
{
    ConvertersRig rig;
    rig.Resolve();
    TestSupport::TraceCapture capture;
    rig.adc.SetTriggerEnabled(true);
    rig.adc.SetDecimation(0x1234);
    // 0x1234 is held at the field's maximum; cutting off the upper bits would have given 0x234
    // instead.
    EXPECT_EQ(rig.adc.Decimation(), 0xFFFu);
    rig.dac.SetFrameSize(0xFFFFFFFF);
    EXPECT_EQ(L::FrameSize.Get(rig.Word(FrontEndRig::W7(L::DacTriggerCfg))), 0xFFFFFFu);
    EXPECT_TRUE(rig.adc.TriggerEnabled());
    const auto lines = capture.Bodies();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Decimation 4660 beyond its field, set to 4095"), std::string::npos);
    // 536870911 is 0xFFFFFFFF / 8 rounded down. The log gives the size in units, not in samples.
    EXPECT_NE(lines[1].find("Frame size units 536870911 beyond its field"), std::string::npos);
}

TEST(Converters, DacRateIncrementResetsAndEnables)
{
    ConvertersRig rig;
    rig.Resolve();
    TestSupport::TraceCapture capture;
    const std::uint32_t increment = FrontEndRig::W7(L::DacRateIncrement);
    struct Case
    {
        double clock, rate;
        int divisor;
        std::uint32_t word;
    };
    // The word is rate / divisor / clock as a fraction of 2^32: a quarter gives 2^30, and half of
    // that with divisor 2 gives 2^29. A rate of 1e6 at 1e9 gives 4294967.296, cut to 4294967. A
    // rate equal to the clock would need 2^32 and is held at the largest word, and a negative rate
    // becomes 0.
    for (const Case c :
         {Case{2.4e9, 2.4e9 / 4, 1, 1u << 30}, Case{2.4e9, 2.4e9 / 4, 2, 1u << 29},
          Case{1e9, 1e6, 1, 4294967}, Case{1e9, 1e9, 1, 0xFFFFFFFFu}, Case{1e9, -1.0, 1, 0}}) {
        rig.dac.SetRateIncrement(c.clock, c.rate, c.divisor);
        EXPECT_EQ(rig.Word(increment), c.word) << c.rate << "/" << c.divisor;
    }
    // A quarter of the clock has an exact increment, so the rate comes back without rounding loss.
    rig.dac.SetRateIncrement(2.4e9, 6e8, 1);
    EXPECT_DOUBLE_EQ(rig.dac.RateFromIncrement(2.4e9, 1), 6e8);
    EXPECT_EQ(capture.Bodies().size(), 2u); // 2^32 and the negative rate

    rig.dac.SetChannelEnabled(9, true);
    rig.dac.EnableChannels(true);
    EXPECT_EQ(L::ChannelEnables.Get(rig.Word(FrontEndRig::W7(L::DacEnable))), 0xFu);
    rig.Record();
    rig.dac.SetChannelReset(2, true);
    rig.dac.PulseChannelResets();
    const std::uint32_t reset = FrontEndRig::W7(L::DacReset);
    // Channel 2 is bit 2, hence 4. The pulse then raises all 16 resets and drops them all,
    // including the one set just before.
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{reset, 4}, {reset, 0xFFFF}, {reset, 0}}));
}

TEST(Converters, AdcCalibrationResetWritesConvertedUnityGainAndZeroOffset)
{
    ConvertersRig rig;
    rig.Resolve();
    rig.Record();
    // The ADC answers supply an override, so the registers receive converted values and not the
    // plain gain and offset.
    rig.adcCal.Reset();
    const auto gain = [](std::uint32_t c) { return FrontEndRig::W7(L::AdcGain + c); };
    const auto offset = [](std::uint32_t c) { return FrontEndRig::W7(L::AdcOffset + c); };
    // Gain comes before offset within a channel, and the reset stops after channel 1, the last
    // calibrated one.
    EXPECT_EQ(
        rig.Writes(),
        (std::vector<Write>{{gain(0), 0x7FFF}, {offset(0), 0}, {gain(1), 0x7FFF}, {offset(1), 0}}));
    rig.Record();
    rig.adcCal.SetGain(1, 0x11999);
    rig.adcCal.SetOffset(0, -92);
    rig.adcCal.SetGain(2, 0x10000); // two calibrated channels
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{gain(1), 0x62E9}, {offset(0), 0x17FF}}));
}

namespace {

// Doubles its input so a test can tell a converted value from a raw one. takesGain selects whether
// gains go to the register or end up in written.
struct Doubling : ICalibrationValueOverride
{
    std::int32_t OffsetRegisterValue(std::int32_t offset) override { return offset * 2; }
    std::int32_t GainRegisterValue(std::int32_t gain) override { return gain * 2; }
    bool OverridesGain() override { return takesGain; }
    void WriteGain(std::uint32_t channel, std::int32_t value) override
    {
        written.push_back({channel, std::uint32_t(value)});
    }
    bool takesGain = false;
    std::vector<Write> written;
};

struct Calibrator : IDacLatencyCalibrator
{
    void Calibrate() override { ++runs; }
    int runs = 0;
};

} // namespace

TEST(Converters, DacCalibrationOnABoardWithoutDacChannels)
{
    ConvertersRig rig;
    rig.Resolve();
    rig.Record();
    rig.dacCal.Reset();
    rig.dacCal.SetGain(0, 5);
    rig.dacCal.SetOffset(0, 5);
    // Runs nothing, as the latency part was disabled when it resolved against a DAC count of zero.
    rig.latency.Preconfigure();
    EXPECT_TRUE(rig.Writes().empty());
    EXPECT_FALSE(rig.latency.Enabled()); // a zero count disables it
    TestSupport::TraceCapture capture;
    rig.latency.RunCalibration(); // no calibrator: logged, not called
    EXPECT_EQ(capture.Bodies().size(), 1u);
}

TEST(Converters, DacCalibrationThroughAnOverride)
{
    ConvertersRig rig;
    auto* doubling = new Doubling;
    Calibrator* calibrator = new Calibrator;
    rig.answers.dacCount = 2;
    rig.answers.dacOverride = doubling;
    rig.answers.calibrator = calibrator;
    rig.Resolve();
    rig.Record();
    rig.dacCal.SetGain(1, 0x100);
    rig.dacCal.SetOffset(1, -3);
    // Both values pass through the override first: 0x100 becomes 0x200, and -3 becomes -6, which
    // is 0xFFFFFFFA as an unsigned word.
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{FrontEndRig::W7(L::DacGain + 1), 0x200},
                                                {FrontEndRig::W7(L::DacOffset + 1), 0xFFFFFFFAu}}));
    // From here the override takes the gains itself. It is handed the converted value, 0x200, and
    // the gain register is left alone.
    doubling->takesGain = true;
    rig.Record();
    rig.dacCal.SetGain(0, 0x100);
    EXPECT_TRUE(rig.Writes().empty());
    EXPECT_EQ(doubling->written, (std::vector<Write>{{0, 0x200}}));

    EXPECT_TRUE(rig.latency.Enabled());
    rig.latency.Preconfigure();
    rig.latency.SetEnabled(false);
    rig.latency.Preconfigure();
    rig.latency.RunCalibration();
    // The first Preconfigure ran the calibrator and the second did not, being disabled.
    // RunCalibration does not look at the enabled flag and made the second run.
    EXPECT_EQ(calibrator->runs, 2);
}

TEST(Converters, LatencyRegisterInterface)
{
    ConvertersRig rig;
    rig.Resolve();
    const std::uint32_t word = FrontEndRig::W7(L::DacLatency);
    // In hex digits, the 5 at bits 4-7 is the value, the 0xA at bits 24-27 is result 0 and the 7
    // at bits 28-31 is result 1. Index 2 gives the same as index 0.
    rig.logic.Write(word, 0x7A000050u); // as the board reports its results
    auto reg = rig.latency.NewRegisterInterface();
    EXPECT_EQ(reg->Value(), 5u);
    EXPECT_EQ(reg->Result(0), 0xAu);
    EXPECT_EQ(reg->Result(2), 0xAu);
    EXPECT_EQ(reg->Result(1), 0x7u);
    reg->SetEnable(true);
    // Enabling sets bit 0 and keeps the rest of the word, so the results stay readable.
    EXPECT_EQ(rig.Word(word), 0x7A000051u);
}

namespace {

struct SpiAnswers : IRequires_AdcSpi, IRequires_DacSpi
{
    void CreateAdcSpiDevices(TarvoAFE_AdcSpi& target) override
    {
        // Gives just the name's stem; the device's index is added to it, which makes the first one
        // "ADC0".
        target.AddDevice("ADC", L::AdcSpiWrite, L::AdcSpiRead);
    }
    // Adds no device, so writes through the DAC side have nothing to go to and must fail.
    void AttachDacSpi(TarvoAFE_DacSpi&) override {}
};

} // namespace

TEST(Converters, AdcRegistersThroughTheSpiEngine)
{
    FrontEndRig rig;
    SpiAnswers answers;
    TarvoAFE_AdcSpi adc(answers, rig.w7);
    TarvoAFE_DacSpi dac(answers, rig.w7);
    adc.ResolveRequirements();
    dac.ResolveRequirements();
    ASSERT_EQ(adc.DeviceCount(), 1u);
    EXPECT_EQ(adc.Device(0)->Name(), "ADC0");
    EXPECT_EQ(dac.DeviceCount(), 0u);

    auto& engine = rig.Block<Sim::AdcSpiModel>();
    EXPECT_TRUE(adc.Write(0, 0x15, 0xBEEF));
    EXPECT_EQ(engine.adc.Register(0x15), 0xBEEFu);
    engine.adc.SetRegister(0x02, 0x0123);
    EXPECT_EQ(adc.Read(0, 0x02), 0x0123);

    // A device index past the end is turned down before the bus is touched: writes return false
    // and reads return 0.
    rig.Record();
    EXPECT_FALSE(adc.Write(1, 0x15, 1)); // only device 0 exists
    EXPECT_EQ(adc.Read(1, 0x02), 0);
    EXPECT_FALSE(dac.Write(0, 0x15, 1));
    EXPECT_TRUE(rig.Writes().empty());

    adc.AddDevice("ADC", L::AdcSpiWrite, L::AdcSpiRead);
    EXPECT_EQ(adc.Device(1)->Name(), "ADC1");
}

// The ADC register writes of the front end and of the board's register access, with the
// engine's transfer timing out: each says whether the ADC took the word, and says it once.
TEST(Converters, AdcRegisterWritesSayWhatTheEngineTook)
{
    // The rig that the sweep below is instantiated with. The static lists say which faults to
    // inject: none on reads and a timeout on writes. Faults gives access to the engine's injection
    // point.
    struct Rig : FrontEndRig
    {
        Rig()
        {
            // Past the ready waits of the failed write and of one after it.
            Engine().SetStallReads(100);
            // Resolving is what creates device 0, so it has to come before the register access is
            // given that device. Until then access holds null.
            adc.ResolveRequirements();
            access.SetDevice(adc.Device(0));
        }
        static std::vector<Sim::BusFault> ReadFaults() { return {}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
        Sim::AdcSpiModel& Engine() { return Block<Sim::AdcSpiModel>(); }
        Sim::TransferFaults& Faults() { return Engine().Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites()
        {
            // The chip logs reads too; just the writes are passed on, in the order they happened.
            std::vector<TestSupport::ChipWrite> out;
            for (const auto& a : Engine().adc.Accesses())
                if (a.write)
                    out.push_back({a.address, a.data});
            return out;
        }

        SpiAnswers answers;
        TarvoAFE_AdcSpi adc{answers, w7};
        Tarvo_SorvaDeviceMap::AdcRegisterAccess access{nullptr};
        bool ok = false;
    };
    // Ties three things together: ok is false exactly when a fault was injected, and the chip
    // holds 0xBEEF exactly when ok is true. A write that reports success without landing, or lands
    // but reports failure, fails here.
    const auto taken = [](Rig& r, bool failed) {
        EXPECT_EQ(r.ok, !failed);
        EXPECT_EQ(r.Engine().adc.Register(0x15) == 0xBEEF, r.ok);
    };
    // Both routes expect the same single message, since both end at the same ADC0 device.
    const std::vector<std::string> says = {"ADC0 register 0x15 not written: word not taken"};
    // The first case writes by device index through the converter's SPI part, the second through
    // the board's register access, which already holds its device.
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"converter SPI", nullptr, [](Rig& r) { r.ok = r.adc.Write(0, 0x15, 0xBEEF); }, taken,
         says},
        {"register access", nullptr, [](Rig& r) { r.ok = r.access.Write(0x15, 0xBEEF); }, taken,
         says},
    };
    TestSupport::Sweep<Rig>("ADC register writes", cases);
}
