#pragma once

#include "board/frontend/FrontEnd.h"
#include "board/frontend/FrontEndLayout.h"
#include "board/map/SubDevice.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// The board's sample rate, the rate its clock makes, and the samples per logic clock that
// follow from it: 16 above 1.8 GHz, else 8. Every sub-device that counts in samples gets its
// own; all read one clock.
class TarvoSorvaPriClockDevice final : public IPriClockDevice, public IFrameCalcDevice
{
public:
    explicit TarvoSorvaPriClockDevice(ITarvoClockIo& clock) : m_clock(&clock) {}
    double ClockRate() override { return m_clock->ActualRate(); }
    int ClockRatio() override { return SorvaAdcMode::SamplesPerLogicClock(ClockRate()); }
    int FrameGranularity() override { return ClockRatio(); }

private:
    ITarvoClockIo* m_clock;
};

// The ADC chip's register format for ID-ROM offsets and gains; the calibration sub-device
// writes the converted values itself.
class Tarvo_SorvaAdcCalOverride final : public ICalibrationValueOverride
{
public:
    static constexpr int OffsetFullScale = 184; // ID-ROM units at the largest code
    static constexpr std::uint32_t OffsetSignBit = 1u << 12;
    static constexpr std::uint32_t OffsetMax = 4095;
    static constexpr std::int32_t UnityGainCode = 0x7FFF;
    static constexpr std::int32_t MaxGainCode = 0x4000; // at 1.25

    // 12-bit magnitude, sign in bit 12.
    std::int32_t OffsetRegisterValue(std::int32_t offset) override;
    // 16.16 fixed point in; 0x7FFF at 1.0 or below, 0x4000 at 1.25 or above.
    std::int32_t GainRegisterValue(std::int32_t gain) override;
};

// Starts the ADCs' on-chip calibration at every stream configuration, with the sample clock
// in MHz (SorvaAdcMode::CalibrationMhz), and traces whether it finished.
class TarvoAFE_SorvaAdcCalibrator : public ITarvoSubDevice
{
public:
    static constexpr int WaitMs = 5;

    struct Record
    {
        std::uint32_t control = AdcCalibratorLayout::Control;
        std::uint32_t results[AdcCalibratorLayout::Results] = {
            AdcCalibratorLayout::FirstResult, AdcCalibratorLayout::FirstResult + 1,
            AdcCalibratorLayout::FirstResult + 2, AdcCalibratorLayout::FirstResult + 3};
    };
    class CalControlRegister : public Register
    {
    public:
        CalControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Start(*this, AdcCalibratorLayout::StartBit),
              Bit4(*this, AdcCalibratorLayout::Bit4), Bit5(*this, AdcCalibratorLayout::Bit5),
              Done(*this, AdcCalibratorLayout::DoneBit),
              ClockMhz(*this, AdcCalibratorLayout::ClockMhz)
        {
        }
        RegisterBit Start, Bit4, Bit5, Done;
        RegisterBitGroup ClockMhz;
    };
    class CalResultRegister : public Register
    {
    public:
        CalResultRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Low(*this, AdcCalibratorLayout::ResultLow),
              High(*this, AdcCalibratorLayout::ResultHigh),
              Flag(*this, AdcCalibratorLayout::ResultFlagBit)
        {
        }
        RegisterBitGroup Low, High;
        RegisterBit Flag;
    };

    // Owns `clock`.
    TarvoAFE_SorvaAdcCalibrator(IPriClockDevice* clock, IAddressingSpace& window,
                                const Record& record);
    ~TarvoAFE_SorvaAdcCalibrator() override;

    void Reset() override {}
    // When enabled: RunCalibration.
    void Configure() override;

    void RunCalibration();
    void Calibrate(std::uint32_t clockMhz);
    // RunCalibration as steps, its wait between them.
    void CalibrationSteps(TimedSteps& steps);

private:
    std::uint32_t ClockMhz();
    void StartCalibration(std::uint32_t clockMhz);
    void ReportCalibration();

    std::unique_ptr<IPriClockDevice> m_clock;
    CalControlRegister m_control;
    CalResultRegister m_results[AdcCalibratorLayout::Results];
};

} // namespace Corvane
