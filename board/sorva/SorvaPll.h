#pragma once

#include "board/frontend/FrontEnd.h"
#include "board/frontend/FrontEndLayout.h"
#include "clocks/ad951x/Ad9516.h"
#include "clocks/ad951x/Ad9516Layout.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// Where the board's AD9516 serial engine sits, and the VCO range of hardware variant 1.
struct SorvaPllLayout
{
    static constexpr std::uint32_t Window = FrontEndLayout::Window;
    static constexpr Ad951xRegisterIndexes Indexes{FrontEndLayout::Ad9516Pll,
                                                   FrontEndLayout::Ad9516Serial};
    // Variant 1 carries the AD9516-1 and its VCO range.
    static constexpr std::uint32_t WideVcoVariant = 1;
    static constexpr double WideVcoMinimum = Ad9516Layout::VcoRanges[1].minimum;
    static constexpr double WideVcoMaximum = Ad9516Layout::VcoRanges[1].maximum;
};

// The board's AD9516 driver as the clock sub-device sees it.
class Tarvo_Sorva_PllAdapter final : public IAd951xPll
{
public:
    explicit Tarvo_Sorva_PllAdapter(std::unique_ptr<Tarvo_Sorva_Pll> pll);

    void Initialize() override { m_pll->Initialize(); }
    void Reapply() override { m_pll->Reapply(); }
    void SetRate(double hz) override { m_pll->SetRate(hz); }
    double Rate() override { return m_pll->Rate(); }
    double ActualRate() override { return m_pll->ActualRate(); }
    void SetRateWindow(double above, double atMost) override
    {
        m_pll->SetRateWindow(above, atMost);
    }
    double PlannedRate(double hz) override { return m_pll->PlannedRate(hz); }
    ITimebaseRate* AdcView() override { return &m_pll->AdcView(); }
    ITimebaseRate* DacView() override { return &m_pll->DacView(); }
    ITimebaseRate* SystemView() override { return &m_pll->SystemView(); }
    int ClockModeSelect() override { return m_pll->ClockModeSelect; }
    void SetClockModeSelect(int mode) override { m_pll->ClockModeSelect = mode; }
    void SetFrequencyMode(bool on) override { m_pll->SetFrequencyMode(on); }
    void SetClockInputPath(bool external) override { m_pll->SetClockInputPath(external); }
    void SetControlFlag(bool on) override { m_pll->SetControlFlag(on); }
    bool ControlFlag() override { return m_pll->ControlFlag(); }
    int ReferenceSelect() override { return m_pll->ReferenceSelect; }
    void SetReferenceSelect(int select) override { m_pll->ReferenceSelect = select; }
    void SelectReferenceSource(int select) override { m_pll->SelectReferenceSource(select); }
    int ReferenceSource() override { return m_pll->ReferenceSource(); }
    void SetInputFrequency(int input, double hz) override;
    double InputFrequency(int input) override;
    bool IsLocked() override { return m_pll->IsLocked(); }
    void SetPfdFrequency(double hz) override { m_pll->SetPfdFrequency(hz); }
    const MultiTimebaseDevice* Outputs() override { return m_pll.get(); }

    // The VCO range of the board's hardware variant: the wide range for variant 1, else the
    // driver's own. Chosen before Initialize, which sets the range of the chip's part instead
    // when it recognises the part id.
    void ChooseVcoRange(std::uint32_t variant);
    Tarvo_Sorva_Pll& Chip() { return *m_pll; }

private:
    std::unique_ptr<Tarvo_Sorva_Pll> m_pll;
    double m_defaultMinimum;
    double m_defaultMaximum;
};

} // namespace Corvane
