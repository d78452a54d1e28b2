#pragma once

#include "sim/buses/I2CSlaves.h"

#include <cstdint>

namespace Sim {

// An I2C clock generator as its programming sequence sees it: 256 byte registers that read
// back as written, register 218 with input clock lost (bit 2), feedback clock lost (bit 3) and
// PLL not locked (bit 4), the soft reset in register 246 and the frequency-calibration results
// in registers 235-237. The PLL locks a settling time after a soft reset with the PLL enabled
// (register 50 bits 7:6 = 3) and the input clock present; writing the map again unlocks it.
class Si5338Model : public I2CRegisterSlave
{
public:
    struct Config
    {
        std::int64_t lockTimeNs = 10'000'000;
        std::uint8_t fcal[3] = {0x9A, 0x27, 0x02}; // registers 235, 236, 237
    };

    Si5338Model();
    explicit Si5338Model(const Config& config);

    bool Locked() const;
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

    const Config m_config;
    bool m_inputPresent = true;
    bool m_feedbackPresent = true;
    bool m_neverLock = false;
    bool m_resetDone = false;
    std::int64_t m_lockAt = 0;
    int m_softResets = 0;
};

} // namespace Sim
