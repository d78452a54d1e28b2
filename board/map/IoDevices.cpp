/*
 * Routes one converter direction's calls to the sub-devices of its board, and derives the output
 * side's sample rate from the generic clock. The direction fixed at construction picks the ADC or
 * DAC common, SPI and PRI parts, while triggers, test signal and external sync go to the front
 * end's common part with the direction passed along where it matters. Trigger configuration works
 * back through its owner, so it keeps no settings of its own. For the output rate, the enabled
 * channels are counted and the DAC clock looked up at the moment of the call, so channels are
 * enabled before the rate is set.
 */
#include "board/map/IoDevices.h"

#include "board/frontend/Converters.h"
#include "board/frontend/FrontEnd.h"
#include "board/frontend/GenericClock.h"
#include "board/frontend/PulseRepetition.h"
#include "board/stream/PatternMode.h"
#include "clocks/TimebaseDevice.h"

#include <string>

namespace Corvane {

// Both directions.

TarvoConverterDevice::TarvoConverterDevice(ITarvoIoDeviceMap& map, int direction)
    : m_map(&map), m_direction(direction)
{
}

TarvoAFE_ConverterCommon& TarvoConverterDevice::Converter() const
{
    // Any value but Input selects the DAC side here, which is why the two derived constructors
    // pass only Input or Output.
    if (m_direction == TarvoAFE_Common::Input)
        return m_map->AdcCommon();
    return m_map->DacCommon();
}

TarvoAFE_ConverterSpi& TarvoConverterDevice::Spi() const
{
    if (m_direction == TarvoAFE_Common::Input)
        return m_map->AdcSpi();
    return m_map->DacSpi();
}

void TarvoConverterDevice::DisableAllChannels()
{
    Converter().DisableChannels();
    Converter().ClearUpperChannelFlags();
}

// Enable and upper flag are kept in step on this path. A caller who needs them to differ calls
// SetChannelFlag afterwards, since the next EnableChannel overwrites the flag.
void TarvoConverterDevice::EnableChannel(std::uint32_t channel, bool on)
{
    Converter().SetChannelEnabled(channel, on);
    SetChannelFlag(channel, on);
}

bool TarvoConverterDevice::ChannelEnabled(std::uint32_t channel)
{
    return Converter().ChannelEnabled(channel);
}

void TarvoConverterDevice::SetChannelFlag(std::uint32_t channel, bool on)
{
    Converter().SetUpperChannelFlag(channel, on);
}

bool TarvoConverterDevice::ChannelFlag(std::uint32_t channel)
{
    return Converter().UpperChannelFlag(channel);
}

IPulseRepetitionIntervalIntf& TarvoConverterDevice::Pri()
{
    if (m_direction == TarvoAFE_Common::Input)
        return m_map->InputPri();
    return m_map->OutputPri();
}

void TarvoConverterDevice::SoftwareTrigger(bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(m_direction, on);
}

// Ignores the object's own direction, so the input device can trigger the output side or both at
// once.
void TarvoConverterDevice::SoftwareTriggerFor(int direction, bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(direction, on);
}

void TarvoConverterDevice::SetTestMode(bool enable, std::uint32_t mode)
{
    m_map->AfeCommon().SetTestControl(m_direction, enable, mode);
}

void TarvoConverterDevice::SetDecimation(std::uint32_t value)
{
    Converter().SetDecimation(value);
}

std::uint32_t TarvoConverterDevice::Decimation()
{
    return Converter().Decimation();
}

bool TarvoConverterDevice::SpiWrite(std::uint32_t device, std::uint32_t address, std::uint16_t data)
{
    return Spi().Write(device, address, data);
}

std::uint16_t TarvoConverterDevice::SpiRead(std::uint32_t device, std::uint32_t address)
{
    return Spi().Read(device, address);
}

std::uint32_t TarvoConverterDevice::EnabledChannelCount()
{
    return Converter().EnabledChannelCount();
}

void TarvoConverterDevice::TriggerCfgImpl::SetFramed(bool on)
{
    m_owner->Converter().SetFramed(on);
}

bool TarvoConverterDevice::TriggerCfgImpl::Framed()
{
    return m_owner->Converter().Framed();
}

void TarvoConverterDevice::TriggerCfgImpl::SetEdgeTrigger(bool on)
{
    m_owner->Converter().SetEdgeTrigger(on);
}

bool TarvoConverterDevice::TriggerCfgImpl::EdgeTrigger()
{
    return m_owner->Converter().EdgeTrigger();
}

void TarvoConverterDevice::TriggerCfgImpl::SetTriggerEnabled(bool on)
{
    m_owner->Converter().SetTriggerEnabled(on);
}

bool TarvoConverterDevice::TriggerCfgImpl::TriggerEnabled()
{
    return m_owner->Converter().TriggerEnabled();
}

void TarvoConverterDevice::TriggerCfgImpl::SetFrameSize(std::uint32_t samples)
{
    m_owner->Converter().SetFrameSize(samples);
}

std::uint32_t TarvoConverterDevice::TriggerCfgImpl::FrameSize()
{
    return m_owner->Converter().FrameSize();
}

// Goes to the front end's common part instead of the converter, so a value set through the input
// device's configuration is also what the output device's reads back.
void TarvoConverterDevice::TriggerCfgImpl::SetExternalSync(int value)
{
    m_owner->Map().AfeCommon().SetExtSyncSelect(value);
}

int TarvoConverterDevice::TriggerCfgImpl::ExternalSync()
{
    return m_owner->Map().AfeCommon().ExtSyncSelect();
}

// Input device.

TarvoInputDevice::TarvoInputDevice(ITarvoIoDeviceMap& map)
    : TarvoConverterDevice(map, TarvoAFE_Common::Input)
{
}

// Output device.

TarvoOutputDevice::TarvoOutputDevice(ITarvoIoDeviceMap& map)
    : TarvoConverterDevice(map, TarvoAFE_Common::Output)
{
}

// Leaves `clock` untouched when it returns false, so callers must test the result before using the
// value.
bool TarvoOutputDevice::DacClock(double& clock)
{
    // The generic clock has its devices only when the board enabled it.
    TarvoAFE_Clock& generic = Map().GenericClock();
    // This test comes before ClockIo() is asked for a timebase, because without a PLL there are no
    // clock devices to ask.
    if (generic.Pll() == nullptr)
        return false;
    ITimebaseRate* timebase = generic.ClockIo().DacTimebase();
    if (timebase == nullptr)
        return false;
    clock = timebase->Rate();
    return true;
}

// Works from the channels enabled now. EnableChannel does not call this again, so a later change
// of channels needs a new call to bring the increment up to date.
void TarvoOutputDevice::SetSampleRate(double rate)
{
    std::uint32_t n = EnabledChannelCount();
    const std::uint32_t d = RateDivisor();
    // The zero test on the divisor also guards the integer division. With 4 channels enabled and a
    // divisor of 2, n becomes 2; with no channel enabled it becomes 1.
    n = (n != 0 && d != 0) ? n / d : 1;
    double clock = 0.0;
    if (!DacClock(clock)) {
        Map().DacCommon().Log().Log("DAC sample rate " + std::to_string(rate) +
                                    " not set: the board has no DAC clock");
        return;
    }
    Map().DacCommon().SetRateIncrement(clock, rate, int(n));
}

double TarvoOutputDevice::SampleRate()
{
    const std::uint32_t n = EnabledChannelCount();
    double clock = 0.0;
    if (!DacClock(clock))
        return 0.0;
    // One channel is assumed when none is enabled, so the conversion is never given a count of
    // zero.
    return Map().DacCommon().RateFromIncrement(clock, n != 0 ? int(n) : 1);
}

IPatternModeSystem& TarvoOutputDevice::PatternMode()
{
    return Map().PatternMode();
}

bool TarvoOutputDevice::LatencyCalibrationEnabled()
{
    const IDacLatencyCalibrator* calibrator = Map().DacLatencyCalibration().Calibrator();
    // The null test must stay first, as a board without a calibrator supplies no object to read
    // `enabled` from.
    return calibrator != nullptr && calibrator->enabled;
}

} // namespace Corvane
