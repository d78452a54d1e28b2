/*
 * Implements the converter side of the front end: channel enables, triggers and rates, SPI access
 * to the converter chips, and the calibration registers. The sub-devices are built in two stages:
 * constructors only bind registers and remember the board's requirements interface, and
 * ResolveRequirements then fetches the board-specific helpers and channel counts. Frame sizes and
 * calibration writes depend on that second stage. Values too large for a register are limited to
 * its range, and calibration values pass through the board's override, if there is one, on their
 * way to the registers.
 */
#include "board/frontend/Converters.h"

#include "board/map/FieldValues.h"
#include "support/StringUtils.h"

#include <cmath>

namespace Corvane {

TarvoAFE_ConverterCommon::TarvoAFE_ConverterCommon(IRequires_FrameCalcDevice& requirements,
                                                   int direction, IAddressingSpace& window,
                                                   std::uint32_t enable, std::uint32_t triggerCfg,
                                                   std::uint32_t decimation)
    : m_enable(window, enable), m_requirements(&requirements), m_direction(direction),
      m_trigger(window, triggerCfg), m_decimation(window, decimation)
{
}

TarvoAFE_ConverterCommon::~TarvoAFE_ConverterCommon() = default;

// Takes ownership of the frame calculator the board creates for this direction. SetFrameSize and
// FrameSize dereference it without a test, so this must run before either of them.
void TarvoAFE_ConverterCommon::ResolveRequirements()
{
    m_frameCalc.reset(m_requirements->CreateFrameCalcDevice(m_direction));
}

void TarvoAFE_ConverterCommon::SetChannelEnabled(std::uint32_t channel, bool on)
{
    m_enable.Channels.SetBit(int(channel), on);
}

bool TarvoAFE_ConverterCommon::ChannelEnabled(std::uint32_t channel)
{
    return m_enable.Channels.TestBit(int(channel));
}

std::uint32_t TarvoAFE_ConverterCommon::EnabledChannelCount()
{
    // The field is read once and its bits are counted from that copy, so the count belongs to one
    // moment. A field of 0x0005 gives 2.
    const std::uint32_t bits = m_enable.Channels.Read();
    std::uint32_t count = 0;
    for (std::uint32_t c = 0; c < FrontEndLayout::Channels; ++c)
        count += (bits >> c) & 1u;
    return count;
}

void TarvoAFE_ConverterCommon::DisableChannels()
{
    m_enable.Channels = 0;
}

void TarvoAFE_ConverterCommon::SetUpperChannelFlag(std::uint32_t channel, bool on)
{
    m_enable.Upper.SetBit(int(channel), on);
}

bool TarvoAFE_ConverterCommon::UpperChannelFlag(std::uint32_t channel)
{
    return m_enable.Upper.TestBit(int(channel));
}

void TarvoAFE_ConverterCommon::ClearUpperChannelFlags()
{
    m_enable.Upper = 0;
}

void TarvoAFE_ConverterCommon::SetFrameSize(std::uint32_t samples)
{
    // The division rounds down to whole units: with a granularity of 4, 10 samples are stored as 2
    // units and FrameSize reads back 8. The granularity must not be 0.
    const auto granularity = std::uint32_t(m_frameCalc->FrameGranularity());
    m_trigger.FrameSize = Clamped(Log(), "Frame size units", samples / granularity,
                                  FieldMax(FrontEndLayout::FrameSize));
}

std::uint32_t TarvoAFE_ConverterCommon::FrameSize()
{
    return m_trigger.FrameSize.Read() * std::uint32_t(m_frameCalc->FrameGranularity());
}

void TarvoAFE_ConverterCommon::SetDecimation(std::uint32_t value)
{
    m_decimation.Value = Clamped(Log(), "Decimation", value, FieldMax(FrontEndLayout::Decimation));
}

TarvoAFE_AdcCommon::TarvoAFE_AdcCommon(IRequires_FrameCalcDevice& requirements,
                                       IAddressingSpace& window, const Record& record)
    : TarvoAFE_ConverterCommon(requirements, 0, window, record.enable, record.triggerCfg,
                               record.decimation)
{
}

TarvoAFE_DacCommon::TarvoAFE_DacCommon(IRequires_FrameCalcDevice& requirements,
                                       IAddressingSpace& window, const Record& record)
    : TarvoAFE_ConverterCommon(requirements, 1, window, record.enable, record.triggerCfg,
                               record.decimation),
      m_reset(window, record.reset), m_rateIncrement(window, record.rateIncrement)
{
}

void TarvoAFE_DacCommon::EnableChannels(bool on)
{
    m_enable.Channels = on ? 0xFu : 0u;
}

void TarvoAFE_DacCommon::SetChannelReset(std::uint32_t channel, bool on)
{
    m_reset.Resets.SetBit(int(channel), on);
}

bool TarvoAFE_DacCommon::ChannelReset(std::uint32_t channel)
{
    return m_reset.Resets.TestBit(int(channel));
}

// Asserts every reset, then releases every one. A channel that SetChannelReset was holding in
// reset is therefore released too.
void TarvoAFE_DacCommon::PulseChannelResets()
{
    m_reset.Resets = FieldMax(FrontEndLayout::Resets);
    m_reset.Resets = 0;
}

void TarvoAFE_DacCommon::SetRateIncrement(double clock, double rate, int divisor)
{
    // The increment is the output rate as a fraction of the clock, scaled to 2^32: a rate of 50
    // MHz at a clock of 100 MHz and divisor 1 gives 2147483648.
    const double increment = std::trunc(4294967296.0 * rate / clock / divisor);
    std::uint32_t value;
    // The range is tested while the value is still a double, because converting one that does not
    // fit to a 32-bit integer is undefined. NaN fails both this test and the next, and so ends in
    // the last branch.
    if (increment >= 0.0 && increment <= 4294967295.0) {
        value = std::uint32_t(increment);
    } else if (increment > 0.0) {
        // Reached when the rate is too high, as with rate equal to clock and divisor 1, which
        // gives 2^32, or when a zero clock makes the quotient infinite. The largest 64-bit number
        // stands in for the double, so the result is the limit 0xFFFFFFFF.
        value = Clamped(Log(), "Rate increment", ~std::uint64_t(0), 0xFFFFFFFFu);
    } else {
        // Negative or not a number: no increment the register can hold.
        Log().Log("Rate increment for rate " + std::to_string(rate) + " and clock " +
                  std::to_string(clock) + " not representable, set to 0");
        value = 0;
    }
    m_rateIncrement.Write(value);
}

// The inverse of SetRateIncrement when multiplier equals the divisor used there: 2147483648 at 100
// MHz and 1 gives 50 MHz. Since the increment was truncated, the result can lie slightly below the
// rate asked for.
double TarvoAFE_DacCommon::RateFromIncrement(double clock, int multiplier)
{
    return double(m_rateIncrement.Read()) / 4294967296.0 * clock * multiplier;
}

// The devices are removed one by one because std::vector does not specify the order in which it
// destroys its elements.
TarvoAFE_ConverterSpi::~TarvoAFE_ConverterSpi()
{
    // Last added first.
    while (!m_devices.empty())
        m_devices.pop_back();
}

void TarvoAFE_ConverterSpi::AddDevice(const std::string& baseName, std::uint32_t writeIndex,
                                      std::uint32_t readIndex)
{
    // The number is the list size before the device is added, so a base name "x" gives "x0", then
    // "x1".
    m_devices.push_back(std::make_unique<TarvoSpiDevice>(
        baseName + std::to_string(m_devices.size()), *m_window, writeIndex, readIndex));
}

// The list keeps ownership of the device; null means there is none with that number.
TarvoSpiDevice* TarvoAFE_ConverterSpi::Device(std::uint32_t device)
{
    return device < m_devices.size() ? m_devices[device].get() : nullptr;
}

bool TarvoAFE_ConverterSpi::Write(std::uint32_t device, std::uint32_t address, std::uint16_t data)
{
    auto* d = Device(device);
    // An unknown device fails without a log line; only a word that was not taken is logged.
    if (d == nullptr)
        return false;
    if (d->Write(address, data))
        return true;
    Log().Log(d->Name() + " register 0x" + Hex(address) + " not written: word not taken");
    return false;
}

std::uint16_t TarvoAFE_ConverterSpi::Read(std::uint32_t device, std::uint32_t address)
{
    auto* d = Device(device);
    return d != nullptr ? std::uint16_t(d->Read(address)) : 0;
}

// Binds one gain and one offset register per channel at consecutive indexes from the two bases.
// The calibrated count stays 0 until Resolved runs, and until then both setters ignore every
// channel.
TarvoAFE_GainCalibration::TarvoAFE_GainCalibration(IAddressingSpace& window, const Record& record,
                                                   int registers)
{
    for (int i = 0; i < registers; ++i) {
        m_gains.Add(window, record.gainBase + std::uint32_t(i));
        m_offsets.Add(window, record.offsetBase + std::uint32_t(i));
    }
}

TarvoAFE_GainCalibration::~TarvoAFE_GainCalibration() = default;

// Takes ownership of the override, which may be null; values then go to the registers unconverted.
void TarvoAFE_GainCalibration::Resolved(std::uint32_t count, ICalibrationValueOverride* override)
{
    m_override.reset(override);
    // A board cannot calibrate channels it has no registers for.
    m_count = Clamped(Log(), "Calibrated channels", count, std::uint32_t(m_gains.size()));
}

void TarvoAFE_GainCalibration::Reset()
{
    if (!Enabled())
        return;
    // Going through the setters lets the override convert the defaults as well. 0x10000 is gain
    // 1.0 before that conversion.
    for (std::uint32_t c = 0; c < m_count; ++c) {
        SetGain(c, 0x10000);
        SetOffset(c, 0);
    }
}

// An override plays two parts: it converts every offset, and when OverridesOffset is true it also
// does the write itself and the plain register is left alone. Channels at or past the calibrated
// count are ignored.
void TarvoAFE_GainCalibration::SetOffset(std::uint32_t channel, std::int32_t offset)
{
    if (channel >= m_count)
        return;
    std::int32_t value = offset;
    if (m_override) {
        value = m_override->OffsetRegisterValue(offset);
        if (m_override->OverridesOffset()) {
            m_override->WriteOffset(channel, value);
            return;
        }
    }
    // A negative offset is stored as two's complement: -1 becomes 0xFFFFFFFF.
    m_offsets[channel].Write(std::uint32_t(value));
}

// Works as SetOffset does, but the gain has its own OverridesGain choice, so an override may take
// over the write of one and leave the other to the plain register.
void TarvoAFE_GainCalibration::SetGain(std::uint32_t channel, std::int32_t gain)
{
    if (channel >= m_count)
        return;
    std::int32_t value = gain;
    if (m_override) {
        value = m_override->GainRegisterValue(gain);
        if (m_override->OverridesGain()) {
            m_override->WriteGain(channel, value);
            return;
        }
    }
    m_gains[channel].Write(std::uint32_t(value));
}

TarvoAFE_AdcCalibration::TarvoAFE_AdcCalibration(IRequires_AdcCalParts& requirements,
                                                 IAddressingSpace& window, const Record& record,
                                                 int count)
    : TarvoAFE_GainCalibration(window, record, count), m_requirements(&requirements)
{
}

void TarvoAFE_AdcCalibration::ResolveRequirements()
{
    // The count is read in a statement of its own because C++ does not fix the order in which
    // arguments are evaluated; the board is thus asked for the count before the override.
    const std::uint32_t count = m_requirements->CalAdcCount();
    Resolved(count, m_requirements->CreateAdcCalOverride());
}

TarvoAFE_DacCalibration::TarvoAFE_DacCalibration(IRequires_DacCalParts& requirements,
                                                 IAddressingSpace& window, const Record& record)
    : TarvoAFE_DacCalibration(requirements, window, record, int(FrontEndLayout::Channels))
{
}

TarvoAFE_DacCalibration::TarvoAFE_DacCalibration(IRequires_DacCalParts& requirements,
                                                 IAddressingSpace& window, const Record& record,
                                                 int count)
    : TarvoAFE_GainCalibration(window, record, count), m_requirements(&requirements)
{
}

void TarvoAFE_DacCalibration::ResolveRequirements()
{
    const std::uint32_t count = m_requirements->CalDacCount();
    // Resolved will delete what this returns, so the board must hand over an object that nobody
    // else owns.
    Resolved(count, m_requirements->DacCalibrationOverride());
}

TarvoAFE_DacLatencyCalibration::TarvoAFE_DacLatencyCalibration(
    IRequires_DacLatencyCal& requirements, IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements)
{
    // All latency registers are bound, however many channels the board later reports.
    for (std::uint32_t i = 0; i < FrontEndLayout::DacLatencyRegisters; ++i)
        m_registers.Add(window, record.base + i);
}

TarvoAFE_DacLatencyCalibration::~TarvoAFE_DacLatencyCalibration() = default;

void TarvoAFE_DacLatencyCalibration::ResolveRequirements()
{
    // A zero count only switches the sub-device off; any other count leaves the enabled flag as it
    // was. The calibrator is requested in both cases and owned from here on.
    m_count = std::int32_t(m_requirements->CalDacCount());
    if (m_count == 0)
        SetEnabled(false);
    m_calibrator.reset(m_requirements->LatencyCalibrator());
}

void TarvoAFE_DacLatencyCalibration::Preconfigure()
{
    // A board that reports calibrated channels but no calibrator has nothing to run.
    if (Enabled() && m_calibrator)
        m_calibrator->Calibrate();
}

void TarvoAFE_DacLatencyCalibration::RunCalibration()
{
    if (m_calibrator)
        m_calibrator->Calibrate();
    else
        Log().Log("DAC latency calibration: the board has no calibrator");
}

// The interface is tied to register 0 and points back to this object, so it must not outlive it.
std::unique_ptr<IDacCalibrationRegister> TarvoAFE_DacLatencyCalibration::NewRegisterInterface()
{
    return std::make_unique<ILatencyRegIntf>(*this, 0);
}

std::uint32_t TarvoAFE_DacLatencyCalibration::ILatencyRegIntf::Value()
{
    return m_owner->LatencyRegister(std::uint32_t(m_register)).Value.Read();
}

void TarvoAFE_DacLatencyCalibration::ILatencyRegIntf::SetEnable(bool on)
{
    m_owner->LatencyRegister(std::uint32_t(m_register)).Enable = on;
}

// Each call reads the register anew, so two calls can see different moments of a running
// calibration.
std::uint32_t TarvoAFE_DacLatencyCalibration::ILatencyRegIntf::Result(int which)
{
    auto& reg = m_owner->LatencyRegister(std::uint32_t(m_register));
    return which == 1 ? reg.Result1.Read() : reg.Result0.Read();
}

} // namespace Corvane
