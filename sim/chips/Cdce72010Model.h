#pragma once

#include "clocks/cdce/Cdce72010Layout.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/CdceBlockModel.h"
#include "sim/chips/CdceRegisterFile.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// A CDCE72010 PLL clock chip: 32-bit serial words that carry their register number; the read
// command selects the register the next read returns. The model decodes the reference select,
// M, N, R, feedback divider, X and the output dividers, and locks once the last register is
// written with a plan whose VCO lies within the oscillator's range. In divider mode the PLL is
// bypassed: the outputs divide the selected reference and nothing locks. Every register and
// field comes from Corvane::Cdce72010Layout.
class Cdce72010Model : public CdceRegisterFile<Corvane::Cdce72010Layout::Registers>
{
public:
    struct Config
    {
        double inputHz[2] = {10e6, 10e6};
        std::array<std::uint32_t, Corvane::Cdce72010Layout::Registers> reset{};
        double vcoMinimum = 10e6;
        double vcoMaximum = 1.4e9;
    };

    Cdce72010Model();
    explicit Cdce72010Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    double ReferenceFrequency() const;
    double VcoFrequency() const;
    std::uint32_t OutputDivider(unsigned output) const;
    double OutputFrequency(unsigned output) const;

    // Fault: the PLL never locks.
    void SetNeverLock(bool on);

private:
    double ReferenceLocked() const;
    double VcoLocked() const;
    bool DividerModeLocked() const;

    const Config m_config;
};

using Cdce72010BlockModel = CdceBlockModel<Cdce72010Model>;

} // namespace Sim
