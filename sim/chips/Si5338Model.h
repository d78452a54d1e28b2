#pragma once

#include "sim/buses/I2CSlaves.h"

#include <cstdint>

namespace Sim {

// An Si5338 clock generator as its programming sequence sees it: 256 byte registers that read
// back as written, a status register with input clock lost, feedback clock lost and PLL not
// locked, the soft reset and the frequency-calibration results. The PLL locks a settling time
// after a soft reset with the PLL enabled and the input clock present; writing the map again
// unlocks it. The model decodes the feedback multisynth on the configured phase-detector
// frequency into the VCO, and each output's multisynth, R divider and enables into its
// frequency. An output whose divider source is not its own multisynth is not modelled and reads
// 0. Every register and field comes from Corvane::Si5338Layout.
class Si5338Model : public I2CRegisterSlave
{
public:
    struct Config
    {
        std::int64_t lockTimeNs = 10'000'000;
        std::uint8_t fcal[3] = {0x9A, 0x27, 0x02}; // the three calibration results
        double pfdHz = 10e6;
    };

    Si5338Model();
    explicit Si5338Model(const Config& config);

    bool Locked() const;
    double VcoFrequency() const;
    double OutputFrequency(unsigned output) const;
    int SoftResets() const;
    // Faults and conditions.
    void SetInputClockPresent(bool on);
    void SetFeedbackClockPresent(bool on);
    void SetNeverLock(bool on);

protected:
    void RegisterWritten(std::size_t index, std::uint8_t value) override;
    std::uint8_t RegisterRead(std::size_t index) override;

private:
    bool LockedLocked() const;
    // a + b / c of the multisynth whose registers start at `base`; 0 without a denominator.
    double MultisynthRatioLocked(std::size_t base) const;
    double VcoLocked() const;

    const Config m_config;
    bool m_inputPresent = true;
    bool m_feedbackPresent = true;
    bool m_neverLock = false;
    bool m_resetDone = false;
    std::int64_t m_lockAt = 0;
    int m_softResets = 0;
};

} // namespace Sim
