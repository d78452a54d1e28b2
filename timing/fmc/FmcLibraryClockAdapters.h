#pragma once

#include "board/frontend/FrontEnd.h"
#include "clocks/ad9510/Ad9510Duo.h"
#include "clocks/cdce/Cdce62005.h"
#include "clocks/lmk/Lmk04800.h"
#include "timing/fmc/FmcClockAdapters.h"

namespace Corvane {

// Creates the LMK04800 driver of an FMC clock adapter, which owns it.
class IRequires_LmkFmcClocks
{
public:
    virtual Lmk04800* CreatePll() = 0;
    virtual ~IRequires_LmkFmcClocks() = default;
};

// Creates the CDCE62005 driver of an FMC analog front end's clock adapter, which owns it.
class IRequires_AfeFmcClocks
{
public:
    virtual Cdce62005* CreatePll() = 0;
    virtual ~IRequires_AfeFmcClocks() = default;
};

// Creates the two chips of a dual AD9510 clock; the adapter's wrapper owns them.
class IRequires_Ad9510DuoFmcClocks
{
public:
    virtual Ad9510_Tb* CreatePrimary() = 0;
    virtual SerialPllTimebaseDevice* CreateSecondary() = 0;
    virtual ~IRequires_Ad9510DuoFmcClocks() = default;
};

class ILmkRawClockDevices
{
public:
    virtual ~ILmkRawClockDevices() = default;
    virtual Lmk04800* Pll() = 0;
};

class IFmcRawClockDevices
{
public:
    virtual ~IFmcRawClockDevices() = default;
    virtual Cdce62005* Pll() = 0;
};

class IAd9510DuoRawClockDevices
{
public:
    virtual ~IAd9510DuoRawClockDevices() = default;
    virtual Ad9510Duo_Tb* Pll() = 0;
};

// The clock I/O slots every library adapter forwards the same way.
template <class Adapter> class FmcClockIoOf : public IFmcClockIo
{
public:
    explicit FmcClockIoOf(Adapter& owner) : m_owner(&owner) {}
    double ActualRate() override { return m_owner->ActualRate(); }
    void SetRate(double hz) override { m_owner->SetRate(hz); }
    double Rate() override { return m_owner->Rate(); }
    ITimebaseRate& AdcRate() override { return m_owner->AdcRate(); }
    ITimebaseRate& DacRate() override { return m_owner->DacRate(); }
    ITimebaseRate& SystemRate() override { return m_owner->SystemRate(); }
    void SetSampleClockSource(int source) override { m_owner->SetSampleClockSource(source); }
    int SampleClockSource() override { return m_owner->SampleClockSource(); }
    void SetReferenceRate(double hz) override { m_owner->SetReferenceRate(hz); }
    double ReferenceRate() override { return m_owner->ReferenceRate(); }
    bool PllLocked() override { return m_owner->PllLocked(); }

protected:
    Adapter* m_owner;
};

// An FMC module's LMK04800 with the module's clock control word.
class FmcLMK_Clock : public FmcPllClockAdapter<Lmk04800, IRequires_LmkFmcClocks>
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

    class FmcClockIo final : public FmcClockIoOf<FmcLMK_Clock>
    {
    public:
        using FmcClockIoOf::FmcClockIoOf;
        // Control bit 0 = (selection != 0); the getter returns the bit.
        void SetExtClockSrcSelection(int selection) override;
        int ExtClockSrcSelection() override;
        // 2: reference index 0; anything else index 1.
        void SetReferenceClockSource(int source) override;
        // 2 with index 0 selected, else 0.
        int ReferenceClockSource() override;
    };

    class FmcRawClockDevices final : public ILmkRawClockDevices
    {
    public:
        explicit FmcRawClockDevices(FmcLMK_Clock& owner) : m_owner(&owner) {}
        Lmk04800* Pll() override { return m_owner->Pll(); }

    private:
        FmcLMK_Clock* m_owner;
    };

    FmcLMK_Clock(IRequires_LmkFmcClocks& supplier, IAddressingSpace& space,
                 const FmcClockRecord& record);

    // 1: the PLL; anything else: the external clock (operating mode 16).
    void SetSampleClockSource(int source);
    int SampleClockSource();

    IFmcClockIo& ClockIo() { return m_clockIo; }
    FmcRawClockDevices& RawDevices() { return m_raw; }

private:
    ClockControlRegister m_control;
    FmcClockIo m_clockIo{*this};
    FmcRawClockDevices m_raw{*this};
};

// An FMC analog front end's CDCE62005.
class FmcAFE_Clock : public FmcPllClockAdapter<Cdce62005, IRequires_AfeFmcClocks>
{
public:
    class FmcClockIo final : public FmcClockIoOf<FmcAFE_Clock>
    {
    public:
        using FmcClockIoOf::FmcClockIoOf;
        void SetExtClockSrcSelection(int) override {}
        int ExtClockSrcSelection() override { return 0; }
        // 0: reference code 1; 2: code 4; anything else code 2.
        void SetReferenceClockSource(int source) override;
        // Code 1: 0; code 2: 1; anything else 2.
        int ReferenceClockSource() override;
    };

    class FmcRawClockDevices final : public IFmcRawClockDevices
    {
    public:
        explicit FmcRawClockDevices(FmcAFE_Clock& owner) : m_owner(&owner) {}
        Cdce62005* Pll() override { return m_owner->Pll(); }

    private:
        FmcAFE_Clock* m_owner;
    };

    explicit FmcAFE_Clock(IRequires_AfeFmcClocks& supplier) : FmcPllClockAdapter(supplier) {}

    void SetSampleClockSource(int source);
    int SampleClockSource();

    IFmcClockIo& ClockIo() { return m_clockIo; }
    FmcRawClockDevices& RawDevices() { return m_raw; }

private:
    FmcClockIo m_clockIo{*this};
    FmcRawClockDevices m_raw{*this};
};

// Two cascaded AD9510 chips behind one wrapper held by value (built without chips and with
// auto-apply off); the chips come from the supplier and the wrapper owns them.
class FmcAd9510Duo_Clock : public ITarvoSubDevice
{
public:
    class AdClockIo final : public ITarvoClockIo
    {
    public:
        explicit AdClockIo(FmcAd9510Duo_Clock& owner) : m_owner(&owner) {}
        double ActualRate() override { return m_owner->m_duo.ActualRate(); }
        void SetRate(double hz) override { m_owner->m_duo.SetRate(hz); }
        double Rate() override { return m_owner->m_duo.Rate(); }
        ITimebaseRate* AdcTimebase() override { return &m_owner->m_duo.AdcView(); }
        ITimebaseRate* DacTimebase() override { return &m_owner->m_duo.DacView(); }
        ITimebaseRate* SystemTimebase() override { return &m_owner->m_duo.SystemView(); }
        // 1: clock mode 1 (the PLL); anything else: the direct clock.
        void SetClockSource(int source) override;
        bool ClockSource() override { return m_owner->m_duo.ClockMode() == 1; }
        void SetExtClockSelect(bool on) override { m_owner->SetExternalClockSelect(on ? 1 : 0); }
        bool ExtClockSelect() override { return m_owner->ExternalClockSelect() == 1; }
        // The logical source's input, when enabled, becomes the reference.
        void SetReferenceSource(int source) override;
        bool ReferenceSource() override;
        void SetReferenceFrequency(double hz) override;
        double ReferenceFrequency() override;
        bool PllLocked() override { return m_owner->m_duo.IsLocked(); }

    private:
        FmcAd9510Duo_Clock* m_owner;
    };

    class FmcRawClockDevices final : public IAd9510DuoRawClockDevices
    {
    public:
        explicit FmcRawClockDevices(FmcAd9510Duo_Clock& owner) : m_owner(&owner) {}
        Ad9510Duo_Tb* Pll() override { return m_owner->Pll(); }

    private:
        FmcAd9510Duo_Clock* m_owner;
    };

    explicit FmcAd9510Duo_Clock(IRequires_Ad9510DuoFmcClocks& supplier);

    // When enabled: primary, then secondary from the supplier.
    void ResolveRequirements() override;
    // When enabled: the wrapper initialised.
    void Reset() override;
    // When enabled: the wrapper's plan re-applied.
    void Preconfigure() override;
    void Configure() override {}

    // Forwards (selection == 1) to the wrapper.
    virtual void SetExternalClockSelect(int selection);
    // 1 when the wrapper reports 1.
    virtual int ExternalClockSelect();

    Ad9510Duo_Tb* Pll() { return &m_duo; }
    ITarvoClockIo& ClockIo() { return m_clockIo; }
    FmcRawClockDevices& RawDevices() { return m_raw; }

private:
    IRequires_Ad9510DuoFmcClocks* m_supplier;
    Ad9510Duo_Tb m_duo{nullptr, nullptr};
    AdClockIo m_clockIo{*this};
    FmcRawClockDevices m_raw{*this};
};

} // namespace Corvane
