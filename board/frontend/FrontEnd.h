#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "board/map/SubDevice.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <memory>

namespace Corvane {

class ITimebaseRate;
class MultiTimebaseDevice;

// Engine run bits, software triggers and test signals of the input (ADC) and output (DAC)
// converters, and the external sync select. Directions: 0 input, 1 output, 2 both; any other
// touches no bit but still flushes.
class TarvoAFE_Common : public ITarvoSubDevice
{
public:
    static constexpr int Input = 0, Output = 1, Both = 2;

    struct Record
    {
        std::uint32_t testControl = FrontEndLayout::TestControl;
        std::uint32_t engine = FrontEndLayout::Engine;
        std::uint32_t softwareTrigger = FrontEndLayout::SoftwareTrigger;
        std::uint32_t extSyncSelect = FrontEndLayout::ExtSyncSelect;
    };

    class TestControlRegister : public Register
    {
    public:
        TestControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), InputEnable(*this, FrontEndLayout::InputTestEnableBit),
              InputMode(*this, FrontEndLayout::InputTestMode),
              OutputEnable(*this, FrontEndLayout::OutputTestEnableBit),
              OutputMode(*this, FrontEndLayout::OutputTestMode)
        {
        }
        RegisterBit InputEnable;
        RegisterBitGroup InputMode;
        RegisterBit OutputEnable;
        RegisterBitGroup OutputMode;
    };
    // Engine run and software trigger words: field writes change the copy, one flush writes it.
    class DirectionBitsRegister : public CachedShadowRegister
    {
    public:
        DirectionBitsRegister(IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister(space, index, 0), In(*this, FrontEndLayout::InputBit),
              Out(*this, FrontEndLayout::OutputBit)
        {
        }
        RegisterBit In, Out;
    };
    using EngineRegister = DirectionBitsRegister;
    using SoftwareTriggerRegister = DirectionBitsRegister;
    class ExtSyncSelectRegister : public Register
    {
    public:
        ExtSyncSelectRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Select(*this, FrontEndLayout::ExtSyncBit)
        {
        }
        RegisterBit Select;
    };

    TarvoAFE_Common(IRequires_Nothing& requirements, IAddressingSpace& window,
                    const Record& record);

    // When enabled: both engines stopped, both test signals off.
    void Reset() override;
    // When enabled: both engines stopped.
    void Configure() override;

    void SetEngineRun(int direction, bool run);
    void SetSoftwareTrigger(int direction, bool on);
    void StopEngines();
    void SetTestControl(int direction, bool enable, std::uint32_t mode);
    void SetAllTestControls(bool enable, std::uint32_t mode);
    // 0 clears, 1 sets; any other value changes nothing.
    void SetExtSyncSelect(int value);
    int ExtSyncSelect();

private:
    static void SetDirectionBits(DirectionBitsRegister& reg, int direction, bool on);
    std::uint32_t Mode(std::uint32_t mode);

    TestControlRegister m_testControl;
    EngineRegister m_engine;
    SoftwareTriggerRegister m_trigger;
    ExtSyncSelectRegister m_extSync;
};

// The board's sample clock as the acquisition engine sees it.
class ITarvoClockIo
{
public:
    virtual ~ITarvoClockIo() = default;
    virtual double ActualRate() = 0;
    virtual void SetRate(double hz) = 0;
    virtual double Rate() = 0;
    virtual ITimebaseRate* AdcTimebase() = 0;
    virtual ITimebaseRate* DacTimebase() = 0;
    virtual ITimebaseRate* SystemTimebase() = 0;
    // 1: the PLL makes the clock from the reference; anything else: the external clock at the
    // clock input, divided. ClockSource is true for the PLL.
    virtual void SetClockSource(int source) = 0;
    virtual bool ClockSource() = 0;
    virtual void SetExtClockSelect(bool on) = 0;
    virtual bool ExtClockSelect() = 0;
    // 1: the second reference; anything else: the first.
    virtual void SetReferenceSource(int source) = 0;
    virtual bool ReferenceSource() = 0;
    virtual void SetReferenceFrequency(double hz) = 0;
    virtual double ReferenceFrequency() = 0;
    virtual bool PllLocked() = 0;
};

// What the board's clock sub-device asks of its AD951x PLL driver.
class IAd951xPll
{
public:
    virtual ~IAd951xPll() = default;
    virtual void Initialize() = 0;
    virtual void Reapply() = 0;
    virtual void SetRate(double hz) = 0;
    virtual double Rate() = 0;
    virtual double ActualRate() = 0;
    // The rates the next plans may make: above `above`, at most `atMost`.
    virtual void SetRateWindow(double above, double atMost) = 0;
    // The rate a plan asked `hz` makes within the window, found without a write.
    virtual double PlannedRate(double hz) = 0;
    virtual ITimebaseRate* AdcView() = 0;
    virtual ITimebaseRate* DacView() = 0;
    virtual ITimebaseRate* SystemView() = 0;
    virtual int ClockModeSelect() = 0;
    virtual void SetClockModeSelect(int mode) = 0;
    virtual void SetFrequencyMode(bool on) = 0;
    virtual void SetClockInputPath(bool external) = 0;
    // Seen by the chip at the next Reapply.
    virtual void SetControlFlag(bool on) = 0;
    virtual bool ControlFlag() = 0;
    virtual int ReferenceSelect() = 0;
    virtual void SetReferenceSelect(int select) = 0;
    virtual void SelectReferenceSource(int select) = 0;
    virtual int ReferenceSource() = 0;
    virtual void SetInputFrequency(int input, double hz) = 0;
    virtual double InputFrequency(int input) = 0;
    virtual bool IsLocked() = 0;
    // Phase-detector frequency of the next plan.
    virtual void SetPfdFrequency(double) {}
    // The chip's outputs with their dividers and frequencies; null when not offered.
    virtual const MultiTimebaseDevice* Outputs() { return nullptr; }
};

class ITarvo_Ad951x_RawClockDevices
{
public:
    virtual ~ITarvo_Ad951x_RawClockDevices() = default;
    virtual IAd951xPll* Pll() = 0;
};

// The board's clock sub-device: owns the AD9516 PLL driver the board creates for it and
// offers it as the clock I/O, doubling the sample rate above 1.8 GHz (SorvaAdcMode).
class TarvoAFE_Ad9516Clock : public ITarvoSubDevice
{
public:
    class TarvoClockIo final : public ITarvoClockIo
    {
    public:
        explicit TarvoClockIo(TarvoAFE_Ad9516Clock& owner) : m_owner(&owner) {}
        double ActualRate() override;
        void SetRate(double hz) override;
        double Rate() override;
        ITimebaseRate* AdcTimebase() override;
        ITimebaseRate* DacTimebase() override;
        ITimebaseRate* SystemTimebase() override;
        void SetClockSource(int source) override;
        bool ClockSource() override;
        void SetExtClockSelect(bool on) override;
        bool ExtClockSelect() override;
        void SetReferenceSource(int source) override;
        bool ReferenceSource() override;
        void SetReferenceFrequency(double hz) override;
        double ReferenceFrequency() override;
        bool PllLocked() override;

    private:
        IAd951xPll& P() { return *m_owner->m_pll; }
        TarvoAFE_Ad9516Clock* m_owner;
    };
    class TarvoRawClockDevices final : public ITarvo_Ad951x_RawClockDevices
    {
    public:
        explicit TarvoRawClockDevices(TarvoAFE_Ad9516Clock& owner) : m_owner(&owner) {}
        IAd951xPll* Pll() override { return m_owner->Pll(); }

    private:
        TarvoAFE_Ad9516Clock* m_owner;
    };

    TarvoAFE_Ad9516Clock(IRequires_Nothing& requirements, IAd951xFactory& factory);
    ~TarvoAFE_Ad9516Clock() override;

    // Creates the PLL whatever the enabled flag.
    void ResolveRequirements() override;
    void Reset() override;
    void Preconfigure() override;
    void Configure() override {}

    IAd951xPll* Pll() const { return m_pll.get(); }
    ITarvoClockIo& ClockIo() { return m_clockIo; }
    ITarvo_Ad951x_RawClockDevices& RawDevices() { return m_raw; }
    std::uint32_t Multiplier() const { return m_multiplier; }

private:
    IAd951xFactory* m_factory;
    std::unique_ptr<IAd951xPll> m_pll;
    TarvoClockIo m_clockIo{*this};
    TarvoRawClockDevices m_raw{*this};
    std::uint32_t m_multiplier = 1;
};

} // namespace Corvane
