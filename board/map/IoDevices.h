#pragma once

#include "board/map/IoDeviceMap.h"

#include <cstdint>
#include <utility>

namespace Corvane {

class IPulseRepetitionIntervalIntf;
class TarvoAFE_ConverterCommon;
class TarvoAFE_ConverterSpi;
class IPatternModeSystem;
class TarvoCalibrationSection;

// The fixed properties of one converter direction.
class ITarvoAnalogIoInfo
{
public:
    using Limits = std::pair<std::int32_t, std::int32_t>; // upper, lower

    virtual ~ITarvoAnalogIoInfo() = default;
    virtual float MaxSampleRate() = 0; // Hz
    virtual float MinSampleRate() = 0; // Hz
    virtual Limits RangeLimits() = 0;
    virtual int SampleBits() = 0;
    virtual int BytesPerSample() = 0;
    virtual int FixedValueA() = 0;
    virtual int FixedValueB() = 0;
    virtual Limits RangeLimitsView() = 0;
    virtual int FixedValueC() = 0;
};

// One converter direction as the acquisition engine sees it: channel enables, triggers, test
// signal, decimation, the converters' own registers and the direction's calibration. Channels
// and SPI device numbers are checked by the sub-devices behind it, not here.
class ITarvoIoDevice
{
public:
    // Trigger configuration of the direction, and the external sync select both share.
    class ITriggerCfg
    {
    public:
        virtual ~ITriggerCfg() = default;
        virtual void SetFramed(bool on) = 0;
        virtual bool Framed() = 0;
        virtual void SetEdgeTrigger(bool on) = 0;
        virtual bool EdgeTrigger() = 0;
        virtual void SetTriggerEnabled(bool on) = 0;
        virtual bool TriggerEnabled() = 0;
        // In samples; kept in units of the frame granularity.
        virtual void SetFrameSize(std::uint32_t samples) = 0;
        virtual std::uint32_t FrameSize() = 0;
        // 0 clears, 1 sets; any other value changes nothing.
        virtual void SetExternalSync(int value) = 0;
        virtual int ExternalSync() = 0;
    };

    virtual ~ITarvoIoDevice() = default;

    virtual ITarvoAnalogIoInfo& AnalogInfo() = 0;
    virtual int ChannelCount() = 0;
    virtual void DisableAllChannels() = 0;
    virtual void EnableChannel(std::uint32_t channel, bool on) = 0;
    virtual bool ChannelEnabled(std::uint32_t channel) = 0;
    // Bit 16 + channel of the enable register.
    virtual void SetChannelFlag(std::uint32_t channel, bool on) = 0;
    virtual bool ChannelFlag(std::uint32_t channel) = 0;
    virtual ITriggerCfg& TriggerCfg() = 0;
    virtual IPulseRepetitionIntervalIntf& Pri() = 0;
    virtual void SoftwareTrigger(bool on) = 0;
    // 0 input, 1 output, 2 both.
    virtual void SoftwareTriggerFor(int direction, bool on) = 0;
    virtual void SetTestMode(bool enable, std::uint32_t mode) = 0;
    virtual void SetSampleRate(double rate) = 0;
    virtual double SampleRate() = 0;
    virtual void SetDecimation(std::uint32_t value) = 0;
    virtual std::uint32_t Decimation() = 0;
    // false when the converter's engine did not take the word (said by the SPI sub-device).
    [[nodiscard]] virtual bool SpiWrite(std::uint32_t device, std::uint32_t address,
                                        std::uint16_t data) = 0;
    virtual std::uint16_t SpiRead(std::uint32_t device, std::uint32_t address) = 0;
    virtual TarvoCalibrationSection& CalibrationSection() = 0;
    virtual std::uint32_t EnabledChannelCount() = 0;
    virtual std::uint32_t RateDivisor() = 0;
};

// What the family's input and output devices share: one converter direction over its
// converter common, SPI and PRI sub-devices and the front end's common words.
class TarvoConverterDevice : public ITarvoIoDevice
{
public:
    class TriggerCfgImpl final : public ITriggerCfg
    {
    public:
        explicit TriggerCfgImpl(TarvoConverterDevice& owner) : m_owner(&owner) {}
        void SetFramed(bool on) override;
        bool Framed() override;
        void SetEdgeTrigger(bool on) override;
        bool EdgeTrigger() override;
        void SetTriggerEnabled(bool on) override;
        bool TriggerEnabled() override;
        void SetFrameSize(std::uint32_t samples) override;
        std::uint32_t FrameSize() override;
        void SetExternalSync(int value) override;
        int ExternalSync() override;

    private:
        TarvoConverterDevice* m_owner;
    };

    TarvoConverterDevice(const TarvoConverterDevice&) = delete;
    TarvoConverterDevice& operator=(const TarvoConverterDevice&) = delete;

    // Clears the channel enables, then the upper flags.
    void DisableAllChannels() override;
    // The channel's enable, then its upper flag alike.
    void EnableChannel(std::uint32_t channel, bool on) override;
    bool ChannelEnabled(std::uint32_t channel) override;
    void SetChannelFlag(std::uint32_t channel, bool on) override;
    bool ChannelFlag(std::uint32_t channel) override;
    ITriggerCfg& TriggerCfg() override { return m_trigger; }
    IPulseRepetitionIntervalIntf& Pri() override;
    void SoftwareTrigger(bool on) override;
    void SoftwareTriggerFor(int direction, bool on) override;
    void SetTestMode(bool enable, std::uint32_t mode) override;
    void SetDecimation(std::uint32_t value) override;
    std::uint32_t Decimation() override;
    [[nodiscard]] bool SpiWrite(std::uint32_t device, std::uint32_t address,
                                std::uint16_t data) override;
    std::uint16_t SpiRead(std::uint32_t device, std::uint32_t address) override;
    std::uint32_t EnabledChannelCount() override;

protected:
    // direction: TarvoAFE_Common::Input or Output.
    TarvoConverterDevice(ITarvoIoDeviceMap& map, int direction);
    ITarvoIoDeviceMap& Map() const { return *m_map; }
    TarvoAFE_ConverterCommon& Converter() const;
    TarvoAFE_ConverterSpi& Spi() const;

private:
    ITarvoIoDeviceMap* m_map;
    int m_direction;
    TriggerCfgImpl m_trigger{*this};
};

// The family's input (ADC) device over its board's sub-devices; the board adds its
// information record, channel count and calibration section.
class TarvoInputDevice : public TarvoConverterDevice
{
public:
    explicit TarvoInputDevice(ITarvoIoDeviceMap& map);

    // The input side has no rate of its own: the board's clock sets it.
    void SetSampleRate(double) override {}
    double SampleRate() override { return 0.0; }
    std::uint32_t RateDivisor() override { return EnabledChannelCount(); }
};

// The family's output (DAC) device over its board's sub-devices. The sample rate is set as a
// phase increment of the generic clock's DAC timebase; a board without that clock gets rate
// 0 and no write.
class TarvoOutputDevice : public TarvoConverterDevice
{
public:
    explicit TarvoOutputDevice(ITarvoIoDeviceMap& map);

    // Per enabled channel, divided by RateDivisor; with no channel or divisor, as one channel.
    // Without a DAC clock nothing is written and the call is logged.
    void SetSampleRate(double rate) override;
    // 0.0 without a DAC clock.
    double SampleRate() override;

    IPatternModeSystem& PatternMode();
    // False when the board has no latency calibrator.
    bool LatencyCalibrationEnabled();

private:
    // The rate of the generic clock's DAC timebase; false when the board has none.
    bool DacClock(double& clock);
};

} // namespace Corvane
