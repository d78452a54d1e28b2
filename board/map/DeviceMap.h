#pragma once

#include "board/flash/FpaLoader.h"
#include "board/flash/Idrom.h"
#include "board/flash/TarvoFlashRom.h"
#include "board/frontend/Converters.h"
#include "board/frontend/FrontEnd.h"
#include "board/frontend/GenericClock.h"
#include "board/frontend/PulseRepetition.h"
#include "board/identity/Identity.h"
#include "board/links/Aurora.h"
#include "board/map/IoDeviceMap.h"
#include "board/map/LogicWindows.h"
#include "board/map/StreamEventCallbacks.h"
#include "board/map/SubDevice.h"
#include "board/monitor/Thermal.h"
#include "board/stream/Alerts.h"
#include "board/stream/Packetizer.h"
#include "board/stream/PatternMode.h"
#include "device/AddressingSpace.h"
#include "device/BoardDeviceDrivers.h"
#include "streaming/PacketDevice.h"
#include "streaming/PacketDeviceMap.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class TarvoDeviceMap;

// Runs the map's initialisation when the packet device opens.
class TarvoHdwPluginImpl final : public IPacketDevicePlugin
{
public:
    explicit TarvoHdwPluginImpl(TarvoDeviceMap* map) : m_map(map) {}
    void OnOpen() override;
    // Lets the flash loader's command thread finish its CPLD cycle before the board goes.
    void OnClose() override;

private:
    TarvoDeviceMap* m_map;
};

// The register-level model of a board of the Tarvo family: its driver and packet device, ten
// bus windows on the logic space, the 28 sub-devices in their fixed order, the four ID-ROM
// pages, and the sequence that runs the sub-devices at open, at stream pre-configuration and
// configuration, and after a stream stop. A model's map derives from it and answers the
// sub-devices' requirement queries. Construction touches no register.
class TarvoDeviceMap : public PacketDeviceImpl,
                       public PacketDeviceMap,
                       public IUsesStreamDeviceEventCallbacks,
                       public ISuppliesTarvoRequirements,
                       public ITarvoIoDeviceMap
{
public:
    // Word indexes of the PCI register space.
    static constexpr PacketDeviceImpl::RegisterTable kPacketDeviceRegisters =
        PacketDeviceImpl::kStandardRegisters;
    static constexpr PacketDeviceMap::RegisterTable kPacketMapRegisters =
        PacketDeviceMap::kStandardRegisters;

    // The sub-devices in construction order; the sequence lists refer to them by place.
    enum SubDeviceIndex {
        InfoIndex,
        PeripheralsIndex,
        SioPllIndex,
        FpaLoaderIndex,
        ThermalIndex,
        PacketizerIndex,
        AlertsIndex,
        DigitalIoIndex,
        FlashRomIndex,
        GenericClockIndex,
        AfeCommonIndex,
        AdcCommonIndex,
        InputPriIndex,
        AdcSpiIndex,
        VitaPacketizerIndex,
        AdcCalibrationIndex,
        Aurora0Index,
        Aurora1Index,
        Aurora2Index,
        Aurora3Index,
        DepacketizerIndex,
        DacCommonIndex,
        OutputPriIndex,
        DacSpiIndex,
        DacLatencyIndex,
        DacCalibrationIndex,
        PatternModeIndex,
        VitaDepacketizerIndex,
        SubDeviceCount
    };

    // The map's ID-ROM: the flash device and its four pages.
    class TarvoIdromIo final : public IIdRom
    {
    public:
        explicit TarvoIdromIo(TarvoDeviceMap* map) : m_map(map) {}
        IIdRomDevice* Device() override { return &m_map->FlashRom(); }
        TarvoSystemIdromPage* Page0() override { return &m_map->m_page0; }
        TarvoIdromPage* Page1() override { return &m_map->m_page1; }
        TarvoIdromPage* Page2() override { return &m_map->m_page2; }
        TarvoIdromPage* Page3() override { return &m_map->m_page3; }

    private:
        TarvoDeviceMap* m_map;
    };

    // `pins` are the board's seven stream-event pins; the callbacks object raises them.
    explicit TarvoDeviceMap(IStreamDeviceEvents* pins);
    ~TarvoDeviceMap() override;

    // List R: the requirement pass, once, after every sub-device exists.
    virtual void ResolveAllRequirements();
    // List I: board reset and initialisation after the driver is open.
    virtual void Initialize();
    // List P: stream pre-configuration.
    virtual void PreconfigureBoard();
    // List C: stream configuration.
    void ConfigureBoard();
    // List C as steps with the waits the hardware needs between them.
    virtual void ConfigureBoardSteps(TimedSteps& steps);
    // List S: clean-up after a stream stop.
    virtual void AfterStreamStop();

    // Alert packets go to the alert decoding; everything else passes.
    bool IsAlertPacket(std::uint32_t streamId) override;
    bool Accept(Buffer& buffer) override;

    [[nodiscard]] bool EraseFlashRom() { return m_flashRom.ChipErase(); }

    // Port 1, 2 or 3 for those values, port 0 for any other.
    ITarvoAurora& Aurora(int port);
    void EnableDacSubDevices() override { SetDacSubDevicesEnabled(true); }
    void DisableDacSubDevices() { SetDacSubDevicesEnabled(false); }
    void DisablePriSubDevices();

    // From the board type: "Tarvo-Dune" ... "Tarvo-Cedar", else "Unknown".
    std::string BoardTypeName();
    static std::string BoardTypeName(std::uint32_t boardType);
    // "A" for PCB revision 0, "B" for 1, ...
    std::string PcbRevisionName();
    // The interrupt history of the board driver constructed last, up to its next write
    // position; empty when that driver is gone.
    static void InterruptHistory(std::vector<int>& words);

    // The sub-device at a place of the construction order.
    ITarvoSubDevice& SubDevice(int index) { return *m_subDevices[std::size_t(index)]; }
    TarvoDeviceDriver* TypedDriver() const { return m_typedDriver; }
    TarvoIdromIo& IdromIo() { return m_idromIo; }
    TraceLog& MapLog() { return m_log; }
    // The bus window that starts at logic word `offset` (a layout's Window); throws
    // std::out_of_range for an offset where no window starts.
    IAddressingSpace& Window(std::uint32_t offset)
    {
        return m_windows.at(LogicWindows::IndexOf(offset));
    }

    TarvoPeripherals& Peripherals() { return m_peripherals; }
    TarvoSioPll& SioPll() { return m_sioPll; }
    TarvoFpaLoader& FpaLoader() { return m_fpaLoader; }
    TarvoThermal& Thermal() { return m_thermal; }
    TarvoPacketizerCfg& Packetizer() { return m_packetizer; }
    TarvoAlertSystem& Alerts() { return m_alerts; }
    TarvoDigitalIo& DigitalIo() { return m_digitalIo; }
    TarvoFlashRom& FlashRom() { return m_flashRom; }
    TarvoVitaPacketizerCfg& VitaPacketizer() { return m_vitaPacketizer; }
    TarvoAurora& AuroraPort(int port) { return *m_aurora[std::size_t(port)]; }
    TarvoDepacketizerCfg& Depacketizer() { return m_depacketizer; }
    TarvoVitaDepacketizerCfg& VitaDepacketizer() { return m_vitaDepacketizer; }

    // ITarvoIoDeviceMap
    TarvoAFE_Common& AfeCommon() override { return m_afeCommon; }
    TarvoAFE_AdcCommon& AdcCommon() override { return m_adcCommon; }
    TarvoAFE_DacCommon& DacCommon() override { return m_dacCommon; }
    TarvoAFE_PulseRepetitionInterval& InputPri() override { return m_inputPri; }
    TarvoAFE_PulseRepetitionInterval& OutputPri() override { return m_outputPri; }
    TarvoAFE_AdcSpi& AdcSpi() override { return m_adcSpi; }
    TarvoAFE_DacSpi& DacSpi() override { return m_dacSpi; }
    TarvoAFE_AdcCalibration& AdcCalibration() override { return m_adcCalibration; }
    TarvoAFE_DacCalibration& DacCalibration() override { return m_dacCalibration; }
    TarvoAFE_DacLatencyCalibration& DacLatencyCalibration() override { return m_dacLatency; }
    TarvoAFE_Clock& GenericClock() override { return m_genericClock; }
    Tarvo_DacPatternModeSystem& PatternMode() override { return m_patternMode; }
    TarvoInfo& Info() override { return m_info; }
    TarvoIdromPage& IdromPage(int page) override;

private:
    void SetDacSubDevicesEnabled(bool on);

    TraceLog m_log{true, 5};
    TarvoDeviceDriver* m_typedDriver;
    std::array<WishboneBusSpace, LogicWindows::Count> m_windows;

    TarvoInfo m_info;
    TarvoPeripherals m_peripherals;
    TarvoSioPll m_sioPll;
    TarvoFpaLoader m_fpaLoader;
    TarvoThermal m_thermal;
    TarvoPacketizerCfg m_packetizer;
    TarvoAlertSystem m_alerts;
    TarvoDigitalIo m_digitalIo;
    TarvoFlashRom m_flashRom;
    TarvoAFE_Clock m_genericClock;
    TarvoAFE_Common m_afeCommon;
    TarvoAFE_AdcCommon m_adcCommon;
    TarvoAFE_PulseRepetitionInterval m_inputPri;
    TarvoAFE_AdcSpi m_adcSpi;
    TarvoVitaPacketizerCfg m_vitaPacketizer;
    TarvoAFE_AdcCalibration m_adcCalibration;
    TarvoAurora m_aurora0;
    TarvoAurora m_aurora1;
    TarvoAurora m_aurora2;
    TarvoAurora m_aurora3;
    TarvoDepacketizerCfg m_depacketizer;
    TarvoAFE_DacCommon m_dacCommon;
    TarvoAFE_PulseRepetitionInterval m_outputPri;
    TarvoAFE_DacSpi m_dacSpi;
    TarvoAFE_DacLatencyCalibration m_dacLatency;
    TarvoAFE_DacCalibration m_dacCalibration;
    Tarvo_DacPatternModeSystem m_patternMode;
    TarvoVitaDepacketizerCfg m_vitaDepacketizer;

    TarvoSystemIdromPage m_page0;
    TarvoIdromPage m_page1;
    TarvoIdromPage m_page2;
    TarvoIdromPage m_page3;
    TarvoIdromIo m_idromIo{this};

    std::array<ITarvoSubDevice*, SubDeviceCount> m_subDevices;
    std::array<TarvoAurora*, 4> m_aurora;
};

} // namespace Corvane
