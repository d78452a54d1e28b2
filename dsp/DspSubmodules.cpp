/*
 * Turns frequencies, phases, gains, codes and tables into register writes for the common, DDC, DUC
 * and spectral parts of the DSP. Channel methods select the core first and then write a whole word
 * or a bit field, because register objects exist once per submodule and not once per channel.
 * Write-through registers reach the board with the write itself; cached ones change their shadow
 * and need a Commit, so that several fields go out in one bus write. Table loads depend on their
 * write order. LumoDspModuleSet builds the modules and their submodules together.
 */
#include "dsp/DspSubmodules.h"

#include "support/OsHelpers.h"

#include <cmath>
#include <limits>

namespace Corvane {

using L = DspLayout;
using C = DspLayout::Common;
using D = DspLayout::Ddc;
using S = DspLayout::Spectral;

namespace {

// One full turn, or a frequency equal to the rate, scales to 2^32 and therefore wraps to word 0.
constexpr double TwoTo32 = 4294967296.0;

// The low 32 bits of `value` truncated toward zero to a 64-bit integer; 0 where no 64-bit
// integer holds it.
std::uint32_t Low32(double value)
{
    // 2^63 is about 9.223e18, so the bound lies just inside the int64 range; converting a double
    // beyond that range is undefined in C++.
    constexpr double limit = 9.2e18;
    // The negated comparison also catches NaN, which compares false with everything. A zero rate
    // gives infinity or NaN and so ends as word 0.
    if (!(std::fabs(value) < limit))
        return 0;
    // The signed 64-bit step lets negative values wrap: -1073741824.0 becomes 0xC0000000. Casting
    // such a double straight to uint32 would be undefined.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

} // namespace

std::uint32_t FrequencyWord(double ratio)
{
    // The added half makes truncation round to nearest for ratios of zero or more: 0.28 gives
    // 1202590842.88 and then word 1202590843. For -0.25 the sum is -1073741823.5, which is kept as
    // 0xC0000001.
    return Low32(ratio * TwoTo32 + 0.5);
}

// ---- DSP common module ----

DspPowerMeterSM::DspPowerMeterSM(DspCommon_Module& module)
    : LumoDsp_1D_Submodule(module, C::PowerMeter),
      m_accumulate(module.Window(), C::AccumulatePoints),
      m_accumulateField(m_accumulate, C::AccumulateField),
      m_source(module.Window(), C::PowerSource), m_sourceField(m_source, C::SourceField),
      m_data(module.Window(), C::PowerData), m_ready(module.Window(), C::PowerReady)
{
}

// The argument is the raw field code; nothing here converts it or checks its range.
void DspPowerMeterSM::SetAccumulatePoints(unsigned core, unsigned code)
{
    SelectCore(core);
    m_accumulateField.Write(code);
}

// A caller that reads with PowerDb afterwards has to let SettleMs pass itself; ReadPowerDb
// includes the wait.
void DspPowerMeterSM::SetSource(unsigned core, unsigned source)
{
    SelectCore(core);
    m_sourceField.Write(source);
}

// Holds the calling thread for SettleMs, which is why PowerDb exists beside it.
double DspPowerMeterSM::ReadPowerDb(unsigned core)
{
    SelectCore(core);
    // The wait stands between selection and read; placed before SelectCore it would no longer
    // cover the change of core.
    SleepMs(SettleMs);
    return ToDb(m_data.Read());
}

double DspPowerMeterSM::PowerDb(unsigned core)
{
    SelectCore(core);
    return ToDb(m_data.Read());
}

// The word is a linear power, hence the factor 10 and not 20: 1000000 gives 60 - 92.3296 =
// -32.3296 dB.
double DspPowerMeterSM::ToDb(std::uint32_t v)
{
    // Handled apart from the formula, so log10 is not called at its pole. Callers must be ready
    // for a result that is not finite.
    if (v == 0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(static_cast<double>(v)) - C::PowerOffsetDb;
}

DspOverflowSM::DspOverflowSM(DspCommon_Module& module)
    : LumoDsp_1D_Submodule(module, C::Overflow), m_data(module.Window(), C::OverflowData),
      m_flags(m_data, C::OverflowFlags)
{
}

// The field sits on a plain register without a shadow, so the flags come from the board. Nothing
// is written back here to clear them.
unsigned DspOverflowSM::ReadFlags(unsigned core)
{
    SelectCore(core);
    return m_flags.Read();
}

DspToneGeneratorSM::DspToneGeneratorSM(DspCommon_Module& module)
    : LumoDsp_1D_Submodule(module, C::ToneGenerator),
      m_frequency1(module.Window(), C::ToneFrequency1), m_phase1(module.Window(), C::TonePhase1),
      m_gain1(module.Window(), C::ToneGain1), m_frequency2(module.Window(), C::ToneFrequency2),
      m_phase2(module.Window(), C::TonePhase2), m_gain2(module.Window(), C::ToneGain2)
{
}

// Frequency and rate must share a unit, since their ratio alone counts. The result is truncated,
// without the half that FrequencyWord adds: 10 at a rate of 100 gives 429496729.6 and word
// 429496729.
void DspToneGeneratorSM::SetFrequency1(unsigned core, double frequency, double rate)
{
    SelectCore(core);
    m_frequency1.Write(Low32(frequency * TwoTo32 / rate));
}

// Whole turns drop out in the low 32 bits: 90 and 450 degrees both give 0x40000000, and -90 gives
// 0xC0000000.
void DspToneGeneratorSM::SetPhase1(unsigned core, double degrees)
{
    SelectCore(core);
    m_phase1.Write(Low32(degrees * TwoTo32 / 360.0));
}

// Scales 1.0 to 32767 and truncates toward zero, so 0.5 gives 16383 and -1.0 gives 0xFFFF8001.
// There is no clamping: 2.0 gives 65534.
void DspToneGeneratorSM::SetGain1(unsigned core, double gain)
{
    SelectCore(core);
    m_gain1.Write(Low32(gain * 32767.0));
}

void DspToneGeneratorSM::SetFrequency2(unsigned core, double, double)
{
    SelectCore(core);
}

void DspToneGeneratorSM::SetPhase2(unsigned core, double)
{
    SelectCore(core);
}

void DspToneGeneratorSM::SetGain2(unsigned core, double)
{
    SelectCore(core);
}

// ---- DDC module ----

DdcPeripheralSM::DdcPeripheralSM(Ddc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Peripheral), m_module(&module),
      m_bypass(module.Window(), D::Bypass), m_source(module.Window(), D::Source),
      m_sourceField(m_source, D::SourceField), m_inversion(module.Window(), D::SpectrumInversion),
      m_filter1(module.Window(), D::FilterSelection1), m_filter1Field(m_filter1, D::FilterField),
      m_filter2(module.Window(), D::FilterSelection2), m_filter2Field(m_filter2, D::FilterField)
{
}

// The bypass register is write-through, so no Commit follows the bit change.
void DdcPeripheralSM::SetBypass(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_bypass.SetBit(D::BypassBit, on);
}

void DdcPeripheralSM::SetSource(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_sourceField.Write(code);
}

void DdcPeripheralSM::SetSpectrumInversion(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_inversion.SetBit(D::InvertBit, on);
}

// Both filter selections use the same field position, but in two different words, so setting one
// leaves the other alone.
void DdcPeripheralSM::SetFilterSelection1(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_filter1Field.Write(code);
}

void DdcPeripheralSM::SetFilterSelection2(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_filter2Field.Write(code);
}

// The value goes through the module object and not through a register of this submodule, with the
// channel selected first as in the other setters.
void DdcPeripheralSM::SetDecimation(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_module->SetDecimation(value);
}

// The count field and the enable bit are two views of one cached register, m_scheduleCount. A
// change to either reaches the board with that register's Commit.
DdcTuner::DdcTuner(Ddc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Tuner), m_frequency(module.Window(), D::TunerFrequency),
      m_phase(module.Window(), D::TunerPhase), m_scheduleCount(module.Window(), D::ScheduleCount),
      m_scheduleCountField(m_scheduleCount, D::ScheduleCountField),
      m_scheduleEnable(m_scheduleCount, D::ScheduleEnableBit),
      m_programEnable(module.Window(), D::ScheduleProgramEnable),
      m_scheduleAddress(module.Window(), D::ScheduleAddress),
      m_scheduleData(module.Window(), D::ScheduleData),
      m_scheduleDataOut(module.Window(), D::ScheduleDataOut)
{
}

// Rounds to the nearest step through FrequencyWord: 70 at a rate of 250 is the ratio 0.28 and word
// 1202590843. A negative frequency wraps into the upper half of the word range.
void DdcTuner::SetFrequency(unsigned channel, double frequency, double rate)
{
    SelectCore(channel, 0);
    m_frequency.Write(FrequencyWord(frequency / rate));
}

// Writes the same tuner word as SetFrequency but with core 1 selected: a frequency of 5 gives 5 /
// 20 = 0.25 and word 0x40000000, whatever rate is passed.
void DdcTuner::SetSecondCoreFrequency(unsigned channel, double frequency, double)
{
    constexpr double reference = 20.0;
    SelectCore(channel, 1);
    m_frequency.Write(FrequencyWord(frequency / reference));
}

// 45 degrees is an eighth of a turn and gives 0x20000000; 360 degrees wraps to 0.
void DdcTuner::SetPhaseOffset(unsigned channel, double degrees)
{
    SelectCore(channel, 0);
    m_phase.Write(FrequencyWord(degrees / 360.0));
}

// The Commit sends the whole shadow, so the count last put into it goes out again together with
// the enable bit.
void DdcTuner::SetScheduleEnable(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_scheduleEnable.Assign(on);
    m_scheduleCount.Commit();
}

// Loads a frequency table and leaves the schedule enabled. An empty list still commits a count of
// 0 with the enable bit set and writes no table entry.
void DdcTuner::ProgramSchedule(unsigned channel, const std::vector<double>& frequencies,
                               double rate)
{
    SelectCore(channel, 0);
    // Opens table programming; the write of 0 after the loop closes it. An early return added in
    // between would have to close it too.
    m_programEnable.Write(1);
    m_scheduleCountField.Write(static_cast<std::uint32_t>(frequencies.size()));
    m_scheduleEnable.Assign(true);
    // Count and enable share a word, so this one Commit sends both.
    m_scheduleCount.Commit();
    // The address goes out before its data word, because the data register has no index of its
    // own; swapping the two would shift the table by one entry.
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        m_scheduleAddress.Write(static_cast<std::uint32_t>(i));
        m_scheduleData.Write(FrequencyWord(frequencies[i] / rate));
    }
    // Ends programming only; the schedule enable bit committed above stays set.
    m_programEnable.Write(0);
}

std::uint32_t DdcTuner::ScheduleDataOut(unsigned channel)
{
    SelectCore(channel, 0);
    return m_scheduleDataOut.Read();
}

// All words go to the same port, so their order alone tells them apart: count, second word, then
// the coefficients. An empty vector still sends the count 0 and the second word. The caller must
// have selected the core.
template <class Port, class BStart>
void CoefficientBlock<Port, BStart>::Load(std::uint32_t second,
                                          const std::vector<std::int32_t>& coefficients)
{
    m_portField.Write(static_cast<std::uint32_t>(coefficients.size()));
    // The low-pass stages pass 0 here, while the polyphase filter passes its bank number.
    m_portField.Write(second);
    // The cast keeps the two's complement bits: -1 becomes 0xFFFFFFFF, whose low 18 bits are
    // 0x3FFFF. Coefficients from -131072 to 131071 fit the 18-bit field.
    for (std::int32_t c : coefficients)
        m_portField.Write(static_cast<std::uint32_t>(c));
}

// Shift and direction change the shadow first and reach the board in the single Commit, so it does
// not see a new shift with an old direction. Core selection is left to the caller.
template <class Port, class BStart>
void CoefficientBlock<Port, BStart>::SetStart(unsigned shift, bool direction)
{
    m_shift.Write(shift);
    m_direction.Assign(direction);
    m_bstart.Commit();
}

// The order of m_stages fixes the stage numbers that LowPassFilterSM passes to Stage: 0 CFIR, 1
// PFIR, 2 FIR1, 3 FIR2.
template <class Shadow, class Cached>
LowPassStages<Shadow, Cached>::LowPassStages(IAddressingSpace& window)
    : cicRate(window, D::CicRate), cicRateField(cicRate, D::CicRateField),
      cicLsb(window, D::CicLsb), cicShift(cicLsb, D::ShiftField),
      cicDirection(cicLsb, D::ShiftDirectionBit), m_cfir(window, D::CfirCoeffs, D::CfirBStart),
      m_pfir(window, D::PfirCoeffs, D::PfirBStart), m_fir1(window, D::Fir1Coeffs, D::Fir1BStart),
      m_fir2(window, D::Fir2Coeffs, D::Fir2BStart), m_stages{&m_cfir, &m_pfir, &m_fir1, &m_fir2}
{
}

// The two families the filter submodules are built for.
template class CoefficientBlock<DdcShadowRegister, DdcCachedShadowRegister>;
// The member bodies live in this source file and not in the header, so using the templates with a
// further register family needs its own instantiation here, or the program will not link.
template class CoefficientBlock<DucShadowRegister, DucCachedShadowRegister>;
template class LowPassStages<DdcShadowRegister, DdcCachedShadowRegister>;
template class LowPassStages<DucShadowRegister, DucCachedShadowRegister>;

DdcChannelizer::DdcChannelizer(Ddc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Channelizer), m_scale(module.Window(), D::ChannelizerScale)
{
}

// The value is written as the whole word, with no field or scaling applied.
void DdcChannelizer::SetScaleSchedule(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_scale.Write(value);
}

DdcVitaFramer::DdcVitaFramer(Ddc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Framer), m_enable(module.Window(), D::FramerEnable),
      m_size(module.Window(), D::FramerSize), m_sizeField(m_size, D::PacketSizeField),
      m_streamId(module.Window(), D::FramerStreamId), m_streamLow(m_streamId, D::StreamIdLow),
      m_streamHigh(m_streamId, D::StreamIdHigh), m_frameMode(module.Window(), D::FrameMode),
      m_modeBit(m_frameMode, D::FrameModeBit), m_secondBit(m_frameMode, D::FrameSecondBit),
      m_schedulerBit(m_frameMode, D::FrameSchedulerBit), m_frameSize(module.Window(), D::FrameSize),
      m_frameCount(module.Window(), D::FrameCount), m_frameDelay(module.Window(), D::FrameDelay),
      m_reEnable(module.Window(), D::FrameReEnable)
{
}

void DdcVitaFramer::SetEnable(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    // The DUC and spectral framers use this same bit constant, so changing it affects all three.
    m_enable.SetBit(D::FramerOnBit, on);
}

void DdcVitaFramer::SetPacketSize(unsigned channel, unsigned size)
{
    SelectCore(channel, 0);
    m_sizeField.Write(size);
}

// The size register is a plain one, so this asks the board and does not answer from a shadow.
unsigned DdcVitaFramer::PacketSize(unsigned channel)
{
    SelectCore(channel, 0);
    return m_sizeField.Read();
}

// The id is split over two fields of a cached register. Both are set before the one Commit, so the
// board goes from the old id to the new one in a single write.
void DdcVitaFramer::SetStreamId(unsigned channel, unsigned high, unsigned low)
{
    SelectCore(channel, 0);
    m_streamLow.Write(low);
    m_streamHigh.Write(high);
    m_streamId.Commit();
}

// All three bits are replaced on each call, so a caller that wants to change one must pass the
// current state of the other two. They go out in one Commit.
void DdcVitaFramer::SetFrameMode(unsigned channel, bool mode, bool second, bool scheduler)
{
    SelectCore(channel, 0);
    m_modeBit.Assign(mode);
    m_secondBit.Assign(second);
    m_schedulerBit.Assign(scheduler);
    m_frameMode.Commit();
}

void DdcVitaFramer::SetFrameSize(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_frameSize.Write(value);
}

std::uint32_t DdcVitaFramer::FrameCount(unsigned channel)
{
    SelectCore(channel, 0);
    return m_frameCount.Read();
}

// The delay is a raw register value; no unit is converted here.
void DdcVitaFramer::SetFrameDelay(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_frameDelay.Write(value);
}

// Takes the ReEnableField part out of the argument first and writes that as the whole word.
void DdcVitaFramer::SetFrameReEnable(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_reEnable.Write(D::ReEnableField.Get(value));
}

// ---- DUC module ----

DucPeripheralSM::DucPeripheralSM(Duc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Peripheral), m_decimation(module.Window(), L::Decimation),
      m_bypass(module.Window(), D::Bypass), m_source(module.Window(), D::Source),
      m_sourceField(m_source, D::SourceField), m_inversion(module.Window(), D::SpectrumInversion),
      m_filter1(module.Window(), D::FilterSelection1), m_filter1Field(m_filter1, D::FilterField),
      m_filter2(module.Window(), D::FilterSelection2), m_filter2Field(m_filter2, D::FilterField),
      m_inputStream(module.Window(), D::InputStreamId),
      m_inputStreamField(m_inputStream, D::InputStreamIdField)
{
}

// The DUC peripheral uses the word and bit numbers of the DDC layout, through its own module's
// window.
void DucPeripheralSM::SetBypass(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_bypass.SetBit(D::BypassBit, on);
}

void DucPeripheralSM::SetSource(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_sourceField.Write(code);
}

void DucPeripheralSM::SetSpectrumInversion(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_inversion.SetBit(0, on);
}

void DucPeripheralSM::SetFilterSelection1(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_filter1Field.Write(code);
}

void DucPeripheralSM::SetFilterSelection2(unsigned channel, unsigned code)
{
    SelectCore(channel, 0);
    m_filter2Field.Write(code);
}

void DucPeripheralSM::SetInputStreamId(unsigned channel, unsigned id)
{
    SelectCore(channel, 0);
    m_inputStreamField.Write(id);
}

// A negative value is passed on as its two's complement bits: -1 is written as 0xFFFFFFFF.
void DucPeripheralSM::SetDecimation(unsigned channel, int value)
{
    SelectCore(channel, 0);
    m_decimation.Write(static_cast<std::uint32_t>(value));
}

DucTuner::DucTuner(Duc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Tuner), m_frequency(module.Window(), D::TunerFrequency),
      m_phase(module.Window(), D::TunerPhase)
{
}

// Truncates where DdcTuner::SetFrequency rounds, so the two can differ by one step: 10 at a rate
// of 100 gives 429496729 here and 429496730 there.
void DucTuner::SetFrequency(unsigned channel, double frequency, double rate)
{
    SelectCore(channel, 0);
    m_frequency.Write(Low32(frequency * TwoTo32 / rate));
}

// 180 degrees gives 0x80000000. Negative angles wrap, so -180 gives the same word.
void DucTuner::SetPhaseOffset(unsigned channel, double degrees)
{
    SelectCore(channel, 0);
    m_phase.Write(Low32(degrees * TwoTo32 / 360.0));
}

// Register words and fields are taken from the DDC layout, so an edit to those constants moves
// this framer's registers as well.
DucVitaFramer::DucVitaFramer(Duc_Module& module)
    : LumoDsp_2D_Submodule(module, D::Framer), m_enable(module.Window(), D::FramerEnable),
      m_size(module.Window(), D::FramerSize), m_sizeField(m_size, D::PacketSizeField),
      m_streamId(module.Window(), D::FramerStreamId), m_streamLow(m_streamId, D::StreamIdLow),
      m_streamHigh(m_streamId, D::StreamIdHigh)
{
}

void DucVitaFramer::SetEnable(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_enable.SetBit(D::FramerOnBit, on);
}

void DucVitaFramer::SetPacketSize(unsigned channel, unsigned size)
{
    SelectCore(channel, 0);
    m_sizeField.Write(size);
}

// Both fields must be set before the Commit; neither reaches the board on its own, because the
// register is cached.
void DucVitaFramer::SetStreamId(unsigned channel, unsigned high, unsigned low)
{
    SelectCore(channel, 0);
    m_streamLow.Write(low);
    m_streamHigh.Write(high);
    m_streamId.Commit();
}

// ---- Spectral module ----

SpectralPeripheral::SpectralPeripheral(SpectralModule& module)
    : LumoDsp_2D_Submodule(module, S::Peripheral), m_bypass(module.Window(), S::Bypass),
      m_source(module.Window(), S::Source), m_bypassWindowing(module.Window(), S::BypassWindowing),
      m_outputMode(module.Window(), S::OutputMode)
{
}

void SpectralPeripheral::SetBypass(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_bypass.SetBit(0, on);
}

// The argument is a position in m_codes and not the code itself. With the codes {4, 7}, number 1
// writes 7, while -1 or 2 selects the core and writes nothing.
void SpectralPeripheral::SetSource(unsigned channel, int number)
{
    SelectCore(channel, 0);
    // The sign test comes first, since a negative int cast to size_t would become a huge index.
    // Writing through the plain view leaves the shadow of m_source as it was.
    if (number >= 0 && static_cast<std::size_t>(number) < m_codes.size())
        m_source.plain.Write(static_cast<std::uint32_t>(m_codes[std::size_t(number)]));
}

void SpectralPeripheral::SetBypassWindowing(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_bypassWindowing.SetBit(0, on);
}

// Mode 1 sets the bit; any other number, 2 included, clears it.
void SpectralPeripheral::SetOutputMode(unsigned channel, int mode)
{
    SelectCore(channel, 0);
    m_outputMode.SetBit(0, mode == 1);
}

// Replaces the list without touching the board: a source already written stays until the next
// SetSource. Before the first call the list is empty and SetSource writes nothing.
void SpectralPeripheral::SetSourceCodes(const std::vector<std::int32_t>& codes)
{
    m_codes = codes;
}

SpectralMultiBuffer::SpectralMultiBuffer(SpectralModule& module)
    : LumoDsp_2D_Submodule(module, S::MultiBuffer), m_windowSize(module.Window(), S::WindowSize),
      m_delay(module.Window(), S::Delay)
{
}

void SpectralMultiBuffer::SetWindowSize(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_windowSize.Write(value);
}

void SpectralMultiBuffer::SetDelay(unsigned channel, std::uint32_t value)
{
    SelectCore(channel, 0);
    m_delay.Write(value);
    // The commit comes two frame periods later, at most one second; the caller (the GUI thread)
    // goes on meanwhile. With no frame rate there is nothing to wait for.
    if (m_fps > 0) {
        // Clamping before the cast keeps the int conversion in range even for a tiny rate. At 25
        // frames per second the wait is 80 ms, at 30 it is 66 ms after truncation, and at 1 it is
        // cut from 2000 to 1000 ms.
        constexpr float MaxWaitMs = 1000.0f;
        const float ms = (2.0f / m_fps) * 1000.0f;
        Parent().HoldCommits(static_cast<int>(ms < MaxWaitMs ? ms : MaxWaitMs));
    }
    // The hold is requested before this pulse so that the pulse falls under it; in the opposite
    // order the commit would not be delayed.
    PulseCommandTrigger();
}

SpectralWindowing::SpectralWindowing(SpectralModule& module)
    : LumoDsp_2D_Submodule(module, S::Windowing), m_address(module.Window(), S::CoeffAddress),
      m_addressField(m_address, S::CoeffAddressField), m_data(module.Window(), S::CoeffData),
      m_dataField(m_data, S::CoeffDataField), m_enable(module.Window(), S::CoeffProgramEnable),
      m_enableField(m_enable, S::ProgramEnableField)
{
}

// For loading by hand, follow the sequence of LoadCoefficients: enable with 1, send address and
// data pairs, then write 0.
void SpectralWindowing::SetProgramEnable(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_enableField.Write(value);
}

void SpectralWindowing::SetCoeffAddress(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_addressField.Write(value);
}

void SpectralWindowing::SetCoeffData(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_dataField.Write(value);
}

// Coefficient i goes to address i, starting at 0. An empty vector just switches programming on and
// off again.
void SpectralWindowing::LoadCoefficients(unsigned channel,
                                         const std::vector<std::int32_t>& coefficients)
{
    SelectCore(channel, 0);
    m_enableField.Write(1);
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        // The address must precede its data word, which carries no position itself.
        m_addressField.Write(static_cast<std::uint32_t>(i));
        m_dataField.Write(static_cast<std::uint32_t>(coefficients[i]));
    }
    m_enableField.Write(0);
}

SpectralFft::SpectralFft(SpectralModule& module) : LumoDsp_2D_Submodule(module, S::Fft) {}

SpectralPostProc::SpectralPostProc(SpectralModule& module)
    : LumoDsp_2D_Submodule(module, S::PostProc), m_triggerMode(module.Window(), S::TriggerMode),
      m_triggerModeField(m_triggerMode, S::TriggerModeField),
      m_singleTrigger(module.Window(), S::SingleTrigger), m_singleTriggerBit(m_singleTrigger, 0),
      m_decimation(module.Window(), S::FrameDecimation),
      m_decimationField(m_decimation, S::FrameDecimationField),
      m_programEnable(module.Window(), S::ThresholdProgramEnable),
      m_programEnableField(m_programEnable, S::ProgramEnableField),
      m_address(module.Window(), S::ThresholdAddress),
      m_addressField(m_address, S::ThresholdAddressField),
      m_data(module.Window(), S::ThresholdData), m_dataField(m_data, S::ThresholdDataField),
      m_readback(module.Window(), S::ThresholdReadback), m_fasd(module.Window(), S::FasdCoeff),
      m_fasdField(m_fasd, S::FasdField)
{
}

void SpectralPostProc::SetTriggerMode(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_triggerModeField.Write(value);
}

// Any nonzero value sets the bit. It is not cleared again here, so a caller has to pass 0 for
// that.
void SpectralPostProc::SetSingleTrigger(unsigned channel, int value)
{
    SelectCore(channel, 0);
    m_singleTriggerBit.Assign(value != 0);
}

void SpectralPostProc::SetFrameDecimation(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_decimationField.Write(value);
}

void SpectralPostProc::SetTLSProgEnable(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_programEnableField.Write(value);
}

// The address register is cached, unlike the data register, so without the Commit the address
// would stay in the shadow.
void SpectralPostProc::SetTLSAddress(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_addressField.Write(value);
    m_address.Commit();
}

void SpectralPostProc::SetTLSData(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_dataField.Write(value);
}

// Threshold i goes to address i. The program-enable word is not touched here, in contrast to
// SpectralWindowing::LoadCoefficients; SetTLSProgEnable is the method that writes it.
void SpectralPostProc::LoadThresholds(unsigned channel, const std::vector<std::int32_t>& thresholds)
{
    SelectCore(channel, 0);
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
        m_addressField.Write(static_cast<std::uint32_t>(i));
        // The data write below goes straight to the board, so the address has to be there first.
        m_address.Commit();
        m_dataField.Write(static_cast<std::uint32_t>(thresholds[i]));
    }
}

void SpectralPostProc::SetFasdCoeff(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_fasdField.Write(value);
}

// The words come from the spectral layout, but the field positions are those of the DDC layout,
// which ties this framer to changes there.
SpectralVitaFramer::SpectralVitaFramer(SpectralModule& module)
    : LumoDsp_2D_Submodule(module, S::Framer), m_enable(module.Window(), S::FramerEnable),
      m_size(module.Window(), S::FramerSize), m_sizeField(m_size, D::PacketSizeField),
      m_streamId(module.Window(), S::FramerStreamId), m_streamLow(m_streamId, D::StreamIdLow),
      m_streamHigh(m_streamId, D::StreamIdHigh)
{
}

void SpectralVitaFramer::SetEnable(unsigned channel, bool on)
{
    SelectCore(channel, 0);
    m_enable.SetBit(D::FramerOnBit, on);
}

void SpectralVitaFramer::SetSize(unsigned channel, unsigned value)
{
    SelectCore(channel, 0);
    m_sizeField.Write(value);
}

void SpectralVitaFramer::SetStreamId(unsigned channel, unsigned high, unsigned low)
{
    SelectCore(channel, 0);
    m_streamLow.Write(low);
    m_streamHigh.Write(high);
    m_streamId.Commit();
}

// Each module appears before the submodules that take it by reference. The real order is that of
// the member declarations in the class, so a reordering must be made there.
LumoDspModuleSet::LumoDspModuleSet(LumoDspMemoryExtension& memory)
    : projectInfo(memory), common(memory), powerMeter(common), overflow(common),
      toneGenerator(common), ddc(memory), ddcPeripheral(ddc), ddcTuner(ddc), ddcLowPass(ddc),
      ddcPolyPhase(ddc), ddcFramer(ddc), ddcChannelizer(ddc), spectral(memory),
      spectralPeripheral(spectral), spectralMultiBuffer(spectral), spectralWindowing(spectral),
      spectralFft(spectral), spectralPostProc(spectral), spectralFramer(spectral), duc(memory),
      ducPeripheral(duc), ducTuner(duc), ducFramer(duc), ducLowPass(duc), ducPolyPhase(duc)
{
}

} // namespace Corvane
