#pragma once

#include "board/flash/Idrom.h"
#include "board/frontend/FrontEndLayout.h"
#include "board/map/IoDevices.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// The board's ADCs: their rate, input range and sample width. The width follows the logic
// revision, read on every call.
class Tarvo_Sorva_AnalogInInfo final : public ITarvoAnalogIoInfo
{
public:
    static constexpr float MaxRate = 3.6e9f;

    Tarvo_Sorva_AnalogInInfo(ITarvoIoDeviceMap& map, int upper, int lower)
        : m_map(&map), m_upper(upper), m_lower(lower)
    {
    }

    float MaxSampleRate() override { return MaxRate; }
    float MinSampleRate() override { return 0.0f; }
    Limits RangeLimits() override { return {m_upper, m_lower}; }
    int SampleBits() override;
    int BytesPerSample() override { return 2; }
    int FixedValueA() override { return 8; }
    int FixedValueB() override { return 1; }
    Limits RangeLimitsView() override { return RangeLimits(); }
    int FixedValueC() override { return 1; }

private:
    ITarvoIoDeviceMap* m_map;
    std::int32_t m_upper;
    std::int32_t m_lower;
};

// The board's two ADC channels. Unlike the family's input device, the channel calls leave the
// upper flags (enable-register bits 16-31) alone. Calibration: ID-ROM page 1 from word 0.
class Tarvo_SorvaInputDevice : public TarvoInputDevice
{
public:
    static constexpr int Channels = static_cast<int>(FrontEndLayout::AdcCalChannels);
    static constexpr std::int32_t CalibrationPage = IdromLayout::InputCalibrationPage;
    static constexpr std::int32_t CalibrationScale = 0x10000;

    // Owns `info`.
    Tarvo_SorvaInputDevice(ITarvoIoDeviceMap& map, Tarvo_Sorva_AnalogInInfo* info);

    ITarvoAnalogIoInfo& AnalogInfo() override { return *m_info; }
    int ChannelCount() override { return Channels; }
    // Clears the channel enables only.
    void DisableAllChannels() override;
    // The channel's enable only.
    void EnableChannel(std::uint32_t channel, bool on) override;
    TarvoCalibrationSection& CalibrationSection() override { return m_calibration; }

private:
    std::unique_ptr<Tarvo_Sorva_AnalogInInfo> m_info;
    TarvoCalibrationSection m_calibration;
};

// The board has no DAC converters: one nominal channel, an empty calibration section on
// ID-ROM page 2 and an empty information record. Building it switches the map's DAC side on;
// the map switches it off again.
class Tarvo_SorvaOutputDevice : public TarvoOutputDevice
{
public:
    static constexpr std::int32_t CalibrationPage = IdromLayout::OutputCalibrationPage;

    class NullInfo final : public ITarvoAnalogIoInfo
    {
    public:
        float MaxSampleRate() override { return 0.0f; }
        float MinSampleRate() override { return 0.0f; }
        Limits RangeLimits() override { return m_limits; }
        int SampleBits() override { return 32; }
        int BytesPerSample() override { return 0; }
        int FixedValueA() override { return 0; }
        int FixedValueB() override { return 1; }
        Limits RangeLimitsView() override { return RangeLimits(); }
        int FixedValueC() override { return 1; }

    private:
        Limits m_limits{0, 0};
    };

    explicit Tarvo_SorvaOutputDevice(ITarvoIoDeviceMap& map);

    ITarvoAnalogIoInfo& AnalogInfo() override { return m_info; }
    int ChannelCount() override { return 1; }
    TarvoCalibrationSection& CalibrationSection() override { return m_calibration; }
    std::uint32_t RateDivisor() override { return 1; }

private:
    TarvoCalibrationSection m_calibration;
    NullInfo m_info;
};

} // namespace Corvane
