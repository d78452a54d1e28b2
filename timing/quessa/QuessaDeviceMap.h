#pragma once

#include "board/frontend/PulseRepetition.h"
#include "board/identity/Identity.h"
#include "board/map/SubDevice.h"
#include "board/monitor/Thermal.h"
#include "device/AddressingSpace.h"
#include "device/BoardDeviceDrivers.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "images/idrom/PmcIdrom.h"
#include "streaming/SimpleInterrupt.h"
#include "support/TraceLog.h"
#include "timing/fmc/FmcClockAdapters.h"
#include "timing/fmc/FmcTriggerSystems.h"
#include "timing/k7/K7FpaLoader.h"
#include "timing/k7/K7Lcd.h"
#include "timing/quessa/QuessaLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class Quessa_Pll;
class QuessaDeviceMap;

// What the Quessa board's sub-devices ask of their device map.
class ISuppliesQuessaRequirements : public IRequires_Nothing,
                                    public IRequires_Lmk20FmcClocks,
                                    public IRequires_FrameCalcDevice,
                                    public IRequires_PriClockDevice
{
};

// Frame sizes on this board count single samples.
class QuessaFrameCalcDevice final : public IFrameCalcDevice
{
public:
    int FrameGranularity() override { return 1; }
};

// The pulse clock of the board's PRI generator: the PLL's requested rate, one sample per tick.
class QuessaPriClockDevice final : public IPriClockDevice
{
public:
    QuessaPriClockDevice(QuessaDeviceMap& map, int ratio) : m_map(&map), m_ratio(ratio) {}
    double ClockRate() override;
    int ClockRatio() override { return m_ratio; }

private:
    QuessaDeviceMap* m_map;
    int m_ratio;
};

namespace QuessaDetail {

// The map's two register spaces, built before the bases that place registers on them.
struct Spaces
{
    AddressingSpace pci;
    AddressingSpace logic;
};

// The interrupt scheme switches the board's interrupts on and off; the map takes it as an
// enable state (the low 8 bits of its interrupt enable register).
class InterruptTarget : public ISimpleInterrupt
{
public:
    void InterruptEnable(bool on) final { SetInterruptState(on ? 1u : 0u); }

protected:
    virtual void SetInterruptState(std::uint32_t state) = 0;
};

} // namespace QuessaDetail

// The register map of the Quessa board: its driver object, the PCI space and the logic space
// with its three windows, the sub-devices placed in them (identity, LEDs and application reset,
// the LMK04820 clock adapter, the trigger system with the SerDes control word, the PRI
// generator, the thermal chip, the QSPI flash loader), the identification EEPROM and the
// interrupt thread. Open maps the regions, starts the thread and resets the hardware; Start
// re-applies the PLL's plan, which runs the SerDes calibration. Everything but the interrupt
// thread runs on the owner's thread; nothing is locked.
class QuessaDeviceMap : private QuessaDetail::Spaces,
                        public ISuppliesQuessaRequirements,
                        public IUsesPmcEeprom,
                        public QuessaDetail::InterruptTarget
{
public:
    using Layout = QuessaLayout;

    class PciControlRegister : public ShadowRegister
    {
    public:
        explicit PciControlRegister(IAddressingSpace& space)
            : ShadowRegister("QuessaDeviceMap::PciControlRegister", space, Layout::PciControl, 0)
        {
        }
    };

    QuessaDeviceMap();
    // Closes an open map first, so the interrupt thread never reaches a deleted driver.
    ~QuessaDeviceMap() override;
    QuessaDeviceMap(const QuessaDeviceMap&) = delete;
    QuessaDeviceMap& operator=(const QuessaDeviceMap&) = delete;

    // Requirement suppliers: each call makes a new object that the caller owns.
    IPriClockDevice* CreatePriClockDevice(int direction) override;
    Lmk04820* CreatePll() override;
    IFrameCalcDevice* CreateFrameCalcDevice(int direction) override;
    // The requested rate of the PLL's active output, hertz.
    virtual double PllRate();

    // ISimpleInterrupt
    Event& InterruptEvent() override { return m_driver->InterruptEvent(); }
    std::int64_t PendingInterrupts() override { return m_driver->PendingInterrupts(); }
    std::uint32_t NextInterrupt() override { return m_driver->NextInterrupt(); }
    // Traces the state and writes its low 8 bits to the interrupt enable register. The
    // scheme's switch (a bool) comes here as state 0 or 1.
    using QuessaDetail::InterruptTarget::InterruptEnable;
    virtual void InterruptEnable(std::uint32_t state);
    // Traces the call; the word is dropped.
    void InterruptDispatch(std::uint32_t word) override;

    // Life cycle. Open throws the driver's exception when the board cannot be opened and then
    // leaves it closed; it does nothing on an open map, as Close does on a closed one.
    void Open();
    void Close();
    bool IsOpen() const { return m_driver->IsOpen(); }
    void AfterOpen() {}
    void OpenHardware();
    void MReset();
    void PreconfigureHardware();
    void ConfigureHardware();
    void Start();
    void Stop();

    // The board `index` counts among the Quessa boards of the shared PCI identity
    // (OpenOwnBoardType); an open map opens again on it.
    void SetTarget(int index);
    int Target() const { return m_target; }
    std::int64_t DeviceCount() { return m_driver->DeviceCount(); }
    std::vector<std::string> DeviceDescriptions() const { return m_driver->DeviceDescriptions(); }

    // Untraced word access by word index. While nothing is mapped, and outside the mapped
    // region, a peek gives 0 and a poke is dropped.
    std::uint32_t LogicPeek(std::uint32_t index);
    void LogicPoke(std::uint32_t index, std::uint32_t value);
    std::uint32_t PciPeek(std::uint32_t index);
    void PciPoke(std::uint32_t index, std::uint32_t value);
    bool LogicMapped(std::uint32_t index) const;
    bool PciMapped(std::uint32_t index) const;

    static std::string ChipName(std::uint32_t code);
    std::string BoardName();
    std::string RevisionText();
    void SetControlBit1(bool on) { m_controlBit1.Assign(on); }
    bool ControlBit1() { return m_pciControl.TestBit(Layout::ControlBit1); }

    // Sub-devices.
    ITarvoLogicVersionInfo& VersionInfo() { return m_info; }
    TarvoInfo& Info() { return m_info; }
    QuessaLedReset& LedReset() { return m_ledReset; }
    QuessaLMK20_Clock& Clock() { return m_clock; }
    IQuessaClockIo& ClockIo() { return m_clock.ClockIo(); }
    ILmk20RawClockDevices& RawClockDevices() { return m_clock.RawDevices(); }
    // The clock adapter's PLL driver; null only when the adapter has none.
    Quessa_Pll* Pll();
    QuessaTriggerSystem& TriggerSystem() { return m_trigger; }
    IQuessaTriggerCfg& TriggerCfg() { return m_trigger.TriggerConfig(); }
    TarvoAFE_PulseRepetitionInterval& PriGenerator() { return m_pri; }
    IPulseRepetitionIntervalIntf& Pri() { return m_pri; }
    TarvoThermal& ThermalDevice() { return m_thermal; }
    ITarvoThermalDevice& Thermal() { return m_thermal; }
    QSpiFpaLoader& Loader() { return m_loader; }
    PmcIdrom& Idrom() { return PmcEeprom(); }
    SimpleInterrupt& InterruptThread() { return m_interrupt; }
    QuessaDeviceDriver& Driver() { return *m_driver; }
    IAddressingSpace& PciSpace() { return pci; }
    IAddressingSpace& LogicSpace() { return logic; }
    IAddressingSpace& Window0() { return m_window0; }
    IAddressingSpace& Window1() { return m_window1; }
    IAddressingSpace& Window2() { return m_window2; }
    TraceLog& Log() { return m_log; }

private:
    void SetInterruptState(std::uint32_t state) override { InterruptEnable(state); }
    Quessa_Pll& ActivePll();

    std::unique_ptr<QuessaDeviceDriver> m_driver;
    int m_target = 0;
    WishboneBusSpace m_window0;
    WishboneBusSpace m_window1;
    WishboneBusSpace m_window2;
    TarvoInfo m_info;
    QuessaLedReset m_ledReset;
    QuessaLMK20_Clock m_clock;
    QuessaTriggerSystem m_trigger;
    TarvoAFE_PulseRepetitionInterval m_pri;
    TarvoThermal m_thermal;
    QSpiFpaLoader m_loader;
    PciControlRegister m_pciControl;
    RegisterBit m_resetBit0;
    RegisterBit m_controlBit1;
    RegisterBit m_resetBit3;
    Register m_interruptStatus;
    ShadowRegister m_interruptEnable;
    SimpleInterrupt m_interrupt;
    TraceLog m_log{true, 5};
};

} // namespace Corvane
