/*
 * Runs the board's input and output devices against real sub-devices over simulated register
 * windows, and checks which words each call changes, to what value and in how many writes. A test
 * builds a rig, presets registers, starts recording, calls the device through its interface, then
 * compares the recorded writes and the word read back. The rig is also the device map, so the
 * devices find their sub-devices, calibration pages and board information through it. Hardware the
 * rig has by default not got, such as a DAC clock or a latency calibrator, is supplied by stubs
 * that a test asks for through its options. Table-driven cases cover the calls that the input and
 * output directions share, and separate tests cover start order, calibration, sample rate and
 * construction.
 */
#include "board/frontend/Converters.h"
#include "board/frontend/FrontEnd.h"
#include "board/frontend/GenericClock.h"
#include "board/frontend/PulseRepetition.h"
#include "board/frontend/SorvaConverters.h"
#include "board/identity/Identity.h"
#include "board/sorva/SorvaIoDevices.h"
#include "board/stream/PatternMode.h"
#include "clocks/TimebaseDevice.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/IdentityModel.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::FrontEndRig;
using BoardTest::Write;
using L = FrontEndLayout;

namespace {

// Turns a front-end layout word into the numbering that the rig's Set, Word and Writes use. The
// front-end model itself takes the plain layout word, so the two must not be mixed.
constexpr std::uint32_t W7(std::uint32_t i)
{
    return FrontEndRig::W7(i);
}

// The board's sample clock at a fixed rate, as the PRI and frame-size sub-devices see it.
struct FixedClock : IPriClockDevice, IFrameCalcDevice
{
    double ClockRate() override { return 1.0e9; }
    int ClockRatio() override { return 8; }
    // Frame sizes in the trigger words are counted in units of 8 samples, so 800 samples are
    // stored as 100 (0x64) and a stored 2 reads back as 16.
    int FrameGranularity() override { return 8; }
};

// Gives the one constructor rate for every rate and frequency query. SetRate is ignored, so
// expected increments can be worked out from that single number.
struct DacTimebase : ITimebaseRate
{
    explicit DacTimebase(double hz) : hz(hz) {}
    void SetRate(double) override {}
    double Rate() override { return hz; }
    double ActualRate() override { return hz; }
    double ClockFrequency() override { return hz; }
    double ActualClockFrequency() override { return hz; }
    double ScaledClockFrequency() override { return hz; }
    double ActualScaledClockFrequency() override { return hz; }
    double hz;
};

// A generic-clock PLL that offers only a DAC timebase.
struct DacPll : IStdPll
{
    explicit DacPll(double hz) : dac(hz) {}
    void Initialize() override {}
    void Reapply() override {}
    void Enable(bool) override {}
    void SetRate(double) override {}
    double Rate() override { return 0; }
    double ActualRate() override { return 0; }
    ITimebaseRate* AdcView() override { return nullptr; }
    // Points at the member below, so the view is valid just as long as this PLL object lives.
    ITimebaseRate* DacView() override { return &dac; }
    ITimebaseRate* SystemView() override { return nullptr; }
    int ReferenceSource() override { return 0; }
    void SetInputFrequency(int, double) override {}
    double InputFrequency(int) override { return 0; }
    void SetAlternateMode(bool) override {}
    bool AlternateMode() override { return false; }
    void SelectReference(int) override {}
    bool PllLocked() override { return true; }
    DacTimebase dac;
};

// Calibrating does nothing; a test needs just the inherited enabled flag, which the output device
// reports.
struct Calibrator : IDacLatencyCalibrator
{
    void Calibrate() override {}
};

// The driven board's requirement answers; a test may give the generic clock a DAC timebase and
// the latency calibration a calibrator, which the board itself does not.
struct Answers : ISuppliesTarvoRequirements
{
    PllTimebaseDevice* CreateSioPll(I2CDeviceN&) override { return nullptr; }
    std::uint32_t OvraInCount() override { return 0; }
    std::uint32_t OvraOutCount() override { return 0; }
    std::uint32_t VitaInCount() override { return 0; }
    std::uint32_t VitaOutCount() override { return 0; }
    ITarvo_I2C_uDevice* StdClockSource() override { return nullptr; }
    IStdVcxo* StdClockFor(ISuppliesI2CDeviceRequirements*) override { return nullptr; }
    // Makes a new PLL on each call, and none while dacClock is 0. The rate must therefore be set
    // before the requirements are resolved.
    IStdPll* StdPll() override { return dacClock > 0 ? new DacPll(dacClock) : nullptr; }
    void CreateAdcSpiDevices(TarvoAFE_AdcSpi& target) override
    {
        // Registers a single SPI device, so index 0 answers on the input device and index 1 is
        // refused.
        target.AddDevice("ADC", L::AdcSpiWrite, L::AdcSpiRead);
    }
    // Nothing is attached here, which is why SPI calls on the output device fail even for index 0.
    void AttachDacSpi(TarvoAFE_DacSpi&) override {}
    std::uint32_t CalAdcCount() override { return L::AdcCalChannels; }
    ICalibrationValueOverride* CreateAdcCalOverride() override
    {
        // Turns calibration gains into the converter's own gain codes; the calibration test sees
        // its unity and largest codes in the gain words.
        return new Tarvo_SorvaAdcCalOverride;
    }
    std::uint32_t CalDacCount() override { return 0; }
    ICalibrationValueOverride* DacCalibrationOverride() override { return nullptr; }
    IDacLatencyCalibrator* LatencyCalibrator() override { return calibrator; }
    IPriClockDevice* CreatePriClockDevice(int) override { return new FixedClock; }
    IFrameCalcDevice* CreateFrameCalcDevice(int) override { return new FixedClock; }
    IIsAVitaPacketStreamBoard* Baseboard() override { return nullptr; }
    std::uint32_t AddressAlignment() override { return 1; }
    std::uint32_t UnitSize() override { return 1; }
    bool SinglePacket() override { return false; }

    double dacClock = 0; // Hz; 0: no generic clock devices
    IDacLatencyCalibrator* calibrator = nullptr;
};

// Tests fill this with designated initializers, which must follow the declaration order. A DAC
// clock takes both a rate in dacClock and clockEnabled set to true.
struct Options
{
    double dacClock = 0;
    IDacLatencyCalibrator* calibrator = nullptr; // passed to the latency calibration
    bool clockEnabled = false;
};

// A device map over the simulated board's windows with the real sub-devices, building the
// devices as the board's map does: input device, output device, then the DAC side and the
// generic clock disabled, then the requirements resolved.
struct IoRig : FrontEndRig, ITarvoIoDeviceMap
{
    // The body runs once all members exist, so the devices can call back into the map while they
    // are being built. The answers are filled in first because the sub-devices hold references to
    // them and query them when they resolve.
    explicit IoRig(const Options& options = {})
    {
        answers.dacClock = options.dacClock;
        answers.calibrator = options.calibrator;
        // The range limits 500 and -500 are read back through the device's analog information in
        // the InformationRecords test.
        input = std::make_unique<Tarvo_SorvaInputDevice>(
            *this, new Tarvo_Sorva_AnalogInInfo(*this, 500, -500));
        output = std::make_unique<Tarvo_SorvaOutputDevice>(*this);
        // Must be sampled between building the output device and switching the DAC side off, or
        // the trace of the enabling is lost.
        dacEnabledAtConstruction = dac.Enabled();
        SetDacSide(false);
        clock.SetEnabled(options.clockEnabled);
        // Resolving comes last, when the answers and the enabled states are settled. Sub-devices
        // that were switched off are still in the loop.
        for (ITarvoSubDevice* d : SubDevices())
            d->ResolveRequirements();
    }

    // Lists the sub-devices in declaration order, which is also the order they resolve in. A
    // sub-device added to the rig has to be added here too, or its requirements stay unresolved.
    std::vector<ITarvoSubDevice*> SubDevices()
    {
        return {&info, &afe,    &clock,  &adc,    &inPri,   &adcSpi, &adcCal,
                &dac,  &outPri, &dacSpi, &dacCal, &latency, &pattern};
    }
    // Switches the six output-side sub-devices together. The constructor uses it to turn them off,
    // EnableDacSubDevices to turn them on; the input side and the generic clock are left alone.
    void SetDacSide(bool on)
    {
        for (ITarvoSubDevice* d : std::initializer_list<ITarvoSubDevice*>{
                 &dac, &dacSpi, &dacCal, &latency, &outPri, &pattern})
            d->SetEnabled(on);
    }
    // Replaces the whole simulated identity, so every field other than the revision goes back to
    // its default.
    void SetRevision(std::uint32_t revision)
    {
        Sim::IdentityModel::Identity identity;
        identity.revision = revision;
        Block<Sim::IdentityModel>().SetIdentity(identity);
    }
    // Presets a register behind the device's back. Tests call it before Record() so that the
    // preset does not count among the writes under test.
    void Set(std::uint32_t logicWord, std::uint32_t value) { logic.Write(logicWord, value); }

    TarvoAFE_Common& AfeCommon() override { return afe; }
    TarvoAFE_AdcCommon& AdcCommon() override { return adc; }
    TarvoAFE_DacCommon& DacCommon() override { return dac; }
    TarvoAFE_PulseRepetitionInterval& InputPri() override { return inPri; }
    TarvoAFE_PulseRepetitionInterval& OutputPri() override { return outPri; }
    TarvoAFE_AdcSpi& AdcSpi() override { return adcSpi; }
    TarvoAFE_DacSpi& DacSpi() override { return dacSpi; }
    TarvoAFE_AdcCalibration& AdcCalibration() override { return adcCal; }
    TarvoAFE_DacCalibration& DacCalibration() override { return dacCal; }
    TarvoAFE_DacLatencyCalibration& DacLatencyCalibration() override { return latency; }
    TarvoAFE_Clock& GenericClock() override { return clock; }
    Tarvo_DacPatternModeSystem& PatternMode() override { return pattern; }
    TarvoInfo& Info() override { return info; }
    // The index is used unchecked and must be 0 to 3.
    TarvoIdromPage& IdromPage(int page) override { return *pages[page]; }
    void EnableDacSubDevices() override
    {
        // Counted so that a test can show that building one input and one output device asks for
        // the DAC side exactly once.
        ++dacEnables;
        SetDacSide(true);
    }

    // Declared ahead of the sub-devices, which are constructed with a reference to it. Members are
    // destroyed in reverse order, so it also outlives them.
    Answers answers;
    AddressingSpace pci{board->HostAddress(Sim::SimulatedBoard::First)};
    TarvoInfo info{answers, w0, pci, {}, true};
    TarvoAFE_Common afe{answers, w7, {}};
    TarvoAFE_Clock clock{answers, w7, {}};
    TarvoAFE_AdcCommon adc{answers, w7, {}};
    // The flag and the record address go together: true with the input record here, false with the
    // output record for outPri.
    TarvoAFE_PulseRepetitionInterval inPri{
        answers, true, w7, TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Input)};
    TarvoAFE_AdcSpi adcSpi{answers, w7};
    TarvoAFE_AdcCalibration adcCal{answers, w7, {L::AdcGain, L::AdcOffset}, int(L::AdcCalChannels)};
    TarvoAFE_DacCommon dac{answers, w7, {}};
    TarvoAFE_PulseRepetitionInterval outPri{
        answers, false, w7, TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Output)};
    TarvoAFE_DacSpi dacSpi{answers, w7};
    TarvoAFE_DacCalibration dacCal{answers, w7, {L::DacGain, L::DacOffset}};
    TarvoAFE_DacLatencyCalibration latency{answers, w7, {}};
    Tarvo_DacPatternModeSystem pattern{answers, w0, {}};
    // The input device keeps its calibration on page 1 and the output device on page 2. Tests read
    // the stored words directly through ConstData().
    std::unique_ptr<TarvoIdromPage> pages[4] = {
        std::make_unique<TarvoIdromPage>(nullptr, 0), std::make_unique<TarvoIdromPage>(nullptr, 1),
        std::make_unique<TarvoIdromPage>(nullptr, 2), std::make_unique<TarvoIdromPage>(nullptr, 3)};
    int dacEnables = 0;
    bool dacEnabledAtConstruction = false;
    // The devices come last so that they are destroyed before the sub-devices and pages they refer
    // to.
    std::unique_ptr<Tarvo_SorvaInputDevice> input;
    std::unique_ptr<Tarvo_SorvaOutputDevice> output;
};

// The family's input device as a board without extras would complete it.
struct GenericInput : TarvoInputDevice
{
    using TarvoInputDevice::TarvoInputDevice;
    ITarvoAnalogIoInfo& AnalogInfo() override { return info; }
    int ChannelCount() override { return 16; }
    TarvoCalibrationSection& CalibrationSection() override { return *section; }
    Tarvo_SorvaOutputDevice::NullInfo info;
    TarvoCalibrationSection* section = nullptr;
};

enum class Kind { SorvaInput, GenericInput, SorvaOutput };

const char* Name(Kind kind)
{
    switch (kind) {
    case Kind::SorvaInput:
        return "Sorva input";
    case Kind::GenericInput:
        return "generic input";
    case Kind::SorvaOutput:
        return "Sorva output";
    }
    // Reached just for a value outside the enumeration; the switch returns for each named kind.
    return "";
}

using Operation = std::function<void(ITarvoIoDevice&)>;

// One operation on one device: the word it works on, its value before and after, and how
// many writes reach it. No other word is written.
struct OpCase
{
    std::string name;
    std::uint32_t word;
    std::uint32_t before;
    Operation op;
    std::uint32_t after;
    // Counts writes even when they leave the value as it was: enabling channel 40 expects one
    // write and an unchanged word.
    std::size_t writes;
};

// Each case gets a fresh rig, so no register value or recorded write carries over from the case
// before.
void RunCases(Kind kind, const std::vector<OpCase>& cases)
{
    for (const auto& c : cases) {
        IoRig rig;
        GenericInput generic(rig);
        // The cast gives the inner choice the common interface type; the concrete device classes
        // could not otherwise meet in one conditional expression.
        ITarvoIoDevice& device = kind == Kind::SorvaInput ? *rig.input
                                 : kind == Kind::GenericInput
                                     ? static_cast<ITarvoIoDevice&>(generic)
                                     : *rig.output;
        rig.Set(c.word, c.before);
        // Recording starts after the preset, so the list holds the writes of the operation alone.
        rig.Record();
        c.op(device);
        const auto writes = rig.Writes();
        EXPECT_EQ(rig.Word(c.word), c.after) << Name(kind) << ": " << c.name;
        EXPECT_EQ(writes.size(), c.writes) << Name(kind) << ": " << c.name;
        // Together with the exact count this shows that the operation wrote to its own word and to
        // no other, which the read-back of one word could not show.
        for (const auto& w : writes)
            EXPECT_EQ(w.first, c.word) << Name(kind) << ": " << c.name;
    }
}

// Cases every device answers alike on its own direction's words.
std::vector<OpCase> DirectionCases(std::uint32_t enable, std::uint32_t trigger,
                                   std::uint32_t decimation, int direction)
{
    const int bit = direction == 0 ? L::InputBit : L::OutputBit;
    // The two directions share one test control word, with the input's enable at bit 0 and the
    // output's at bit 16.
    const std::uint32_t testEnable = 1u << (direction == 0 ? 0 : 16);
    const BitField mode = direction == 0 ? L::InputTestMode : L::OutputTestMode;
    // A background pattern with the tested mode field and enable bit cleared. Its remaining ones
    // must survive, so a write that wiped the other direction's bits would show up in the
    // comparison.
    const std::uint32_t other = 0x0F0F0F0F & ~mode.Mask() & ~testEnable;
    // In the trigger word bit 31 enables, bit 30 selects framed, bit 29 selects edge, and the
    // frame size sits at the bottom. Setting edge on 0x80000064 thus gives 0xA0000064. Test mode
    // takes two writes, the mode and then the enable. SoftwareTrigger uses the device's own bit,
    // while SoftwareTriggerFor picks by its argument, whichever device is called: 0 input, 1
    // output, 2 both in one write. External sync accepts 0 and 1; 5 is dropped without a write.
    return {
        {"SetChannelFlag(1, true)", enable, 0x00000003,
         [](ITarvoIoDevice& d) { d.SetChannelFlag(1, true); }, 0x00020003, 1},
        {"SetChannelFlag(0, false)", enable, 0xFFFFFFFF,
         [](ITarvoIoDevice& d) { d.SetChannelFlag(0, false); }, 0xFFFEFFFF, 1},
        {"SetDecimation(0x123)", decimation, 0xFFFFF000,
         [](ITarvoIoDevice& d) { d.SetDecimation(0x123); }, 0xFFFFF123, 1},
        {"SetFramed(true)", trigger, 0x00000064,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetFramed(true); }, 0x40000064, 1},
        {"SetEdgeTrigger(true)", trigger, 0x80000064,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetEdgeTrigger(true); }, 0xA0000064, 1},
        {"SetTriggerEnabled(false)", trigger, 0xE0000064,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetTriggerEnabled(false); }, 0x60000064, 1},
        {"SetFrameSize(800)", trigger, 0xE0FFFFFF,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetFrameSize(800); }, 0xE0000064, 1},
        {"SetTestMode(true, 0x5A)", W7(L::TestControl), other,
         [](ITarvoIoDevice& d) { d.SetTestMode(true, 0x5A); }, other | mode.Put(0x5A) | testEnable,
         2},
        {"SoftwareTrigger(true)", W7(L::SoftwareTrigger), 0,
         [](ITarvoIoDevice& d) { d.SoftwareTrigger(true); }, 1u << bit, 1},
        {"SoftwareTriggerFor(0, true)", W7(L::SoftwareTrigger), 0,
         [](ITarvoIoDevice& d) { d.SoftwareTriggerFor(0, true); }, 1u << L::InputBit, 1},
        {"SoftwareTriggerFor(1, true)", W7(L::SoftwareTrigger), 0,
         [](ITarvoIoDevice& d) { d.SoftwareTriggerFor(1, true); }, 1u << L::OutputBit, 1},
        {"SoftwareTriggerFor(2, true)", W7(L::SoftwareTrigger), 0,
         [](ITarvoIoDevice& d) { d.SoftwareTriggerFor(2, true); },
         (1u << L::InputBit) | (1u << L::OutputBit), 1},
        {"SetExternalSync(1)", W7(L::ExtSyncSelect), 0xF0,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetExternalSync(1); }, 0xF1, 1},
        {"SetExternalSync(0)", W7(L::ExtSyncSelect), 0xF1,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetExternalSync(0); }, 0xF0, 1},
        {"SetExternalSync(5)", W7(L::ExtSyncSelect), 0xF1,
         [](ITarvoIoDevice& d) { d.TriggerCfg().SetExternalSync(5); }, 0xF1, 0},
    };
}

} // namespace

TEST(IoDevices, InputOperationsChangeTheirBitsAndLeaveTheRest)
{
    // The low half of the enable word holds the channel enables and the high half one flag per
    // channel, so flag 1 is bit 17: setting it turns 0x00000003 into 0x00020003.
    const std::uint32_t enable = W7(L::AdcEnable);
    auto cases = DirectionCases(enable, W7(L::AdcTriggerCfg), W7(L::AdcDecimation), 0);
    // The board's input device never touches the upper flags from its channel calls.
    const std::vector<OpCase> channels = {
        {"EnableChannel(0, true)", enable, 0x00030000,
         [](ITarvoIoDevice& d) { d.EnableChannel(0, true); }, 0x00030001, 1},
        {"EnableChannel(1, true)", enable, 0x00010001,
         [](ITarvoIoDevice& d) { d.EnableChannel(1, true); }, 0x00010003, 1},
        {"EnableChannel(1, false)", enable, 0x00020003,
         [](ITarvoIoDevice& d) { d.EnableChannel(1, false); }, 0x00020001, 1},
        // No channel of the word: nothing changes, channel 8 least of all.
        {"EnableChannel(40, true)", enable, 0x00000001,
         [](ITarvoIoDevice& d) { d.EnableChannel(40, true); }, 0x00000001, 1},
        {"DisableAllChannels()", enable, 0xABCD0003,
         [](ITarvoIoDevice& d) { d.DisableAllChannels(); }, 0xABCD0000, 1},
    };
    cases.insert(cases.end(), channels.begin(), channels.end());
    RunCases(Kind::SorvaInput, cases);
}

// This device changes the flag along with the channel, in a second write. Enabling channel 1 on
// 0x00000001 sets bits 1 and 17 and gives 0x00020003, and disabling all channels clears the whole
// word where the board's own input device keeps 0xABCD0000.
TEST(IoDevices, GenericInputDeviceAlsoSetsAndClearsTheUpperFlags)
{
    const std::uint32_t enable = W7(L::AdcEnable);
    auto cases = DirectionCases(enable, W7(L::AdcTriggerCfg), W7(L::AdcDecimation), 0);
    const std::vector<OpCase> channels = {
        {"EnableChannel(1, true)", enable, 0x00000001,
         [](ITarvoIoDevice& d) { d.EnableChannel(1, true); }, 0x00020003, 2},
        {"EnableChannel(0, false)", enable, 0x00030003,
         [](ITarvoIoDevice& d) { d.EnableChannel(0, false); }, 0x00020002, 2},
        {"DisableAllChannels()", enable, 0xABCD0003,
         [](ITarvoIoDevice& d) { d.DisableAllChannels(); }, 0, 2},
    };
    cases.insert(cases.end(), channels.begin(), channels.end());
    RunCases(Kind::GenericInput, cases);
}

// The output device handles flags as the generic input does: enabling channel 2 on 0x00000001 adds
// bits 2 and 18, giving 0x00040005 in two writes.
TEST(IoDevices, OutputOperationsWorkOnTheDacWords)
{
    const std::uint32_t enable = W7(L::DacEnable);
    auto cases = DirectionCases(enable, W7(L::DacTriggerCfg), W7(L::DacDecimation), 1);
    const std::vector<OpCase> channels = {
        {"EnableChannel(2, true)", enable, 0x00000001,
         [](ITarvoIoDevice& d) { d.EnableChannel(2, true); }, 0x00040005, 2},
        {"EnableChannel(0, false)", enable, 0x00010005,
         [](ITarvoIoDevice& d) { d.EnableChannel(0, false); }, 0x00000004, 2},
        {"DisableAllChannels()", enable, 0xABCD0003,
         [](ITarvoIoDevice& d) { d.DisableAllChannels(); }, 0, 2},
        // Without a DAC clock the rate is not written.
        {"SetSampleRate(1e6)", W7(L::DacRateIncrement), 0x1234,
         [](ITarvoIoDevice& d) { d.SetSampleRate(1e6); }, 0x1234, 0},
    };
    cases.insert(cases.end(), channels.begin(), channels.end());
    RunCases(Kind::SorvaOutput, cases);
}

TEST(IoDevices, QueriesReadTheirDirectionsWords)
{
    struct Case
    {
        std::uint32_t enable;
        bool enabled0, enabled1, flag0, flag1;
        // The count covers the low half alone, so 0x00030000 counts no channels. The input's rate
        // divisor equals that count in these cases, while the output's is 1 throughout.
        std::uint32_t count, inputDivisor;
    };
    for (const Case c : {Case{0x00000000, false, false, false, false, 0, 0},
                         Case{0x00030000, false, false, true, true, 0, 0},
                         Case{0x00010002, false, true, true, false, 1, 1},
                         Case{0x8000FFFF, true, true, false, false, 16, 16}}) {
        IoRig rig;
        for (const bool out : {false, true}) {
            ITarvoIoDevice& d = out ? static_cast<ITarvoIoDevice&>(*rig.output) : *rig.input;
            rig.Set(W7(out ? L::DacEnable : L::AdcEnable), c.enable);
            // The other direction's word gets the complement, so a query that read the wrong word
            // would get the opposite answer for each bit.
            rig.Set(W7(out ? L::AdcEnable : L::DacEnable), ~c.enable);
            const std::string where =
                std::string(out ? "output " : "input ") + std::to_string(c.enable);
            EXPECT_EQ(d.ChannelEnabled(0), c.enabled0) << where;
            EXPECT_EQ(d.ChannelEnabled(1), c.enabled1) << where;
            EXPECT_EQ(d.ChannelFlag(0), c.flag0) << where;
            EXPECT_EQ(d.ChannelFlag(1), c.flag1) << where;
            // Channel 32 and above lie outside the word: never enabled, whatever bit 0 says.
            EXPECT_FALSE(d.ChannelEnabled(32)) << where;
            // Flag 48 would be bit 64. A shift that wrapped at 32 would land on bit 0, which is
            // set in the 0x8000FFFF case and would make this fail.
            EXPECT_FALSE(d.ChannelFlag(48)) << where;
            EXPECT_EQ(d.EnabledChannelCount(), c.count) << where;
            EXPECT_EQ(d.RateDivisor(), out ? 1u : c.inputDivisor) << where;
        }
    }
    // A fresh rig with different values per direction: 0xA0000064 is enabled, edge, 800 samples,
    // and 0x40000002 is framed, 16 samples.
    IoRig rig;
    rig.Set(W7(L::AdcTriggerCfg), 0xA0000064);
    rig.Set(W7(L::AdcDecimation), 0x321);
    rig.Set(W7(L::DacTriggerCfg), 0x40000002);
    rig.Set(W7(L::ExtSyncSelect), 1);
    auto& in = rig.input->TriggerCfg();
    EXPECT_TRUE(in.TriggerEnabled());
    EXPECT_FALSE(in.Framed());
    EXPECT_TRUE(in.EdgeTrigger());
    EXPECT_EQ(in.FrameSize(), 800u);
    EXPECT_EQ(in.ExternalSync(), 1);
    EXPECT_EQ(rig.input->Decimation(), 0x321u);
    auto& out = rig.output->TriggerCfg();
    EXPECT_FALSE(out.TriggerEnabled());
    EXPECT_TRUE(out.Framed());
    EXPECT_EQ(out.FrameSize(), 16u);
    // Both directions report the same external sync because they read one shared select word.
    EXPECT_EQ(out.ExternalSync(), 1);
    // The output's decimation word was not preset, so 0 here shows that the input's 0x321 is not
    // picked up.
    EXPECT_EQ(rig.output->Decimation(), 0u);
}

TEST(IoDevices, EngineStreamStartSequenceOnTheInputDevice)
{
    IoRig rig;
    // Left over from an earlier run: test signal 5 on, decimation 7, a framed edge trigger.
    rig.Set(W7(L::TestControl), (5u << 4) | 1u);
    rig.Set(W7(L::AdcDecimation), 7);
    // Enabled, framed and edge all set, with a frame size of 16 units.
    rig.Set(W7(L::AdcTriggerCfg), 0xE0000010);
    rig.Set(W7(L::AdcEnable), 0x00000003);
    rig.Record();

    ITarvoIoDevice& device = *rig.input;
    device.SetTestMode(false, 0);
    device.SetDecimation(0);
    auto& trigger = device.TriggerCfg();
    trigger.SetFramed(false);
    trigger.SetEdgeTrigger(false);
    trigger.SetFrameSize(4096);
    trigger.SetExternalSync(1);

    // The full list is compared in order, so an extra, missing or swapped write fails. The trigger
    // word loses bit 30, then bit 29, then takes 4096 / 8 = 512 (0x200) as frame size, while the
    // enable in bit 31 stays set throughout.
    const std::vector<Write> expected = {
        {W7(L::TestControl), 1u},           // mode 0
        {W7(L::TestControl), 0u},           // test signal off
        {W7(L::AdcDecimation), 0u},         //
        {W7(L::AdcTriggerCfg), 0xA0000010}, // not framed
        {W7(L::AdcTriggerCfg), 0x80000010}, // level trigger
        {W7(L::AdcTriggerCfg), 0x80000200}, // 4096 samples in units of 8
        {W7(L::ExtSyncSelect), 1u},
    };
    EXPECT_EQ(rig.Writes(), expected);
    auto& model = rig.Block<Sim::FrontEndModel>();
    // Reads the model directly by layout word, which checks that the writes reached the front end
    // and not just the recorder.
    EXPECT_EQ(model.Word(L::AdcTriggerCfg), 0x80000200u);
    // The start sequence must leave the channel selection alone; both channels are still enabled
    // afterwards.
    EXPECT_EQ(model.Word(L::AdcEnable), 3u);
    EXPECT_EQ(device.EnabledChannelCount(), 2u);
}

TEST(IoDevices, InformationRecords)
{
    IoRig rig;
    ITarvoAnalogIoInfo& in = rig.input->AnalogInfo();
    EXPECT_EQ(rig.input->ChannelCount(), 2);
    EXPECT_EQ(in.MaxSampleRate(), 3.6e9f);
    EXPECT_EQ(in.MinSampleRate(), 0.0f);
    EXPECT_EQ(in.RangeLimits(), (ITarvoAnalogIoInfo::Limits{500, -500}));
    EXPECT_EQ(in.RangeLimitsView(), in.RangeLimits());
    EXPECT_EQ(in.BytesPerSample(), 2);
    EXPECT_EQ(in.FixedValueA(), 8);
    EXPECT_EQ(in.FixedValueB(), 1);
    EXPECT_EQ(in.FixedValueC(), 1);

    // The output's record has zero rate, limits and bytes per sample, although the device still
    // counts one channel and reports 32 sample bits.
    ITarvoAnalogIoInfo& out = rig.output->AnalogInfo();
    EXPECT_EQ(rig.output->ChannelCount(), 1);
    EXPECT_EQ(out.MaxSampleRate(), 0.0f);
    EXPECT_EQ(out.RangeLimits(), (ITarvoAnalogIoInfo::Limits{0, 0}));
    EXPECT_EQ(out.SampleBits(), 32);
    EXPECT_EQ(out.BytesPerSample(), 0);
    EXPECT_EQ(out.FixedValueA(), 0);
    EXPECT_EQ(out.FixedValueB(), 1);
}

TEST(IoDevices, SampleWidthFollowsTheLogicRevisionOnEveryCall)
{
    struct Case
    {
        std::uint32_t revision;
        int bits;
    };
    // One rig and one information object serve all the cases, so a width remembered from an
    // earlier call would fail as soon as the revision changes.
    IoRig rig;
    ITarvoAnalogIoInfo& info = rig.input->AnalogInfo();
    // Samples are 8 bits wide when the revision without its low byte is exactly 2, and 12 bits
    // otherwise. 0x0200 and 0x02FF both qualify, 0x1203 does not because the higher digit counts,
    // and a 2 in the low byte (0x0002) is not enough.
    for (const Case c : {Case{0x0203, 8}, Case{0x0303, 12}, Case{0x0200, 8}, Case{0x02FF, 8},
                         Case{0x0102, 12}, Case{0x1203, 12}, Case{0x0002, 12}}) {
        rig.SetRevision(c.revision);
        EXPECT_EQ(info.SampleBits(), c.bits) << std::hex << c.revision;
    }
}

TEST(IoDevices, ConstructionEnablesTheDacSideOnceAndTouchesNoRegister)
{
    IoRig rig;
    EXPECT_EQ(rig.dacEnables, 1);
    EXPECT_TRUE(rig.dacEnabledAtConstruction);
    // The rig switched the DAC side off again after the devices were built, so the enabling shows
    // only in the sampled flag above.
    EXPECT_FALSE(rig.dac.Enabled());
    EXPECT_EQ(rig.clock.Pll(), nullptr);

    rig.Record();
    // A second pair is built over the same map while recording, since the rig's own devices were
    // made before recording could start.
    Tarvo_SorvaInputDevice input(rig, new Tarvo_Sorva_AnalogInInfo(rig, 1, -1));
    Tarvo_SorvaOutputDevice output(rig);
    EXPECT_TRUE(rig.Writes().empty());
    EXPECT_EQ(rig.dacEnables, 2);
    EXPECT_EQ(input.AnalogInfo().RangeLimits(), (ITarvoAnalogIoInfo::Limits{1, -1}));
}

TEST(IoDevices, EachDirectionReachesItsOwnSubDevices)
{
    IoRig rig;
    // The cast converts to the interface base, so the addresses of the same subobject are
    // compared.
    EXPECT_EQ(&rig.input->Pri(), static_cast<IPulseRepetitionIntervalIntf*>(&rig.inPri));
    EXPECT_EQ(&rig.output->Pri(), static_cast<IPulseRepetitionIntervalIntf*>(&rig.outPri));
    EXPECT_EQ(&rig.output->PatternMode(), static_cast<IPatternModeSystem*>(&rig.pattern));

    auto& engine = rig.Block<Sim::AdcSpiModel>();
    EXPECT_TRUE(rig.input->SpiWrite(0, 0x15, 0xBEEF));
    EXPECT_EQ(engine.adc.Register(0x15), 0xBEEFu);
    // The value is planted in the simulated converter itself, so the read is tested independently
    // of the write path.
    engine.adc.SetRegister(0x02, 0x0123);
    EXPECT_EQ(rig.input->SpiRead(0, 0x02), 0x0123);
    // The board has one ADC SPI device and none for the DAC.
    rig.Record();
    // An unknown SPI index is reported as false on a write and as 0 on a read, and neither may
    // write to the board.
    EXPECT_FALSE(rig.input->SpiWrite(1, 0x15, 1));
    EXPECT_EQ(rig.input->SpiRead(1, 0x02), 0);
    EXPECT_FALSE(rig.output->SpiWrite(0, 0x15, 1));
    EXPECT_EQ(rig.output->SpiRead(0, 0x02), 0);
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(IoDevices, CalibrationSectionsSitAtTheStartOfTheirPages)
{
    IoRig rig;
    TarvoCalibrationSection& in = rig.input->CalibrationSection();
    EXPECT_EQ(&in.Page(), rig.pages[1].get());
    EXPECT_EQ(in.Channels(), 2);
    EXPECT_EQ(in.Scale(), 0x10000);
    // The section lies as offsets, gains, valid word: 2 + 2 + 1. Channel 1 therefore has its
    // offset in word 1 and its gain in word 3, and the valid word is word 4.
    EXPECT_EQ(in.TotalWords(), 5u); // two offsets, two gains, the valid word
    in.SetOffset(1, 2.5f);
    in.SetGain(1, 1.25f);
    in.SetValid(true);
    const std::uint32_t* page = rig.pages[1]->ConstData();
    float offset = 0, gain = 0;
    // Copies the bytes because the page stores the float's bit pattern in an integer word.
    std::memcpy(&offset, &page[1], 4);
    std::memcpy(&gain, &page[3], 4);
    EXPECT_EQ(offset, 2.5f);
    EXPECT_EQ(gain, 1.25f);
    EXPECT_EQ(page[4], 1u);
    // The word just past the section must stay untouched.
    EXPECT_EQ(page[5], 0u);

    // Applied through the ADC calibration: 1.25 in 16.16 is the chip's largest gain code.
    in.Apply();
    EXPECT_EQ(rig.Word(W7(L::AdcGain + 1)), std::uint32_t(Tarvo_SorvaAdcCalOverride::MaxGainCode));
    // No gain was set for channel 0, and it comes out as the unity code.
    EXPECT_EQ(rig.Word(W7(L::AdcGain)), std::uint32_t(Tarvo_SorvaAdcCalOverride::UnityGainCode));

    TarvoCalibrationSection& out = rig.output->CalibrationSection();
    EXPECT_EQ(&out.Page(), rig.pages[2].get());
    EXPECT_EQ(out.Channels(), 0);
    // With no channels the offsets and gains take no space, so the valid word moves to word 0.
    EXPECT_EQ(out.TotalWords(), 1u); // the valid word only
    out.SetValid(true);
    EXPECT_EQ(rig.pages[2]->ConstData()[0], 1u);
}

TEST(IoDevices, OutputRateWithoutTheGenericClockIsZeroAndWritesNothing)
{
    IoRig rig;
    // Must exist before the call under test, or the message it looks for is not captured.
    TestSupport::TraceCapture capture;
    rig.Set(W7(L::DacRateIncrement), 0x12345678);
    rig.Record();
    rig.output->SetSampleRate(1e6);
    EXPECT_TRUE(rig.Writes().empty());
    // The preset increment is not turned into a rate; without a clock the answer is plain zero.
    EXPECT_EQ(rig.output->SampleRate(), 0.0);
    EXPECT_FALSE(rig.output->LatencyCalibrationEnabled());
    bool logged = false;
    for (const auto& line : capture.Bodies())
        logged = logged || line.find("not set: the board has no DAC clock") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(IoDevices, OutputRateIsAnIncrementOfTheDacClockPerEnabledChannel)
{
    struct Case
    {
        std::uint32_t enable;
        double rate;
        std::uint32_t increment;
    };
    // 2^32 * rate / clock / channels, truncated; no channel counts as one.
    for (const Case c : {Case{0x00000000, 1e6, 4294967}, Case{0x00010000, 1e6, 4294967},
                         Case{0x00000001, 1e6, 4294967}, Case{0x00000003, 1e6, 2147483},
                         Case{0x0000000F, 250e6, 268435456}}) {
        IoRig rig({.dacClock = 1e9, .clockEnabled = true});
        // Ends the test at once if the clock was not set up, as the rate checks below depend on
        // it.
        ASSERT_NE(rig.clock.Pll(), nullptr);
        rig.Set(W7(L::DacEnable), c.enable);
        rig.output->SetSampleRate(c.rate);
        EXPECT_EQ(rig.Word(W7(L::DacRateIncrement)), c.increment) << c.enable;
        // One increment step is 1e9 / 2^32, about 0.23 Hz. Truncation loses less than a step, but
        // reading back multiplies it by the channel count, at most 4 here, hence the tolerance of
        // four steps.
        EXPECT_NEAR(rig.output->SampleRate(), c.rate, 1e9 / 4294967296.0 * 4) << c.enable;
    }
}

TEST(IoDevices, LatencyCalibrationEnabledIsTheCalibratorsFlag)
{
    for (const bool on : {false, true}) {
        // A new one is needed for each pass, because the rig's latency calibration takes ownership
        // of it.
        auto* calibrator = new Calibrator; // owned by the latency calibration
        calibrator->enabled = on;
        IoRig rig({.calibrator = calibrator});
        // The rig leaves the latency sub-device switched off, and the flag is reported all the
        // same.
        EXPECT_EQ(rig.output->LatencyCalibrationEnabled(), on);
    }
}
