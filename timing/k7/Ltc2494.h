#pragma once

#include "board/map/SubDevice.h"
#include "clocks/SpiDevices.h"
#include "timing/k7/Ltc2494Layout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// The LTC2494 monitor converter: a board subclass supplies the channel plan (input modes, scales
// and configuration bits); conversions run through the converter's SPI engine.
class LTC2494
{
public:
    using Layout = Ltc2494Layout;
    struct Indexes
    {
        std::uint32_t write;
        std::uint32_t read;
    };
    enum Mode : std::int32_t { SingleEnded = 0, Differential = 1, Differential2 = 2, Off = 3 };

    LTC2494(IAddressingSpace& space, const Indexes& indexes, const std::string& name);
    virtual ~LTC2494() = default;
    LTC2494(const LTC2494&) = delete;
    LTC2494& operator=(const LTC2494&) = delete;

    // Fills the mode list, builds the channel table, sets the configuration bits and fills the
    // scale list.
    virtual void SetupPlan() = 0;
    // Degrees Celsius of the internal sensor; NaN when the conversion timed out.
    virtual double ReadTemperature();
    // The scaled reading of plan entry `channel`; 0 for an entry the plan does not have, NaN
    // when the conversion timed out.
    virtual double ReadVoltage(std::uint32_t channel);
    virtual std::int32_t Convert(std::uint16_t word);
    virtual std::uint16_t BuildConfigWord(bool temperature, std::uint32_t channel);
    virtual double Scale(std::int32_t code, int kind, std::uint32_t channel);
    virtual double ScalePositive(std::int32_t code, std::uint32_t channel);
    virtual double ScaleNegative(std::int32_t code, std::uint32_t channel);
    // One channel code per mode entry while inputs remain; stops at a mode outside 0-3 or a pair
    // that would run past input 15.
    virtual void BuildChannelTable();
    virtual std::int32_t Decode(std::uint32_t result);

    // Whether the last conversion ran out of its ready wait (its result is then whatever the
    // engine held).
    bool LastConversionTimedOut() const { return m_timedOut; }

    std::vector<double>& Scales() { return m_scales; }
    std::vector<std::int32_t>& Modes() { return m_modes; }
    const std::vector<std::int32_t>& Codes() const { return m_codes; }
    ILTC2494SpiDevice& Spi() { return m_spi; }

    bool en = false, en2 = false, im = false, fa = false, fb = false, spd = false;
    bool gs0 = false, gs1 = false, gs2 = false;

protected:
    std::vector<double> m_scales;
    std::vector<std::int32_t> m_modes;
    std::vector<std::int32_t> m_codes;

private:
    LTC2494SpiDevice m_spi;
    bool m_timedOut = false;
};

// What a board offers of its own health.
class ISelfMeasurement
{
public:
    virtual ~ISelfMeasurement() = default;
    virtual double Temperature() = 0;
    virtual double Voltage(std::uint32_t channel) = 0;
};

// The board's LTC2494, made on request; the caller owns it.
class IRequires_LTC2494
{
public:
    virtual ~IRequires_LTC2494() = default;
    virtual std::unique_ptr<LTC2494> CreateLtc2494() = 0;
};

// Self measurement through the board's LTC2494, which it takes from its supplier once and owns.
// Before ResolveRequirements (or with a supplier that gives none) readings are 0.
class SelfMeasurementDevice final : public ITarvoSubDevice, public ISelfMeasurement
{
public:
    explicit SelfMeasurementDevice(IRequires_LTC2494& supplier) : m_supplier(&supplier) {}

    void ResolveRequirements() override;
    // Runs the converter's plan.
    void Reset() override;
    void Configure() override {}

    double Temperature() override { return m_ltc ? m_ltc->ReadTemperature() : 0.0; }
    double Voltage(std::uint32_t channel) override
    {
        return m_ltc ? m_ltc->ReadVoltage(channel) : 0.0;
    }
    LTC2494* Converter() { return m_ltc.get(); }

private:
    IRequires_LTC2494* m_supplier;
    std::unique_ptr<LTC2494> m_ltc;
};

} // namespace Corvane
