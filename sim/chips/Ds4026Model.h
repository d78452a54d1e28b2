#pragma once

#include "sim/buses/I2CSlaves.h"

#include <cstdint>

namespace Sim {

// A DS4026 tunable oscillator on I2C: register 0 holds the output-disable bit and the high
// tuning bits, register 1 the low tuning bits; registers 2 and 3 read the 12-bit temperature
// (0.0625 degree C a count). The output runs at the nominal frequency moved by the tuning word
// around its centre, and is 0 while disabled.
class Ds4026Model : public I2CRegisterSlave
{
public:
    struct Config
    {
        double nominalHz = 10e6;
        double degrees = 31.5;
        double ppbPerCount = 0.5; // tuning step around the centre code 0x4000
    };

    Ds4026Model();
    explicit Ds4026Model(const Config& config);

    bool OutputEnabled() const;
    std::uint32_t Tuning() const;
    double OutputFrequency() const;
    void SetTemperature(double degrees);
    // Stores to registers 0 and 1 since construction.
    int TuningWrites() const;

protected:
    void RegisterWritten(std::size_t index, std::uint8_t value) override;

private:
    const Config m_config;
    int m_tuningWrites = 0;
};

} // namespace Sim
