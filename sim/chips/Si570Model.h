#pragma once

#include "sim/buses/I2CSlaves.h"

#include <cstdint>

namespace Sim {

// An I2C-programmable oscillator: registers 7-12 hold HSDIV, N1 and the 38-bit RFREQ, register
// 135 the reset, new-frequency and recall bits (self-clearing), register 137 bit 4 freezes the
// DCO. The output runs at crystal × RFREQ / 2^28 / (HSDIV × N1). Unfrozen writes take effect at
// once; while frozen the output holds, and the new settings take effect at the new-frequency
// bit after the freeze is released. Reset and recall reload the factory settings, which are
// made for the startup frequency from the crystal frequency; a board may give the startup
// frequency anew each time (StartupFrequency). A DCO outside 4.85-5.67 GHz does not oscillate:
// the output is then 0.
class Si570Model : public I2CRegisterSlave
{
public:
    struct Config
    {
        double crystalHz = 114.285e6;
        double startupHz = 100e6;
    };

    Si570Model();
    explicit Si570Model(const Config& config);

    double OutputFrequency() const;
    double DcoFrequency() const;
    bool DcoInRange() const;
    bool Frozen() const;
    // Changes of HSDIV or N1 that took effect without the DCO frozen (they glitch the output).
    int UnfrozenDividerChanges() const;
    int NewFrequencyStrobes() const;

    static std::uint32_t HsDivOfCode(std::uint32_t code);
    // Power-up: the factory settings, as a reset loads them.
    void Reset();

protected:
    void RegisterWritten(std::size_t index, std::uint8_t value) override;
    // The frequency the factory settings are made for, asked at every reset and recall (with
    // the lock held; not during construction): the configured one. One that no divider pair
    // reaches gives the configured one too.
    virtual double StartupFrequency() const { return m_config.startupHz; }

private:
    struct Settings
    {
        std::uint32_t hsdiv = 4;
        std::uint32_t n1 = 1;
        std::uint64_t rfreq = 0;
    };

    Settings FromRegisters() const;
    // The factory registers for `startupHz`; false when no divider pair reaches it.
    bool PlanFactory(double startupHz, std::uint8_t (&image)[6]) const;
    void LoadFactory();
    double Dco(const Settings& s) const;
    double Frequency(const Settings& s) const;

    const Config m_config;
    Settings m_running;
    bool m_frozen = false;
    int m_unfrozenDividerChanges = 0;
    int m_newFrequencyStrobes = 0;
};

} // namespace Sim
