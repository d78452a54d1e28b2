#pragma once

#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/CdceBlockModel.h"
#include "sim/chips/CdceRegisterFile.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// A CDCE62005 clock synthesizer on SPI: 32-bit words with the register in bits 3:0. Command 14
// selects (bits 7:4) the register the next read returns; register 8 runs the VCO calibration
// when bit 11 rises with bit 12 set. The model decodes the reference, feedback, prescaler and
// output dividers of registers 0-7 and reports the output frequencies; the PLL locks after a
// calibration when the internal VCO lies in 1.75-2.356 GHz, and loses lock when registers
// 0-7 are written again.
class Cdce62005Model : public CdceRegisterFile<9>
{
public:
    struct Config
    {
        double inputHz[3] = {10e6, 10e6, 10e6};
    };

    Cdce62005Model();
    explicit Cdce62005Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    double VcoOutputFrequency() const;
    double InternalVcoFrequency() const;
    std::uint32_t OutputDivider(unsigned output) const;
    double OutputFrequency(unsigned output) const;
    int Calibrations() const;

    // Fault: the PLL never locks.
    void SetNeverLock(bool on);

private:
    double ReferenceLocked() const;
    double VcoOutputLocked() const;
    std::uint32_t PrescalerLocked() const;

    const Config m_config;
    int m_calibrations = 0;
};

using Cdce62005BlockModel = CdceBlockModel<Cdce62005Model>;

} // namespace Sim
