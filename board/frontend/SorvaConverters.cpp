/*
 * Converts ID-ROM offsets and gains to the ADC's register codes, and runs the ADC's own
 * calibration. A calibration writes the clock in MHz, pulses the start bit, waits and logs the
 * outcome. Calibrate does this in one blocking call, while CalibrationSteps queues the same two
 * halves with the wait left to the step runner.
 */
#include "board/frontend/SorvaConverters.h"

#include "board/map/FieldValues.h"
#include "support/OsHelpers.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace Corvane {

std::int32_t Tarvo_SorvaAdcCalOverride::OffsetRegisterValue(std::int32_t offset)
{
    std::uint32_t word = offset < 0 ? OffsetSignBit : 0;
    // Widened first, so that even the most negative 32-bit offset has a magnitude.
    const std::int64_t magnitude = std::llabs(std::int64_t(offset));
    std::uint32_t field = OffsetMax;
    // Larger magnitudes saturate at 4095. An offset of -92 is half of full scale: 2047 after
    // truncation, and 0x17FF with the sign bit.
    if (magnitude <= OffsetFullScale)
        field = std::uint32_t(float(magnitude) / float(OffsetFullScale) * float(OffsetMax));
    return std::int32_t(word | field);
}

std::int32_t Tarvo_SorvaAdcCalOverride::GainRegisterValue(std::int32_t gain)
{
    const float g = float(std::uint32_t(gain)) * (1.0f / 65536.0f);
    if (g <= 1.0f)
        return UnityGainCode;
    if (g >= 1.25f)
        return MaxGainCode;
    // Maps gain 1.0 to 100 and 1.25 to 0, then scales to 14 bits, so the code falls as the gain
    // rises. A gain of 1.125 (73728 in) gives 44.44, then 7281, and 0x5C71 with bit 14 set.
    const float steps = 500.0f / g - 400.0f;
    const auto v = std::uint32_t(std::trunc(double(steps) * 16384.0 / 100.0));
    return std::int32_t((1u << 14) | (v & 0x3FFFu));
}

TarvoAFE_SorvaAdcCalibrator::TarvoAFE_SorvaAdcCalibrator(IPriClockDevice* clock,
                                                         IAddressingSpace& window,
                                                         const Record& record)
    : m_clock(clock), m_control(window, record.control), m_results{{window, record.results[0]},
                                                                   {window, record.results[1]},
                                                                   {window, record.results[2]},
                                                                   {window, record.results[3]}}
{
}

TarvoAFE_SorvaAdcCalibrator::~TarvoAFE_SorvaAdcCalibrator() = default;

void TarvoAFE_SorvaAdcCalibrator::Configure()
{
    if (Enabled())
        RunCalibration();
}

std::uint32_t TarvoAFE_SorvaAdcCalibrator::ClockMhz()
{
    const double mhz = SorvaAdcMode::CalibrationMhz(m_clock->ClockRate());
    // Converting a double outside the 32-bit range is undefined, so such a rate, or NaN, becomes
    // 0.
    return mhz > 0.0 && mhz < 4294967296.0 ? std::uint32_t(mhz) : 0;
}

void TarvoAFE_SorvaAdcCalibrator::RunCalibration()
{
    Calibrate(ClockMhz());
}

namespace {

constexpr const char* CalibrateScope = "TarvoAFE_SorvaAdcCalibrator::Calibrate";

} // namespace

void TarvoAFE_SorvaAdcCalibrator::Calibrate(std::uint32_t clockMhz)
{
    TraceScope scope(Log(), CalibrateScope);
    StartCalibration(clockMhz);
    SleepMs(WaitMs);
    ReportCalibration();
}

void TarvoAFE_SorvaAdcCalibrator::CalibrationSteps(TimedSteps& steps)
{
    // The scope's lines enclose both steps, as they enclose Calibrate.
    auto scope = std::make_shared<std::unique_ptr<TraceScope>>();
    // Both closures share the holder, so the scope opened in the first step lasts until the second
    // resets it. The calibrator has to outlive the queued steps.
    steps.Add(
        [this, scope] {
            *scope = std::make_unique<TraceScope>(Log(), CalibrateScope);
            // The clock is read when the step runs, not when it is queued.
            StartCalibration(ClockMhz());
        },
        WaitMs);
    steps.Add([this, scope] {
        ReportCalibration();
        scope->reset();
    });
}

void TarvoAFE_SorvaAdcCalibrator::StartCalibration(std::uint32_t clockMhz)
{
    m_control.ClockMhz = Clamped(Log(), "ADC calibration clock MHz", clockMhz,
                                 FieldMax(AdcCalibratorLayout::ClockMhz));
    // Cleared first so that the bit rises even if it was left set; the clock value is already
    // written by then.
    m_control.Start.Clear();
    m_control.Start.Set();
    m_control.Start.Clear();
}

void TarvoAFE_SorvaAdcCalibrator::ReportCalibration()
{
    // Only logged: a calibration still unfinished after the wait does not stop the configuration.
    Log().LogBool("ADC Cal/Init Done: ", m_control.Done.Test());
    Log().LogInt("CalControlReg: ", int(m_control.Read()), 16);
}

} // namespace Corvane
