#pragma once

#include "board/frontend/FrontEnd.h"
#include "board/frontend/FrontEndLayout.h"
#include "board/map/SubDevice.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <memory>

namespace Corvane {

class ISuppliesI2CDeviceRequirements;

// The I2C device through which a VCXO is programmed, with its reset and one control line.
class ITarvo_I2C_uDevice
{
public:
    virtual ~ITarvo_I2C_uDevice() = default;
    virtual void Reset() = 0;
    virtual ISuppliesI2CDeviceRequirements* I2cDevice() = 0;
    virtual void SetControl(bool on) = 0;
};

// What the generic clock and its users ask of its VCXO driver.
class IStdVcxo
{
public:
    virtual ~IStdVcxo() = default;
    virtual void Initialize() = 0;
    virtual void Reapply() = 0;
    // Programs the chip at once.
    virtual void SetFrequency(double hz) = 0;
    virtual double Frequency() = 0;
};

// What the generic clock asks of its PLL chip driver.
class IStdPll
{
public:
    virtual ~IStdPll() = default;
    virtual void Initialize() = 0;
    virtual void Reapply() = 0;
    // An unchanged flag does nothing; switching on initialises and reapplies.
    virtual void Enable(bool on) = 0;
    virtual void SetRate(double hz) = 0;
    virtual double Rate() = 0;
    virtual double ActualRate() = 0;
    virtual ITimebaseRate* AdcView() = 0;
    virtual ITimebaseRate* DacView() = 0;
    virtual ITimebaseRate* SystemView() = 0;
    virtual int ReferenceSource() = 0;
    virtual void SetInputFrequency(int input, double hz) = 0;
    virtual double InputFrequency(int input) = 0;
    virtual void SetAlternateMode(bool on) = 0;
    virtual bool AlternateMode() = 0;
    // 1-3: the input to follow.
    virtual void SelectReference(int input) = 0;
    virtual bool PllLocked() = 0;
};

class ITarvoRawClockDevices
{
public:
    virtual ~ITarvoRawClockDevices() = default;
    virtual IStdVcxo* Vcxo() = 0;
    virtual IStdPll* Pll() = 0;
};

// The board family's generic clock: a VCXO on an I2C linkage and a PLL chip, both from the
// board, and a clock control word with the external clock select. Every step does nothing
// while disabled, and the devices exist only when it was enabled at ResolveRequirements.
class TarvoAFE_Clock : public ITarvoSubDevice
{
public:
    struct Record
    {
        std::uint32_t unused0 = 0;
        std::uint32_t unused1 = 1;
        std::uint32_t clockControl = FrontEndLayout::ClockControl;
    };
    class ClockCtrlRegister : public Register
    {
    public:
        ClockCtrlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), ExtClockSelect(*this, FrontEndLayout::ExtClockSelectBit)
        {
        }
        RegisterBit ExtClockSelect;
    };

    // Without a PLL (a disabled clock has none) queries answer 0 and settings change nothing.
    class TarvoClockIo final : public ITarvoClockIo
    {
    public:
        explicit TarvoClockIo(TarvoAFE_Clock& owner) : m_owner(&owner) {}
        double ActualRate() override { return Ask(&IStdPll::ActualRate, 0.0); }
        void SetRate(double hz) override { Tell(&IStdPll::SetRate, hz); }
        double Rate() override { return Ask(&IStdPll::Rate, 0.0); }
        ITimebaseRate* AdcTimebase() override { return Ask(&IStdPll::AdcView, Null()); }
        ITimebaseRate* DacTimebase() override { return Ask(&IStdPll::DacView, Null()); }
        ITimebaseRate* SystemTimebase() override { return Ask(&IStdPll::SystemView, Null()); }
        void SetClockSource(int source) override { Tell(&IStdPll::SetAlternateMode, source != 1); }
        bool ClockSource() override { return !Ask(&IStdPll::AlternateMode, false); }
        void SetExtClockSelect(bool on) override { m_owner->m_control.ExtClockSelect = on; }
        bool ExtClockSelect() override { return m_owner->m_control.ExtClockSelect.Test(); }
        void SetReferenceSource(int source) override;
        bool ReferenceSource() override { return m_owner->m_referenceSelection != 1; }
        void SetReferenceFrequency(double hz) override
        {
            if (IStdPll* c = C())
                c->SetInputFrequency(c->ReferenceSource(), hz);
        }
        double ReferenceFrequency() override
        {
            IStdPll* c = C();
            return c ? c->InputFrequency(c->ReferenceSource()) : 0.0;
        }
        bool PllLocked() override { return Ask(&IStdPll::PllLocked, false); }

    private:
        IStdPll* C() { return m_owner->m_pll.get(); }
        static ITimebaseRate* Null() { return nullptr; }
        template <class R> R Ask(R (IStdPll::*query)(), R none)
        {
            IStdPll* c = C();
            return c ? (c->*query)() : none;
        }
        template <class A> void Tell(void (IStdPll::*set)(A), A value)
        {
            if (IStdPll* c = C())
                (c->*set)(value);
        }
        TarvoAFE_Clock* m_owner;
    };
    class TarvoRawClockDevices final : public ITarvoRawClockDevices
    {
    public:
        explicit TarvoRawClockDevices(TarvoAFE_Clock& owner) : m_owner(&owner) {}
        IStdVcxo* Vcxo() override { return m_owner->Vcxo(); }
        IStdPll* Pll() override { return m_owner->Pll(); }

    private:
        TarvoAFE_Clock* m_owner;
    };

    TarvoAFE_Clock(IRequires_StdClocks& requirements, IAddressingSpace& window,
                   const Record& record);
    ~TarvoAFE_Clock() override;

    void ResolveRequirements() override;
    void Reset() override;
    void Preconfigure() override;
    void Configure() override {}

    void SetVcxoControl(bool on);
    IStdVcxo* Vcxo() const { return m_vcxo.get(); }
    IStdPll* Pll() const { return m_pll.get(); }
    ITarvoClockIo& ClockIo() { return m_clockIo; }
    ITarvoRawClockDevices& RawDevices() { return m_raw; }

private:
    IRequires_StdClocks* m_requirements;
    ClockCtrlRegister m_control;
    // Destroyed PLL first, then the VCXO, then the linkage.
    std::unique_ptr<ITarvo_I2C_uDevice> m_linkage;
    std::unique_ptr<IStdVcxo> m_vcxo;
    std::unique_ptr<IStdPll> m_pll;
    TarvoClockIo m_clockIo{*this};
    TarvoRawClockDevices m_raw{*this};
    int m_referenceSelection = 1;
};

// What the clock mux asks of its multiplexer chip driver.
class IClockMuxChip
{
public:
    virtual ~IClockMuxChip() = default;
    virtual void Initialize() = 0;
    virtual void Update() = 0;
};

class IRequires_ClockMux
{
public:
    virtual IClockMuxChip* CreateClockMux(int mux) = 0; // caller owns
    virtual ~IRequires_ClockMux() = default;
};

// Owns one clock multiplexer chip: initialised at reset, updated at pre-configuration.
class Tarvo_ClockMux : public ITarvoSubDevice
{
public:
    Tarvo_ClockMux(IRequires_ClockMux& requirements, int mux);
    ~Tarvo_ClockMux() override;

    void ResolveRequirements() override;
    void Reset() override;
    void Preconfigure() override;
    void Configure() override {}

    IClockMuxChip* Mux() const { return m_mux.get(); }

private:
    IRequires_ClockMux* m_requirements;
    std::unique_ptr<IClockMuxChip> m_mux;
    int m_number;
};

} // namespace Corvane
