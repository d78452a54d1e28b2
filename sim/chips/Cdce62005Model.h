#pragma once

#include "clocks/cdce/Cdce62005Layout.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/CdceBlockModel.h"
#include "sim/chips/CdceRegisterFile.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// A CDCE62005 clock synthesizer on SPI: 32-bit words that carry their register number; the
// read command selects the register the next read returns, and the calibration register runs
// the VCO calibration when its start bit rises with the arm bit set. The model decodes the
// reference, feedback, prescaler and output dividers and reports the output frequencies; the
// PLL locks after a calibration when the internal VCO lies in the chip's range, and loses lock
// when the data registers are written again. Every register and field comes from
// Corvane::Cdce62005Layout.
class Cdce62005Model : public CdceRegisterFile<Corvane::Cdce62005Layout::CalibrationRegister + 1>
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
