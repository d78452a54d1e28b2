#pragma once

#include "board/map/SubDevice.h"
#include "clocks/TimebaseDevice.h"
#include "clocks/lmk04820/Lmk04820.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/fmc/FmcClockAdaptersLayout.h"

#include <memory>

namespace Corvane {

// Creates the LMK04820 driver of a board's clock adapter, which owns it.
class IRequires_Lmk20FmcClocks
{
public:
    virtual Lmk04820* CreatePll() = 0;
    virtual ~IRequires_Lmk20FmcClocks() = default;
};

// The head every FMC clock I/O interface shares: rates, rate views and the sample clock source.
class IFmcClockIoHead
{
public:
    virtual ~IFmcClockIoHead() = default;
    virtual double ActualRate() = 0;
    virtual void SetRate(double hz) = 0;
    virtual double Rate() = 0;
    virtual ITimebaseRate& AdcRate() = 0;
    virtual ITimebaseRate& DacRate() = 0;
    virtual ITimebaseRate& SystemRate() = 0;
    // 1: the internal clock (the PLL); anything else: the external clock.
    virtual void SetSampleClockSource(int source) = 0;
    // 1 with the internal clock, else 0.
    virtual int SampleClockSource() = 0;
};

// The Harlo carrier's clock I/O.
class IHarloClockIo : public IFmcClockIoHead
{
public:
    // 1 and 2: reference input 1 or 2; anything else input 0.
    virtual void SetReferenceClockSource(int source) = 0;
    virtual int ReferenceClockSource() = 0;
    virtual void SetReferenceRate(double hz) = 0;
    virtual double ReferenceRate() = 0;
    virtual void SetLowLatencySync(bool on) = 0;
    virtual bool LowLatencySync() = 0;
    virtual bool PllLocked() = 0;
};

// The Quessa board's clock I/O.
class IQuessaClockIo : public IFmcClockIoHead
{
public:
    virtual void SetExtClockSrcSelection(int selection) = 0;
    virtual int ExtClockSrcSelection() = 0;
    // 0: reference input 1; 2: input 2; anything else input 0.
    virtual void SetReferenceClockSource(int source) = 0;
    virtual int ReferenceClockSource() = 0;
    virtual void SetReferenceRate(double hz) = 0;
    virtual double ReferenceRate() = 0;
    virtual bool PllLocked() = 0;
    virtual bool SerDesCalibrationOk() = 0;
};

// The clock I/O of the library's FMC adapters.
class IFmcClockIo : public IFmcClockIoHead
{
public:
    virtual void SetExtClockSrcSelection(int selection) = 0;
    virtual int ExtClockSrcSelection() = 0;
    virtual void SetReferenceClockSource(int source) = 0;
    virtual int ReferenceClockSource() = 0;
    virtual void SetReferenceRate(double hz) = 0;
    virtual double ReferenceRate() = 0;
    virtual bool PllLocked() = 0;
};

class ILmk20RawClockDevices
{
public:
    virtual ~ILmk20RawClockDevices() = default;
    virtual Lmk04820* Pll() = 0;
};

// A rate view that plans nothing and reads 0: what an adapter without its chip hands out.
class NullTimebaseRate final : public ITimebaseRate
{
public:
    void SetRate(double) override {}
    double Rate() override { return 0.0; }
    double ActualRate() override { return 0.0; }
    double ClockFrequency() override { return 0.0; }
    double ActualClockFrequency() override { return 0.0; }
    double ScaledClockFrequency() override { return 0.0; }
    double ActualScaledClockFrequency() override { return 0.0; }

    static NullTimebaseRate& Instance();
};

// What the adapters over one owned chip driver share: the driver obtained from the supplier at
// ResolveRequirements, its life cycle, and the clock I/O operations that do not differ between
// chips. Every clock I/O call needs the driver; without one (a disabled adapter, or before
// ResolveRequirements) the calls do nothing and read 0.
template <class Chip, class Supplier> class FmcPllClockAdapter : public ITarvoSubDevice
{
public:
    using Layout = FmcClockAdaptersLayout;

    // When enabled: the chip driver from the supplier.
    void ResolveRequirements() override
    {
        if (Enabled())
            m_pll.reset(m_supplier->CreatePll());
    }
    // When enabled: chip enabled (initialised and re-applied on a change), then initialised.
    void Reset() override
    {
        if (!Enabled() || !m_pll)
            return;
        if constexpr (requires(Chip & chip) { chip.SetEnabled(true, false); })
            m_pll->SetEnabled(true, false);
        else
            m_pll->SetEnabled(true);
        m_pll->Initialize();
    }
    // When enabled: the plan re-applied.
    void Preconfigure() override
    {
        if (Enabled() && m_pll)
            m_pll->Reapply();
    }
    void Configure() override {}

    Chip* Pll() const { return m_pll.get(); }

    double ActualRate() { return m_pll ? m_pll->ActualRate() : 0.0; }
    void SetRate(double hz)
    {
        if (m_pll)
            m_pll->SetRate(hz);
    }
    double Rate() { return m_pll ? m_pll->Rate() : 0.0; }
    ITimebaseRate& AdcRate() { return View(&PllTimebaseDevice::AdcView); }
    ITimebaseRate& DacRate() { return View(&PllTimebaseDevice::DacView); }
    ITimebaseRate& SystemRate() { return View(&PllTimebaseDevice::SystemView); }
    // The frequency of the input the driver's reference source names.
    void SetReferenceRate(double hz)
    {
        if (m_pll)
            m_pll->SetInputFrequency(ReferenceInput(), hz);
    }
    double ReferenceRate() { return m_pll ? m_pll->InputFrequency(ReferenceInput()) : 0.0; }
    bool PllLocked() { return m_pll && m_pll->IsLocked(); }

protected:
    explicit FmcPllClockAdapter(Supplier& supplier) : m_supplier(&supplier) {}

    // Takes the driver, deleting the one held; a null driver is ignored.
    void ReplacePll(Chip* pll)
    {
        if (pll)
            m_pll.reset(pll);
    }

private:
    template <class ViewType> ITimebaseRate& View(ViewType& (PllTimebaseDevice::*view)())
    {
        if (!m_pll)
            return NullTimebaseRate::Instance();
        return (static_cast<PllTimebaseDevice&>(*m_pll).*view)();
    }
    unsigned ReferenceInput() const
    {
        return static_cast<unsigned>(m_pll->PllTimebaseDevice::ReferenceSource());
    }

    Supplier* m_supplier;
    std::unique_ptr<Chip> m_pll;
};

// What the three LMK04820 adapters share beside that: the sample clock source.
class Lmk20ClockAdapter : public FmcPllClockAdapter<Lmk04820, IRequires_Lmk20FmcClocks>
{
public:
    // External: reference input 1 first, then the external clock mode.
    void SetSampleClockSource(int source);
    int SampleClockSource();

protected:
    using FmcPllClockAdapter::FmcPllClockAdapter;
};

// The Harlo carrier's LMK04820.
class HarloLMK20_Clock final : public Lmk20ClockAdapter
{
public:
    class HarloClockIo final : public IHarloClockIo
    {
    public:
        explicit HarloClockIo(HarloLMK20_Clock& owner) : m_owner(&owner) {}
        double ActualRate() override { return m_owner->ActualRate(); }
        void SetRate(double hz) override { m_owner->SetRate(hz); }
        double Rate() override { return m_owner->Rate(); }
        ITimebaseRate& AdcRate() override { return m_owner->AdcRate(); }
        ITimebaseRate& DacRate() override { return m_owner->DacRate(); }
        ITimebaseRate& SystemRate() override { return m_owner->SystemRate(); }
        void SetSampleClockSource(int source) override { m_owner->SetSampleClockSource(source); }
        int SampleClockSource() override { return m_owner->SampleClockSource(); }
        void SetReferenceClockSource(int source) override;
        int ReferenceClockSource() override;
        void SetReferenceRate(double hz) override { m_owner->SetReferenceRate(hz); }
        double ReferenceRate() override { return m_owner->ReferenceRate(); }
        void SetLowLatencySync(bool on) override;
        bool LowLatencySync() override;
        bool PllLocked() override { return m_owner->PllLocked(); }

    private:
        HarloLMK20_Clock* m_owner;
    };

    class RawClockDevices final : public ILmk20RawClockDevices
    {
    public:
        explicit RawClockDevices(HarloLMK20_Clock& owner) : m_owner(&owner) {}
        Lmk04820* Pll() override { return m_owner->Pll(); }
        // A null driver is ignored; otherwise the one held is deleted and this one kept.
        void ReplacePll(Lmk04820* pll) { m_owner->ReplacePll(pll); }

    private:
        HarloLMK20_Clock* m_owner;
    };

    // Only the supplier is used; the carrier's PLL driver knows its own words.
    HarloLMK20_Clock(IRequires_Lmk20FmcClocks& supplier, IAddressingSpace& space,
                     const FmcClockRecord& record);

    IHarloClockIo& ClockIo() { return m_clockIo; }
    RawClockDevices& RawDevices() { return m_raw; }

private:
    HarloClockIo m_clockIo{*this};
    RawClockDevices m_raw{*this};
};

// The Quessa board's LMK04820 and its clock control word.
class QuessaLMK20_Clock final : public Lmk20ClockAdapter
{
public:
    class ClockControlRegister : public Register
    {
    public:
        ClockControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("ClockControlRegister", space, index)
        {
        }
        RegisterBit externalClockSelect{*this, Layout::ExternalClockSelectBit};
    };

    class QuessaClockIo final : public IQuessaClockIo
    {
    public:
        explicit QuessaClockIo(QuessaLMK20_Clock& owner) : m_owner(&owner) {}
        double ActualRate() override { return m_owner->ActualRate(); }
        void SetRate(double hz) override { m_owner->SetRate(hz); }
        double Rate() override { return m_owner->Rate(); }
        ITimebaseRate& AdcRate() override { return m_owner->AdcRate(); }
        ITimebaseRate& DacRate() override { return m_owner->DacRate(); }
        ITimebaseRate& SystemRate() override { return m_owner->SystemRate(); }
        void SetSampleClockSource(int source) override { m_owner->SetSampleClockSource(source); }
        int SampleClockSource() override { return m_owner->SampleClockSource(); }
        // Control bit 0 = (selection != 0).
        void SetExtClockSrcSelection(int selection) override;
        // 1 when control bit 0 is clear.
        int ExtClockSrcSelection() override;
        void SetReferenceClockSource(int source) override;
        int ReferenceClockSource() override;
        void SetReferenceRate(double hz) override { m_owner->SetReferenceRate(hz); }
        double ReferenceRate() override { return m_owner->ReferenceRate(); }
        bool PllLocked() override { return m_owner->PllLocked(); }
        // The driver's success flag of its last output synchronisation and the calibration
        // after it.
        bool SerDesCalibrationOk() override;

    private:
        QuessaLMK20_Clock* m_owner;
    };

    class QuessaRawClockDevices final : public ILmk20RawClockDevices
    {
    public:
        explicit QuessaRawClockDevices(QuessaLMK20_Clock& owner) : m_owner(&owner) {}
        Lmk04820* Pll() override { return m_owner->Pll(); }

    private:
        QuessaLMK20_Clock* m_owner;
    };

    QuessaLMK20_Clock(IRequires_Lmk20FmcClocks& supplier, IAddressingSpace& space,
                      const FmcClockRecord& record);

    IQuessaClockIo& ClockIo() { return m_clockIo; }
    QuessaRawClockDevices& RawDevices() { return m_raw; }
    ClockControlRegister& ClockControl() { return m_control; }

private:
    ClockControlRegister m_control;
    QuessaClockIo m_clockIo{*this};
    QuessaRawClockDevices m_raw{*this};
};

// The library's LMK04820 adapter: logical reference sources mapped to the chip's inputs, no
// external clock selection of its own.
class FmcLMK20_Clock : public Lmk20ClockAdapter
{
public:
    class FmcClockIo final : public IFmcClockIo
    {
    public:
        explicit FmcClockIo(FmcLMK20_Clock& owner) : m_owner(&owner) {}
        double ActualRate() override { return m_owner->ActualRate(); }
        void SetRate(double hz) override { m_owner->SetRate(hz); }
        double Rate() override { return m_owner->Rate(); }
        ITimebaseRate& AdcRate() override { return m_owner->AdcRate(); }
        ITimebaseRate& DacRate() override { return m_owner->DacRate(); }
        ITimebaseRate& SystemRate() override { return m_owner->SystemRate(); }
        void SetSampleClockSource(int source) override { m_owner->SetSampleClockSource(source); }
        int SampleClockSource() override { return m_owner->SampleClockSource(); }
        void SetExtClockSrcSelection(int selection) override
        {
            m_owner->SetExternalClockSelect(selection);
        }
        int ExtClockSrcSelection() override { return m_owner->ExternalClockSelect(); }
        // The source's input, when that input is enabled, becomes the reference.
        void SetReferenceClockSource(int source) override;
        int ReferenceClockSource() override;
        void SetReferenceRate(double hz) override { m_owner->SetReferenceRate(hz); }
        double ReferenceRate() override { return m_owner->ReferenceRate(); }
        bool PllLocked() override { return m_owner->PllLocked(); }

    private:
        FmcLMK20_Clock* m_owner;
    };

    class FmcRawClockDevices final : public ILmk20RawClockDevices
    {
    public:
        explicit FmcRawClockDevices(FmcLMK20_Clock& owner) : m_owner(&owner) {}
        Lmk04820* Pll() override { return m_owner->Pll(); }

    private:
        FmcLMK20_Clock* m_owner;
    };

    explicit FmcLMK20_Clock(IRequires_Lmk20FmcClocks& supplier) : Lmk20ClockAdapter(supplier) {}

    virtual void SetExternalClockSelect(int) {}
    virtual int ExternalClockSelect() { return 0; }

    IFmcClockIo& ClockIo() { return m_clockIo; }
    FmcRawClockDevices& RawDevices() { return m_raw; }

private:
    FmcClockIo m_clockIo{*this};
    FmcRawClockDevices m_raw{*this};
};

} // namespace Corvane
