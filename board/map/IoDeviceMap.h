#pragma once

namespace Corvane {

class TarvoAFE_Common;
class TarvoAFE_AdcCommon;
class TarvoAFE_DacCommon;
class TarvoAFE_PulseRepetitionInterval;
class TarvoAFE_AdcSpi;
class TarvoAFE_DacSpi;
class TarvoAFE_AdcCalibration;
class TarvoAFE_DacCalibration;
class TarvoAFE_DacLatencyCalibration;
class TarvoAFE_Clock;
class Tarvo_DacPatternModeSystem;
class TarvoInfo;
class TarvoIdromPage;

// What the converter-level input and output devices reach of their board's device map: the
// sub-devices of both directions, the ID-ROM pages and the switch of the DAC side. The map
// implements it and outlives the devices.
class ITarvoIoDeviceMap
{
public:
    virtual TarvoAFE_Common& AfeCommon() = 0;
    virtual TarvoAFE_AdcCommon& AdcCommon() = 0;
    virtual TarvoAFE_DacCommon& DacCommon() = 0;
    virtual TarvoAFE_PulseRepetitionInterval& InputPri() = 0;
    virtual TarvoAFE_PulseRepetitionInterval& OutputPri() = 0;
    virtual TarvoAFE_AdcSpi& AdcSpi() = 0;
    virtual TarvoAFE_DacSpi& DacSpi() = 0;
    virtual TarvoAFE_AdcCalibration& AdcCalibration() = 0;
    virtual TarvoAFE_DacCalibration& DacCalibration() = 0;
    virtual TarvoAFE_DacLatencyCalibration& DacLatencyCalibration() = 0;
    virtual TarvoAFE_Clock& GenericClock() = 0;
    virtual Tarvo_DacPatternModeSystem& PatternMode() = 0;
    virtual TarvoInfo& Info() = 0;
    // Pages 0 to 3.
    virtual TarvoIdromPage& IdromPage(int page) = 0;
    virtual void EnableDacSubDevices() = 0;

protected:
    ~ITarvoIoDeviceMap() = default;
};

} // namespace Corvane
