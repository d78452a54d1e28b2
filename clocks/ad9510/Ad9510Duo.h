#pragma once

#include "clocks/ad9510/Ad9510.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// Two cascaded PLL clock chips as one timebase: an AD9510 locked to the selected reference
// clocks a second PLL timebase, whose four outputs are this timebase's outputs. Each chip plans
// and programs itself; this class hands frequencies down the chain (at Initialize too) and
// copies the second chip's results back. Without both chips installed it does nothing.
class Ad9510Duo_Tb : public PllTimebaseDevice
{
public:
    // Takes ownership of both; either may be null.
    Ad9510Duo_Tb(Ad9510_Tb* primary, SerialPllTimebaseDevice* secondary);
    ~Ad9510Duo_Tb() override;

    // PllTimebaseDevice
    void SetDividerHdw(unsigned, std::uint32_t) override {}
    bool IsValidDivider(unsigned, std::uint32_t) override { return true; }
    void FindDividers(unsigned, float, std::uint32_t&, std::uint32_t&) override {}
    void ApplyOutputEnable(unsigned, bool) override {}
    void Initialize() override;
    void Reapply() override;
    unsigned AdcOutputIndex() override;
    unsigned DacOutputIndex() override;
    unsigned AdcClockMultiplier() override;
    unsigned DacClockMultiplier() override;
    void FrequencyModeUpdate() override {}
    void DividerModeUpdate() override {}
    void SetAdcClock(double hz) override;
    void SetDacClock(double hz) override;

    // Chip 0 is the primary, any other number the secondary; a missing chip is not reached.
    virtual void WriteRegister(int chip, std::uint16_t address, std::uint8_t value);
    virtual std::uint8_t ReadRegister(int chip, std::uint16_t address);

    void SetPrimary(Ad9510_Tb* primary) { m_primary.reset(primary); }
    void SetSecondary(SerialPllTimebaseDevice* secondary) { m_secondary.reset(secondary); }
    bool HasChips() const { return m_primary && m_secondary; }
    Ad9510_Tb* Primary() const { return m_primary.get(); }
    SerialPllTimebaseDevice* Secondary() const { return m_secondary.get(); }

    void SetReferenceSource(std::int32_t source);
    std::int32_t ReferenceSource() const;
    void UseDirectClock();
    void SetClockMode(std::int32_t mode);
    std::int32_t ClockMode() const;
    void SetExternalClockSelect(std::int32_t selection);
    std::int32_t ExternalClockSelect() const;
    std::int32_t Decimation() const;
    bool IsLocked();

    std::int32_t PostDividerStyle = 1;
    bool LimitMasterPll = false;
    double MasterPll_MaxOutput = 0.0;

private:
    // The secondary follows the primary's achieved active-output frequency.
    void FeedSecondary();
    // The secondary's outputs as this timebase's: fed 0 Hz by an unprogrammed primary, it
    // reports 0 Hz itself.
    void CopySecondaryOutputs(bool requested);

    std::unique_ptr<Ad9510_Tb> m_primary;
    std::unique_ptr<SerialPllTimebaseDevice> m_secondary;
};

} // namespace Corvane
