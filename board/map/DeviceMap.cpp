/*
 * Builds the register-level map of a board and runs its sub-devices through their life:
 * requirements, reset at open, stream configuration and clean-up after a stop. The constructor
 * ties each sub-device to a bus window and lists them all in m_subDevices, whose order drives the
 * reset and configuration passes and must match SubDeviceIndex. The plug-in calls Initialize when
 * the packet device opens. Apart from the maps themselves, the file keeps one shared pointer to
 * the newest board driver, guarded by a lock, for the static InterruptHistory.
 */
#include "board/map/DeviceMap.h"

#include "board/map/LogicWindows.h"
#include "device/PciInterruptLayout.h"
#include "streaming/Buffer.h"

#include <mutex>
#include <utility>

namespace Corvane {

namespace {

// The board driver constructed last, whose interrupt history InterruptHistory reads.
std::mutex g_historyLock; // guards g_historyDriver
// Null before the first map and once the newest one is gone: if map B is built after map A and
// then destroyed, this is null even though A still exists.
TarvoDeviceDriver* g_historyDriver = nullptr;

// One bus space for each of the logic space's windows, in LogicWindows::All order.
template <std::size_t... I>
std::array<WishboneBusSpace, LogicWindows::Count> Windows(AddressingSpace& logic,
                                                          std::index_sequence<I...>)
{
    // The order matters, as Window finds its slot with LogicWindows::IndexOf.
    return {WishboneBusSpace(logic, std::int32_t(LogicWindows::All[I]))...};
}

} // namespace

void TarvoHdwPluginImpl::OnOpen()
{
    // The flash loader is told first, so it has been through OnBoardOpen by the time Initialize
    // resets it with the other sub-devices.
    m_map->FpaLoader().OnBoardOpen();
    m_map->Initialize();
}

void TarvoHdwPluginImpl::OnClose()
{
    m_map->FpaLoader().OnBoardClose();
}

// Every sub-device sits in the window its layout names, with its layout's record.
TarvoDeviceMap::TarvoDeviceMap(IStreamDeviceEvents* pins)
    : PacketDeviceImpl(std::make_unique<TarvoDeviceDriver>(), kPacketDeviceRegisters),
      PacketDeviceMap(static_cast<PacketDeviceImpl*>(this), PacketDeviceImpl::PciSpace(),
                      kPacketMapRegisters),
      m_typedDriver(dynamic_cast<TarvoDeviceDriver*>(&PacketDeviceImpl::Driver())),
      m_windows(Windows(LogicSpace(), std::make_index_sequence<LogicWindows::Count>())),
      m_info(*this, Window(IdentityLayout::Window), PacketDeviceImpl::PciSpace(), {}, true),
      m_peripherals(*this, Window(PeripheralsLayout::Window), {}),
      m_sioPll(*this, Window(SioPllLayout::Window), {}),
      m_fpaLoader(*this, Window(TarvoFpaCpldLayout::WindowOffset), {}),
      m_thermal(*this, Window(ThermalLayout::Window), {}),
      m_packetizer(*this, Window(PacketizerLayout::Window), {}),
      m_alerts(*this, Window(AlertLayout::Window), {}),
      m_digitalIo(*this, Window(DigitalIoLayout::Window), {}),
      m_flashRom(*this, Window(FlashRomLayout::Window), {}),
      m_genericClock(*this, Window(FrontEndLayout::Window), {}),
      m_afeCommon(*this, Window(FrontEndLayout::Window), {}),
      m_adcCommon(*this, Window(FrontEndLayout::Window), {}),
      m_inputPri(*this, true, Window(PriLayout::Window),
                 TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Input)),
      m_adcSpi(*this, Window(FrontEndLayout::Window)),
      m_vitaPacketizer(*this, Window(VitaPacketizerLayout::Window), {}),
      m_adcCalibration(*this, Window(FrontEndLayout::Window),
                       {FrontEndLayout::AdcGain, FrontEndLayout::AdcOffset},
                       int(FrontEndLayout::Channels)),
      m_aurora0(*this, 0, Window(AuroraLayout::Window0), {}),
      m_aurora1(*this, 0, Window(AuroraLayout::Window1), {}),
      m_aurora2(*this, 0, Window(AuroraLayout::Window0),
                TarvoAurora::Record::LinkOnly(AuroraLayout::Second)),
      m_aurora3(*this, 0, Window(AuroraLayout::Window1),
                TarvoAurora::Record::LinkOnly(AuroraLayout::Second)),
      m_depacketizer(*this, Window(DepacketizerLayout::Window), {}),
      m_dacCommon(*this, Window(FrontEndLayout::Window), {}),
      m_outputPri(*this, false, Window(PriLayout::Window),
                  TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Output)),
      m_dacSpi(*this, Window(FrontEndLayout::Window)),
      m_dacLatency(*this, Window(FrontEndLayout::Window), {}),
      m_dacCalibration(*this, Window(FrontEndLayout::Window),
                       {FrontEndLayout::DacGain, FrontEndLayout::DacOffset}),
      m_patternMode(*this, Window(PatternModeLayout::Window), {}),
      m_vitaDepacketizer(*this, Window(VitaPacketizerLayout::Window), {}), m_page0(&m_flashRom, 0),
      m_page1(&m_flashRom, 1), m_page2(&m_flashRom, 2), m_page3(&m_flashRom, 3),
      m_subDevices{&m_info,         &m_peripherals,    &m_sioPll,         &m_fpaLoader,
                   &m_thermal,      &m_packetizer,     &m_alerts,         &m_digitalIo,
                   &m_flashRom,     &m_genericClock,   &m_afeCommon,      &m_adcCommon,
                   &m_inputPri,     &m_adcSpi,         &m_vitaPacketizer, &m_adcCalibration,
                   &m_aurora0,      &m_aurora1,        &m_aurora2,        &m_aurora3,
                   &m_depacketizer, &m_dacCommon,      &m_outputPri,      &m_dacSpi,
                   &m_dacLatency,   &m_dacCalibration, &m_patternMode,    &m_vitaDepacketizer},
      m_aurora{&m_aurora0, &m_aurora1, &m_aurora2, &m_aurora3}
{
    SetStreamDeviceEventCallbacks(std::make_unique<StreamDeviceEventCallbacks>(pins));
    SetPlugin(kBoardPlugin, std::make_unique<TarvoHdwPluginImpl>(this));
    PacketDeviceImpl::Driver().SetAcknowledgeRegister(
        PacketDeviceImpl::PciSpace(), CorvaneKernel::PciInterruptLayout::Acknowledge);
    // Registered as the last step: if something earlier in the constructor throws, the destructor
    // does not run, and the pointer would be left on a dead driver.
    std::lock_guard hold(g_historyLock);
    g_historyDriver = m_typedDriver;
}

TarvoDeviceMap::~TarvoDeviceMap()
{
    // This body runs before the base class destroys the driver, and taking the lock waits for an
    // InterruptHistory call still reading it. The comparison leaves a newer map's driver
    // registered.
    std::lock_guard hold(g_historyLock);
    if (g_historyDriver == m_typedDriver)
        g_historyDriver = nullptr;
}

void TarvoDeviceMap::ResolveAllRequirements()
{
    // The sub-devices that need nothing (1, 4, 5, 8 and 9) are left out.
    for (int i = 0; i < SubDeviceCount; ++i) {
        // The enumerators count from 0 and the numbers above from 1: FpaLoaderIndex is 3 and
        // stands for number 4.
        if (i == InfoIndex || i == FpaLoaderIndex || i == ThermalIndex || i == DigitalIoIndex ||
            i == FlashRomIndex)
            continue;
        SubDevice(i).ResolveRequirements();
    }
}

void TarvoDeviceMap::Initialize()
{
    TraceScope scope(m_log, "TarvoDeviceMap::Initialize");
    // The board-wide resets precede the sub-devices' own, so they cannot undo what a sub-device
    // sets up in its Reset.
    PulseReset();
    m_peripherals.AppReset();
    for (ITarvoSubDevice* device : m_subDevices)
        device->Reset();
    TarvoIdromPage* pages[] = {&m_page0, &m_page1, &m_page2, &m_page3};
    for (TarvoIdromPage* page : pages) {
        // The pages are loaded after the flash ROM has had its reset in the loop above. A page
        // that is not valid is only logged, and opening goes on.
        if (page->Load() != IdromPageState::Valid)
            m_log.LogInt("ID-ROM page not valid", page->PageNumber(), 10);
    }
}

void TarvoDeviceMap::PreconfigureBoard()
{
    m_genericClock.Preconfigure();
    m_dacLatency.Preconfigure();
}

void TarvoDeviceMap::ConfigureBoard()
{
    TimedSteps steps;
    // A virtual call, so a derived map's own steps are run here too.
    ConfigureBoardSteps(steps);
    steps.RunNow();
}

void TarvoDeviceMap::ConfigureBoardSteps(TimedSteps& steps)
{
    // The application reset and the common front end form the first step. That puts m_afeCommon
    // ahead of the ten sub-devices listed before it, and the loop below skips it so that it is not
    // configured twice. The steps capture this, so the map must outlive them.
    steps.Add([this] {
        m_peripherals.AppReset();
        m_afeCommon.Configure();
    });
    // Each sub-device's steps are made when the sequence comes to it.
    for (ITarvoSubDevice* device : m_subDevices) {
        if (device != &m_afeCommon)
            steps.AddSteps([device](TimedSteps& part) { device->ConfigureSteps(part); });
    }
}

void TarvoDeviceMap::AfterStreamStop()
{
    // The engines are stopped before the packetizers and both PRI sub-devices clean up.
    m_afeCommon.StopEngines();
    m_vitaPacketizer.AfterStreamStop();
    m_inputPri.AfterStreamStop();
    m_outputPri.AfterStreamStop();
    m_vitaDepacketizer.AfterStreamStop();
}

bool TarvoDeviceMap::IsAlertPacket(std::uint32_t streamId)
{
    return streamId == m_alerts.AlertStreamId();
}

bool TarvoDeviceMap::Accept(Buffer& buffer)
{
    return m_alerts.Dispatch(buffer);
}

ITarvoAurora& TarvoDeviceMap::Aurora(int port)
{
    // AuroraPort indexes its array unchecked, so the range is settled here: -1 and 4 both give
    // port 0.
    return AuroraPort(port >= 1 && port <= 3 ? port : 0);
}

void TarvoDeviceMap::SetDacSubDevicesEnabled(bool on)
{
    // Relies on the enumerators being contiguous: 21 to 26 covers the common DAC part, output PRI,
    // SPI, latency, calibration and pattern mode. A sub-device inserted between them would be
    // switched as well.
    for (int i = DacCommonIndex; i <= PatternModeIndex; ++i)
        SubDevice(i).SetEnabled(on);
}

void TarvoDeviceMap::DisablePriSubDevices()
{
    // The qualified name selects the base class's SetEnabled, whatever the PRI class declares
    // under that name. A later EnableDacSubDevices calls SetEnabled(true) on the output PRI again,
    // as its index lies in that range.
    m_inputPri.ITarvoSubDevice::SetEnabled(false);
    m_outputPri.ITarvoSubDevice::SetEnabled(false);
}

std::string TarvoDeviceMap::BoardTypeName(std::uint32_t boardType)
{
    static const char* const names[] = {"Tarvo-Dune", "Tarvo-Alder", "Tarvo-Sorva", "Tarvo-Birch",
                                        "Tarvo-Cedar"};
    // Board types start at 1 and the table at 0: type 1 gives names[0], type 5 names[4], while 0
    // and 6 give "Unknown".
    return boardType >= 1 && boardType <= 5 ? names[boardType - 1] : "Unknown";
}

std::string TarvoDeviceMap::BoardTypeName()
{
    return BoardTypeName(m_info.BoardType());
}

std::string TarvoDeviceMap::PcbRevisionName()
{
    return std::string(1, char('A' + m_info.PcbRevision()));
}

void TarvoDeviceMap::InterruptHistory(std::vector<int>& words)
{
    // Cleared before the driver check, so the caller's old contents never pass for history when no
    // driver is registered.
    words.clear();
    std::lock_guard hold(g_historyLock);
    if (!g_historyDriver)
        return;
    // Read with the lock still held: a map being destroyed has to wait in its destructor, which
    // keeps the driver alive during the copy.
    for (std::uint32_t word : g_historyDriver->HistoryUpToNext())
        words.push_back(int(word));
}

TarvoIdromPage& TarvoDeviceMap::IdromPage(int page)
{
    switch (page) {
    case 1:
        return m_page1;
    case 2:
        return m_page2;
    case 3:
        return m_page3;
    // Page 0 also answers for numbers outside 0 to 3, so the reference is always to a real page.
    default:
        return m_page0;
    }
}

} // namespace Corvane
