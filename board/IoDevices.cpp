/*
 * Adapts the board's register blocks to the input and output device interfaces. Calls are passed
 * to blocks reached through m_map: converter settings go to AdcCommon or DacCommon, while software
 * triggers, test modes and external sync go to AfeCommon, which serves both directions. The
 * trigger configuration objects reach the same blocks through their owner. Enabling a channel also
 * sets its upper channel flag, and the output side turns a sample rate into a rate increment, for
 * which it needs the DAC clock.
 */
#include "board/IoDevices.h"

#include "board/Converters.h"
#include "board/FrontEnd.h"
#include "board/GenericClock.h"
#include "board/PatternMode.h"
#include "board/PulseRepetition.h"
#include "clocks/TimebaseDevice.h"

#include <string>

namespace Corvane {

// Input device.

void TarvoInputDevice::DisableAllChannels()
{
    // Flags are cleared along with the enables, as EnableChannel() sets both; clearing one alone
    // would leave stale flags for disabled channels.
    m_map->AdcCommon().DisableChannels();
    m_map->AdcCommon().ClearUpperChannelFlags();
}

void TarvoInputDevice::EnableChannel(std::uint32_t channel, bool on)
{
    m_map->AdcCommon().SetChannelEnabled(channel, on);
    SetChannelFlag(channel, on);
}

bool TarvoInputDevice::ChannelEnabled(std::uint32_t channel)
{
    return m_map->AdcCommon().ChannelEnabled(channel);
}

// Changes the flag alone; use EnableChannel() to keep it equal to the channel's enable.
void TarvoInputDevice::SetChannelFlag(std::uint32_t channel, bool on)
{
    m_map->AdcCommon().SetUpperChannelFlag(channel, on);
}

bool TarvoInputDevice::ChannelFlag(std::uint32_t channel)
{
    return m_map->AdcCommon().UpperChannelFlag(channel);
}

IPulseRepetitionIntervalIntf& TarvoInputDevice::Pri()
{
    return m_map->InputPri();
}

void TarvoInputDevice::SoftwareTrigger(bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(TarvoAFE_Common::Input, on);
}

// The direction is passed through unchanged, so an input device can also trigger the output side,
// unlike SoftwareTrigger(), which fixes it to Input.
void TarvoInputDevice::SoftwareTriggerFor(int direction, bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(direction, on);
}

// AfeCommon takes test control for both directions; the Input argument is what separates this call
// from the output device's.
void TarvoInputDevice::SetTestMode(bool enable, std::uint32_t mode)
{
    m_map->AfeCommon().SetTestControl(TarvoAFE_Common::Input, enable, mode);
}

void TarvoInputDevice::SetDecimation(std::uint32_t value)
{
    m_map->AdcCommon().SetDecimation(value);
}

std::uint32_t TarvoInputDevice::Decimation()
{
    return m_map->AdcCommon().Decimation();
}

void TarvoInputDevice::SpiWrite(std::uint32_t device, std::uint32_t address, std::uint16_t data)
{
    m_map->AdcSpi().Write(device, address, data);
}

std::uint16_t TarvoInputDevice::SpiRead(std::uint32_t device, std::uint32_t address)
{
    return m_map->AdcSpi().Read(device, address);
}

// Asked of the block on each call; no count is kept here.
std::uint32_t TarvoInputDevice::EnabledChannelCount()
{
    return m_map->AdcCommon().EnabledChannelCount();
}

void TarvoInputDevice::TriggerCfgImpl::SetFramed(bool on)
{
    m_owner->Map().AdcCommon().SetFramed(on);
}

bool TarvoInputDevice::TriggerCfgImpl::Framed()
{
    return m_owner->Map().AdcCommon().Framed();
}

void TarvoInputDevice::TriggerCfgImpl::SetEdgeTrigger(bool on)
{
    m_owner->Map().AdcCommon().SetEdgeTrigger(on);
}

bool TarvoInputDevice::TriggerCfgImpl::EdgeTrigger()
{
    return m_owner->Map().AdcCommon().EdgeTrigger();
}

void TarvoInputDevice::TriggerCfgImpl::SetTriggerEnabled(bool on)
{
    m_owner->Map().AdcCommon().SetTriggerEnabled(on);
}

bool TarvoInputDevice::TriggerCfgImpl::TriggerEnabled()
{
    return m_owner->Map().AdcCommon().TriggerEnabled();
}

void TarvoInputDevice::TriggerCfgImpl::SetFrameSize(std::uint32_t samples)
{
    m_owner->Map().AdcCommon().SetFrameSize(samples);
}

std::uint32_t TarvoInputDevice::TriggerCfgImpl::FrameSize()
{
    return m_owner->Map().AdcCommon().FrameSize();
}

// Goes to AfeCommon without a direction, unlike the frame and edge settings, which go to
// AdcCommon. Devices on the same map share this select, so a change here also shows in the output
// device's ExternalSync().
void TarvoInputDevice::TriggerCfgImpl::SetExternalSync(int value)
{
    m_owner->Map().AfeCommon().SetExtSyncSelect(value);
}

int TarvoInputDevice::TriggerCfgImpl::ExternalSync()
{
    return m_owner->Map().AfeCommon().ExtSyncSelect();
}

// Output device.

void TarvoOutputDevice::DisableAllChannels()
{
    m_map->DacCommon().DisableChannels();
    m_map->DacCommon().ClearUpperChannelFlags();
}

void TarvoOutputDevice::EnableChannel(std::uint32_t channel, bool on)
{
    m_map->DacCommon().SetChannelEnabled(channel, on);
    SetChannelFlag(channel, on);
}

bool TarvoOutputDevice::ChannelEnabled(std::uint32_t channel)
{
    return m_map->DacCommon().ChannelEnabled(channel);
}

void TarvoOutputDevice::SetChannelFlag(std::uint32_t channel, bool on)
{
    m_map->DacCommon().SetUpperChannelFlag(channel, on);
}

bool TarvoOutputDevice::ChannelFlag(std::uint32_t channel)
{
    return m_map->DacCommon().UpperChannelFlag(channel);
}

IPulseRepetitionIntervalIntf& TarvoOutputDevice::Pri()
{
    return m_map->OutputPri();
}

void TarvoOutputDevice::SoftwareTrigger(bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(TarvoAFE_Common::Output, on);
}

void TarvoOutputDevice::SoftwareTriggerFor(int direction, bool on)
{
    m_map->AfeCommon().SetSoftwareTrigger(direction, on);
}

void TarvoOutputDevice::SetTestMode(bool enable, std::uint32_t mode)
{
    m_map->AfeCommon().SetTestControl(TarvoAFE_Common::Output, enable, mode);
}

// Returns false, leaving clock untouched, when there is no DAC clock. Callers must test the result
// before using the value.
bool TarvoOutputDevice::DacClock(double& clock)
{
    // The generic clock has its devices only when the board enabled it.
    TarvoAFE_Clock& generic = m_map->GenericClock();
    // Tested before ClockIo() is used, because that path relies on the clock's devices.
    if (generic.Pll() == nullptr)
        return false;
    ITimebaseRate* timebase = generic.ClockIo().DacTimebase();
    if (timebase == nullptr)
        return false;
    clock = timebase->Rate();
    return true;
}

// The increment depends on the channel count at the time of the call, and EnableChannel() does not
// call this, so choose the channels first and then set the rate.
void TarvoOutputDevice::SetSampleRate(double rate)
{
    std::uint32_t n = EnabledChannelCount();
    const std::uint32_t d = RateDivisor();
    // Integer division: 8 enabled channels with divisor 2 give 4. A zero count or divisor gives 1,
    // which also avoids dividing by zero.
    n = (n != 0 && d != 0) ? n / d : 1;
    double clock = 0.0;
    if (!DacClock(clock)) {
        // Without a clock no increment is written, and the log entry is the only sign of it, since
        // nothing is returned.
        m_map->DacCommon().Log().Log("DAC sample rate " + std::to_string(rate) +
                                     " not set: the board has no DAC clock");
        return;
    }
    m_map->DacCommon().SetRateIncrement(clock, rate, int(n));
}

// A result of 0.0 can mean that there is no DAC clock. With no channel enabled the count is passed
// as 1, the same fallback as in SetSampleRate().
double TarvoOutputDevice::SampleRate()
{
    const std::uint32_t n = EnabledChannelCount();
    double clock = 0.0;
    if (!DacClock(clock))
        return 0.0;
    return m_map->DacCommon().RateFromIncrement(clock, n != 0 ? int(n) : 1);
}

void TarvoOutputDevice::SetDecimation(std::uint32_t value)
{
    m_map->DacCommon().SetDecimation(value);
}

std::uint32_t TarvoOutputDevice::Decimation()
{
    return m_map->DacCommon().Decimation();
}

void TarvoOutputDevice::SpiWrite(std::uint32_t device, std::uint32_t address, std::uint16_t data)
{
    m_map->DacSpi().Write(device, address, data);
}

std::uint16_t TarvoOutputDevice::SpiRead(std::uint32_t device, std::uint32_t address)
{
    return m_map->DacSpi().Read(device, address);
}

std::uint32_t TarvoOutputDevice::EnabledChannelCount()
{
    return m_map->DacCommon().EnabledChannelCount();
}

IPatternModeSystem& TarvoOutputDevice::PatternMode()
{
    return m_map->PatternMode();
}

// A missing calibrator reads as disabled.
bool TarvoOutputDevice::LatencyCalibrationEnabled()
{
    const IDacLatencyCalibrator* calibrator = m_map->DacLatencyCalibration().Calibrator();
    return calibrator != nullptr && calibrator->enabled;
}

void TarvoOutputDevice::TriggerCfgImpl::SetFramed(bool on)
{
    m_owner->Map().DacCommon().SetFramed(on);
}

bool TarvoOutputDevice::TriggerCfgImpl::Framed()
{
    return m_owner->Map().DacCommon().Framed();
}

void TarvoOutputDevice::TriggerCfgImpl::SetEdgeTrigger(bool on)
{
    m_owner->Map().DacCommon().SetEdgeTrigger(on);
}

bool TarvoOutputDevice::TriggerCfgImpl::EdgeTrigger()
{
    return m_owner->Map().DacCommon().EdgeTrigger();
}

void TarvoOutputDevice::TriggerCfgImpl::SetTriggerEnabled(bool on)
{
    m_owner->Map().DacCommon().SetTriggerEnabled(on);
}

bool TarvoOutputDevice::TriggerCfgImpl::TriggerEnabled()
{
    return m_owner->Map().DacCommon().TriggerEnabled();
}

void TarvoOutputDevice::TriggerCfgImpl::SetFrameSize(std::uint32_t samples)
{
    m_owner->Map().DacCommon().SetFrameSize(samples);
}

std::uint32_t TarvoOutputDevice::TriggerCfgImpl::FrameSize()
{
    return m_owner->Map().DacCommon().FrameSize();
}

// On the same map, this is the select that the input device's trigger configuration also writes;
// the later call wins.
void TarvoOutputDevice::TriggerCfgImpl::SetExternalSync(int value)
{
    m_owner->Map().AfeCommon().SetExtSyncSelect(value);
}

int TarvoOutputDevice::TriggerCfgImpl::ExternalSync()
{
    return m_owner->Map().AfeCommon().ExtSyncSelect();
}

} // namespace Corvane
