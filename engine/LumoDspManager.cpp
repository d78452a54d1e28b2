#include "engine/LumoDspManager.h"

#include "console/FiclIo.h"
#include "support/TraceLog.h"
#include "timing/ClockModules.h"

#include <QCoreApplication>

#include <chrono>

namespace Corvane {

// ---- manager interface -----------------------------------------------------------------------

void LumoDspManagerInterface::StatusMessage(int board, const std::string& text)
{
    auto* gui = m_engine->Gui();
    if (!gui)
        return;
    std::string line = "[";
    line += std::to_string(board);
    line += "]-> ";
    line += text;
    gui->AppendMessage(line);
}

void LumoDspManagerInterface::StreamStopped(int board)
{
    if (auto* gui = m_engine->Gui())
        gui->StreamStopped(board);
}

void LumoDspManagerInterface::TimerTick(int board)
{
    if (auto* gui = m_engine->Gui())
        gui->RefreshStatus(board);
}

void LumoDspManagerInterface::RatesChanged(int board)
{
    m_engine->UpdateRates(static_cast<unsigned>(board));
    if (auto* gui = m_engine->Gui())
        gui->RatesChanged(board);
}

void LumoDspManagerInterface::ReservedNotify()
{
    if (auto* gui = m_engine->Gui())
        gui->ReservedNotify();
}

// No DDC channel is built yet: every board reads as undecimated ADC data.
int LumoDspManagerInterface::ChannelCount(int board)
{
    return DeviceCount(board);
}

int LumoDspManagerInterface::DeviceCount(int)
{
    return 0;
}

float LumoDspManagerInterface::DecimationFactor()
{
    return 0.0f;
}

int LumoDspManagerInterface::ChannelizerWrapperCount()
{
    return 0;
}

void LumoDspManagerInterface::PlotData(int board, Buffer& packet, int kind)
{
    if (auto* gui = m_engine->Gui())
        gui->PlotData(board, packet, kind);
}

void LumoDspManagerInterface::PacketHeader(int board, Buffer& packet)
{
    m_engine->ShowPacketHeader(static_cast<unsigned>(board), packet);
}

std::string LumoDspManagerInterface::SourceName(int)
{
    return {};
}

// ---- base ------------------------------------------------------------------------------------

LumoManagerBase::LumoManagerBase(IManager_GUIInterface* gui, IManager_FiclInterface* ficl)
    : m_gui(gui), m_ficl(ficl)
{
    SetTraceVerbosity(m_managerSettings.DebugVerbosity);
}

LumoManagerBase::~LumoManagerBase() = default;

void LumoManagerBase::Init()
{
    CreateProviders();
    CreateFiclSystems();
    CreateClockModule();
}

void LumoManagerBase::Configure()
{
    BuildDdcChannels();
    BuildDucChannels();
    BuildFftChannels();
    BuildToneGenerators();
    BuildPowerMeters();
    BuildOverflowMonitors();
    LoadSettings();
}

void LumoManagerBase::Open()
{
    if (m_gui)
        m_gui->BeforeOpen();
    OpenProviders();
    m_clocks.Open();
    if (m_gui)
        m_gui->AfterOpen();
}

void LumoManagerBase::Close()
{
    if (m_gui)
        m_gui->BeforeClose();
    CloseProviders();
    m_clocks.Close();
    if (m_gui)
        m_gui->AfterClose();
}

void LumoManagerBase::StartStream()
{
    if (m_gui)
        m_gui->BeforeStart();
    m_clocks.Start();
    StartProviders();
    if (m_gui)
        m_gui->AfterStart();
}

void LumoManagerBase::StopStream()
{
    if (m_gui)
        m_gui->BeforeStop();
    m_clocks.Stop();
    StopProviders();
    if (m_gui)
        m_gui->AfterStop();
}

void LumoManagerBase::ResetAllCores(bool) {}

void LumoManagerBase::UpdateRates(unsigned) {}

void LumoManagerBase::CreateClockModule()
{
    TraceLog log(true, 5);
    log.LogBool("Clocks ", true);
    log.LogText("Selected Module ", m_managerSettings.Clock_Module_Type);
    if (m_managerSettings.Clock_Module_Enabled == 0)
        return;
    const std::string& type = m_managerSettings.Clock_Module_Type;
    auto module = ::CreateClockModule(type, 0);
    if (!module) {
        log.Log("No clock module of the type " + type + " in this build");
        return;
    }
    if (type == MelkClockType)
        log.Log("Created MelkClockWrapper");
    else if (type == HarloClockType)
        log.Log("Created HarloClockWrapper");
    else if (type == QuessaClockType)
        log.Log("Created QuessaClockWrapper");
    else
        log.Log("Defaulted to MelkClockWrapper");
    m_clocks.Add(module.release());
}

bool LumoManagerBase::TargetEnabled(unsigned board) const
{
    const auto& enabled = m_managerSettings.DRC_Targets_Enabled;
    return board < enabled.size() && enabled[board] != 0;
}

FiclIo* LumoManagerBase::Console(unsigned index)
{
    if (index >= m_consoles.size())
        return nullptr;
    auto it = m_consoles.begin();
    std::advance(it, index);
    return it->get();
}

void LumoManagerBase::FiclCommand(unsigned console, const std::string& key)
{
    if (FiclIo* io = Console(console))
        io->OnConsoleKey(key);
}

void LumoManagerBase::FiclLoadScript(unsigned console, const std::string& file)
{
    if (FiclIo* io = Console(console))
        io->Execute("load " + file);
}

void LumoManagerBase::LogicWrite(unsigned console, const std::string& address,
                                 const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->LogicPoke(address, value);
}

void LumoManagerBase::LogicRead(unsigned console, const std::string& address)
{
    if (FiclIo* io = Console(console))
        io->LogicPeek(address);
}

void LumoManagerBase::PortWrite(unsigned console, const std::string& address,
                                const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->PciPoke(address, value);
}

void LumoManagerBase::PortRead(unsigned console, const std::string& address)
{
    if (FiclIo* io = Console(console))
        io->PciPeek(address);
}

void LumoManagerBase::DeviceWrite(unsigned console, const std::string& address,
                                  const std::string& device, const std::string& value)
{
    if (FiclIo* io = Console(console))
        io->DevicePoke(address, device, value);
}

void LumoManagerBase::DeviceRead(unsigned console, const std::string& address,
                                 const std::string& device)
{
    if (FiclIo* io = Console(console))
        io->DevicePeek(address, device);
}

void LumoManagerBase::FiclSystemNames(std::vector<std::string>& list)
{
    for (const auto& console : m_consoles)
        list.push_back(console->Name());
}

void LumoManagerBase::ModuleNames(std::vector<std::string>& list, bool enabled)
{
    list.clear();
    for (std::uint32_t i = 0; i < m_managerSettings.DRC_Count; ++i)
        if (!enabled || TargetEnabled(i))
            list.push_back(std::string("Module:").append(std::to_string(i)));
}

void LumoManagerBase::SetVerbosity(int level)
{
    SetTraceVerbosity(level);
}

// ---- engine ----------------------------------------------------------------------------------

LumoDspManager::LumoDspManager(IManager_GUIInterface* gui, IManager_FiclInterface* ficl)
    : LumoManagerBase(gui, ficl), m_interface(std::make_unique<LumoDspManagerInterface>(this))
{
}

LumoDspManager::~LumoDspManager()
{
    // Streams stop and boards close while everything their handlers use still exists; the
    // boards go before the consoles their stream events call into.
    try {
        for (auto& provider : m_providers)
            StopAndWait(*provider);
    } catch (const std::exception& e) {
        TraceLog(true, 5).Log(std::string("LumoDspManager: stop at destruction failed: ") +
                              e.what());
    }
    m_providerSettings.Save();
    while (!m_providers.empty())
        m_providers.pop_back();
    m_interface.reset();
    m_managerSettings.Save();
    while (!m_consoles.empty())
        m_consoles.pop_back();
}

template <class Action> void LumoDspManager::ForEachEnabled(Action action)
{
    for (std::size_t i = 0; i < m_providers.size(); ++i)
        if (TargetEnabled(static_cast<unsigned>(i)))
            action(*m_providers[i]);
}

void LumoDspManager::CreateProviders()
{
    while (!m_providers.empty())
        m_providers.pop_back();
    auto& settings = m_managerSettings;
    {
        Drc_Provider probe(&m_providerSettings, m_interface.get());
        settings.DRC_Count = probe.BoardCount();
    }
    if (settings.DRC_Targets.size() < settings.DRC_Count)
        settings.DRC_Targets.resize(settings.DRC_Count, 0);
    if (settings.DRC_Targets_Enabled.size() < settings.DRC_Count)
        settings.DRC_Targets_Enabled.resize(settings.DRC_Count, 0);
    for (std::uint32_t i = 0; i < settings.DRC_Count; ++i) {
        auto provider = std::make_unique<Drc_Provider>(&m_providerSettings, m_interface.get());
        provider->SetIndex(i);
        provider->SetTarget(settings.DRC_Targets[i]);
        provider->SetEnabled(settings.DRC_Targets_Enabled[i] != 0);
        m_providers.push_back(std::move(provider));
    }
    for (auto& provider : m_providers)
        provider->Module().ApplySettingsDefaults(m_providerSettings);
    m_providerSettings.RegisterKeys();
}

void LumoDspManager::CreateFiclSystems()
{
    while (!m_consoles.empty())
        m_consoles.pop_back();
    for (auto& provider : m_providers)
        provider->CreateFiclSystem(m_consoles, m_ficl);
}

void LumoDspManager::OpenProviders()
{
    ForEachEnabled([](Drc_Provider& p) { p.Open(); });
}

void LumoDspManager::CloseProviders()
{
    // A stream still running is stopped first, and its stop finishes before the board closes.
    ForEachEnabled([this](Drc_Provider& p) {
        StopAndWait(p);
        p.Close();
    });
}

void LumoDspManager::StartProviders()
{
    ForEachEnabled([](Drc_Provider& p) { p.StartStream(); });
}

void LumoDspManager::StopProviders()
{
    ForEachEnabled([](Drc_Provider& p) { p.StopStream(); });
}

void LumoDspManager::StopAndWait(Drc_Provider& provider)
{
    if (!provider.Connected() || !provider.Stream().IsStreaming())
        return;
    const std::uint64_t before = provider.StoppedEvents();
    provider.StopStream();
    if (!QCoreApplication::instance())
        return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopWaitMs);
    while (provider.StoppedEvents() == before && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void LumoDspManager::LoadSettings()
{
    m_providerSettings.Load();
    m_providerSettings.CheckValues();
}

Drc_Provider* LumoDspManager::Provider(unsigned board)
{
    return InRange(board) ? m_providers[board].get() : nullptr;
}

void LumoDspManager::PostSoftwareAlert(unsigned board, int value)
{
    if (InRange(board))
        m_providers[board]->PostSoftwareAlert(value);
}

void LumoDspManager::ReportClockOutputs(unsigned board)
{
    if (InRange(board))
        m_providers[board]->ClockOutputsText();
}

bool LumoDspManager::IsBoardOpen(unsigned board)
{
    return InRange(board) && TargetEnabled(board) && m_providers[board]->Module().IsOpen();
}

std::string LumoDspManager::BoardTypeText(unsigned board)
{
    return IsBoardOpen(board) ? m_providers[board]->BoardTypeText() : "N/A";
}

std::pair<std::string, std::string> LumoDspManager::ProjectInfo(unsigned)
{
    return {"N/A", "N/A"};
}

double LumoDspManager::AdcClockRate(unsigned board)
{
    return InRange(board) ? m_providers[board]->Module().ClockRate() : 0.0;
}

double LumoDspManager::DacClockRate(unsigned board)
{
    return InRange(board) ? m_providers[board]->Module().DacClockRate() : 0.0;
}

void LumoDspManager::ShowPacketHeader(unsigned board, Buffer& packet)
{
    if (m_gui)
        m_gui->PacketHeader(static_cast<int>(board), packet);
}

int LumoDspManager::LogicRead(unsigned board, int address)
{
    return InRange(board) ? m_providers[board]->LogicRead(address) : 0;
}

void LumoDspManager::LogicWrite(unsigned board, int address, int value)
{
    if (InRange(board))
        m_providers[board]->LogicWrite(address, value);
}

} // namespace Corvane
