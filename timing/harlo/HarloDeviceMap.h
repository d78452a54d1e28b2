#pragma once

#include "board/frontend/PulseRepetition.h"
#include "board/identity/Identity.h"
#include "board/links/HarloQSfp.h"
#include "board/map/SubDevice.h"
#include "board/monitor/Thermal.h"
#include "device/AddressingSpace.h"
#include "device/BoardDeviceDrivers.h"
#include "device/Register.h"
#include "images/idrom/PmcIdrom.h"
#include "streaming/SimpleInterrupt.h"
#include "support/TraceLog.h"
#include "timing/fmc/FmcClockAdapters.h"
#include "timing/fmc/FmcTriggerSystems.h"
#include "timing/harlo/HarloLayout.h"
#include "timing/harlo/HarloPll.h"
#include "timing/harlo/HarloTimeSources.h"
#include "timing/k7/K7FpaLoader.h"
#include "timing/k7/K7GpsUart.h"
#include "timing/k7/K7Peripherals.h"
#include "timing/k7/K7Uart.h"
#include "timing/k7/Ltc2494.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane {

class HarloDeviceMap;

// The time-source receivers of a board: index 0 and up; the caller owns each.
class IRequires_MultiGps : public IRequires_TimeSources
{
public:
    virtual IGps* CreateGps(int index) = 0;
    virtual int GpsCount() = 0;

    int ReceiverCount() override { return GpsCount(); }
    std::unique_ptr<IGps> CreateReceiver(int index) override
    {
        return std::unique_ptr<IGps>(CreateGps(index));
    }
};

class IRequires_LTC2494Device : public IRequires_LTC2494
{
public:
    virtual LTC2494* CreateLTC2494() = 0;

    std::unique_ptr<LTC2494> CreateLtc2494() override
    {
        return std::unique_ptr<LTC2494>(CreateLTC2494());
    }
};

// Everything the carrier's sub-devices ask of its map.
class ISuppliesHarloRequirements : public IRequires_MultiGps,
                                   public IRequires_Lmk20FmcClocks,
                                   public IRequires_PriClockDevice,
                                   public IRequires_FrameCalcDevice,
                                   public IRequires_LTC2494Device,
                                   public IRequires_Nothing
{
};

// The carrier's monitor ADC with its channel plan: 16 single-ended inputs.
class HarloLTC2494 final : public LTC2494
{
public:
    HarloLTC2494(IAddressingSpace& window, const Indexes& indexes, const std::string& name)
        : LTC2494(window, indexes, name)
    {
    }
    void SetupPlan() override;
};

class HarloPriClockDevice final : public IPriClockDevice
{
public:
    explicit HarloPriClockDevice(HarloDeviceMap& map) : m_map(&map) {}
    double ClockRate() override;
    int ClockRatio() override { return 1; }

private:
    HarloDeviceMap* m_map;
};

class HarloFrameCalcDevice final : public IFrameCalcDevice
{
public:
    explicit HarloFrameCalcDevice(int granularity) : m_granularity(granularity) {}
    int FrameGranularity() override { return m_granularity; }

private:
    int m_granularity;
};

// Mezzanine control: fields of data word A and direction register A of the digital-I/O port.
// Each write reads the data word, changes its field and writes it back.
class Harlo_Mezzanine
{
public:
    using Layout = HarloMezzanineLayout;

    explicit Harlo_Mezzanine(AdvancedDioPortIntf& port) : m_port(&port) {}
    virtual ~Harlo_Mezzanine() = default;

    void SetOutputDirections(bool on);
    // Site 0 or 1 (any other value is site 1); bit 0 to 3, 4 and up select bit 0.
    void SetXmcDirectionBit(int site, unsigned bit, bool value);
    void SetXmcVoltage(int site, int code);
    void SetIoVoltage(int code);
    void SetXmcEnable(int site, bool on);
    void SetOutputEnable(bool on);

private:
    AdvancedDioPortIntf* m_port;
};

// Fourteen 20-character texts in the ID-ROM user area (memory image only); a slot outside 0 to
// 13 reads empty and takes nothing.
class HarloIdRomTexts
{
public:
    explicit HarloIdRomTexts(IUsesPmcEeprom& idrom) : m_idrom(&idrom) {}

    void SetText(int slot, const std::string& text);
    std::string Text(int slot) const;

private:
    IUsesPmcEeprom* m_idrom;
};

namespace HarloDetail {
// The map's spaces and windows, built before the mix-ins that place registers on them.
struct Spaces
{
    Spaces();
    AddressingSpace pci;
    AddressingSpace logic;
    std::array<std::unique_ptr<WishboneBusSpace>, HarloLayout::Windows.size()> windows;
};
} // namespace HarloDetail

// The register map of the Harlo carrier: its driver object, the PCI and logic spaces with six
// bus windows, and its sub-devices. Opens and resets the carrier and runs its interrupt, the
// GPS UART's receive interrupt, which pumps the selected time-source receiver on the interrupt
// runner's thread. Construction touches no register.
class HarloDeviceMap : private HarloDetail::Spaces,
                       public ISuppliesHarloRequirements,
                       public IUsesPmcEeprom,
                       public ISimpleInterrupt
{
public:
    using Layout = HarloLayout;

    class PciControlRegister : public ShadowRegister
    {
    public:
        explicit PciControlRegister(IAddressingSpace& pci)
            : ShadowRegister(pci, Layout::PciControl, 0)
        {
        }
    };

    // Tells the map when the GPS UART switches GPS reception.
    class GpsCallback final : public HarloGPS_Callback
    {
    public:
        explicit GpsCallback(HarloDeviceMap& map) : m_map(&map) {}
        void Call(bool state) override { m_map->GpsInterruptEnable(state); }

    private:
        HarloDeviceMap* m_map;
    };

    HarloDeviceMap();
    // Closes the map first, so the interrupt thread ends before the receivers it pumps.
    ~HarloDeviceMap() override;
    HarloDeviceMap(const HarloDeviceMap&) = delete;
    HarloDeviceMap& operator=(const HarloDeviceMap&) = delete;

    // IRequires_MultiGps: 0 the CSAC receiver, anything else the IEEE-1588 receiver.
    IGps* CreateGps(int index) override;
    int GpsCount() override { return 2; }
    // IRequires_Lmk20FmcClocks
    Lmk04820* CreatePll() override;
    // IRequires_PriClockDevice, IRequires_FrameCalcDevice, IRequires_LTC2494Device
    IPriClockDevice* CreatePriClockDevice(int direction) override;
    IFrameCalcDevice* CreateFrameCalcDevice(int direction) override;
    LTC2494* CreateLTC2494() override;
    // The achieved rate of the carrier's PLL (0 without one).
    double PriClockRate();

    // ISimpleInterrupt
    Event& InterruptEvent() override { return m_driver->InterruptEvent(); }
    std::int64_t PendingInterrupts() override { return m_driver->PendingInterrupts(); }
    std::uint32_t NextInterrupt() override { return m_driver->NextInterrupt(); }
    // The runner switches interrupts off when its thread starts and stops; while GPS reception
    // wants them on, that switch keeps them on, so a start-up that runs late cannot undo a GPS
    // enable made just after Open.
    void InterruptEnable(bool state) override;
    void InterruptDispatch(std::uint32_t word) override;
    // GPS reception's switch (the GPS callback): remembered, then applied.
    void GpsInterruptEnable(bool state);

    // Life cycle. Open throws the driver's exception when the carrier cannot be opened and
    // leaves the map closed; it does nothing on an open map, as Close does on a closed one.
    void Open();
    void OpenHardware();
    void MasterReset();
    void Reset();
    void Close();
    void ResolveAllRequirements();
    bool IsOpen() const { return m_driver->IsOpen(); }
    // The carrier `index` counts among the Harlo boards of the shared PCI identity
    // (OpenOwnBoardType); an open map opens again on it.
    void SetTarget(int index);
    int Target() const { return m_target; }

    // Untraced word access; while closed, or outside the mapped region, a read gives 0 and a
    // write is dropped.
    int PciPeek(int index);
    void PciPoke(int index, int value);
    int LogicPeek(int index);
    void LogicPoke(int index, int value);
    // Whether PciPeek/LogicPeek would reach the word.
    bool PciReachable(int index) const;
    bool LogicReachable(int index) const;

    void SetPciControlBit1(bool on);
    bool PciControlBit1();

    // Members.
    IAddressingSpace& PciSpace() { return pci; }
    IAddressingSpace& LogicSpace() { return logic; }
    IAddressingSpace& Window(std::size_t i) { return *windows.at(i); }
    HarloDeviceDriver& Driver() { return *m_driver; }
    TarvoInfo& VersionInfo() { return m_info; }
    TarvoPeripherals& ResetAndLeds() { return m_peripherals; }
    HarloPeripherals& CarrierPeripherals() { return m_carrier; }
    HarloLMK20_Clock& ClockAdapter() { return m_clock; }
    // The PLL the clock adapter holds; null before requirements are resolved.
    Harlo_Pll* Pll();
    Harlo_XmcI2C& XmcI2C() { return m_xmc; }
    Harlo_QSfp& QSfp() { return m_qsfp; }
    HarloTriggerSystem& TriggerSystem() { return m_trigger; }
    SelfMeasurementDevice& SelfMeasurement() { return m_selfMeasurement; }
    TarvoAFE_PulseRepetitionInterval& PulseGenerator() { return m_pri; }
    TarvoThermal& Thermal() { return m_thermal; }
    K7FpaLoader& FlashLoader() { return m_flash; }
    TarvoDigitalIo& DigitalIo() { return m_dio; }
    K7DualUart& DualUart() { return m_dualUart; }
    HarloSerLink& SerLink() { return *m_serLink; }
    FennikIeee1588& Ieee1588() { return *m_ieee1588; }
    HarloGpsUart& GpsUart() { return m_gpsUart; }
    PciControlRegister& PciControl() { return m_pciControl; }
    Register& InterruptStatus() { return m_interruptStatus; }
    ShadowRegister& InterruptEnableRegister() { return m_interruptEnable; }
    Harlo_Mezzanine& Mezzanine() { return m_mezzanine; }
    HarloIdRomTexts& IdRomTexts() { return m_idRomTexts; }
    SimpleInterrupt& InterruptRunner() { return m_interrupt; }
    TraceLog& Log() { return m_log; }

private:
    std::unique_ptr<HarloDeviceDriver> m_driver;
    int m_target = 0;
    TarvoInfo m_info;
    TarvoPeripherals m_peripherals;
    HarloPeripherals m_carrier;
    HarloLMK20_Clock m_clock;
    Harlo_XmcI2C m_xmc;
    Harlo_QSfp m_qsfp;
    HarloTriggerSystem m_trigger;
    SelfMeasurementDevice m_selfMeasurement;
    TarvoAFE_PulseRepetitionInterval m_pri;
    TarvoThermal m_thermal;
    K7FpaLoader m_flash;
    TarvoDigitalIo m_dio;
    K7DualUart m_dualUart;
    std::unique_ptr<HarloSerLink> m_serLink;
    std::unique_ptr<FennikIeee1588> m_ieee1588;
    HarloGpsUart m_gpsUart;
    PciControlRegister m_pciControl;
    Register m_interruptStatus;
    ShadowRegister m_interruptEnable;
    Harlo_Mezzanine m_mezzanine;
    HarloIdRomTexts m_idRomTexts;
    SimpleInterrupt m_interrupt;
    TraceLog m_log{true, 5};
    std::mutex m_enableLock; // guards m_gpsInterrupts and the enable register's writes
    bool m_gpsInterrupts = false;
};

} // namespace Corvane
