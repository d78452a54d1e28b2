/*
 * Writes the settings of each DUC core to the submodules of its board's module, and holds the
 * channels of all boards in one collection. Configure starts from the channel's record and the
 * filter file it names, stops and resets the framers, writes peripherals, tuners and filters, then
 * starts the framers again. The tuners take their rate from the collection, so it has to be set
 * there before Configure runs. Framer calls commit at once; the other writes wait for a
 * command-trigger pulse, which the collection gives once for each board.
 */
#include "dsp/DucChannel.h"

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FilterProgramming.h"

namespace Lumo {

void DucVitaFramerWrapper::Reset(unsigned core, bool level)
{
    // The pulse after each level keeps Configure's raise and drop two separate commits. With one
    // pulse for both, only the last level would be there to commit.
    m_sub->SetReset(core, static_cast<unsigned>(m_subIndex), level);
    m_sub->PulseCommandTrigger();
}

void DucVitaFramerWrapper::SetEnable(unsigned core, bool on)
{
    m_sub->SetEnable(core, on);
    m_sub->PulseCommandTrigger();
}

// The module is held by reference and the collection by plain pointer, so both must outlive the
// channel; the collection may be null. The text argument is not used: the name comes from board
// and core.
DucChannelWrapper::DucChannelWrapper(Corvane::Duc_Module& module, const std::string&, unsigned core,
                                     const DucChannelInfo& info, DucChannelCollection* collection,
                                     int board)
    : m_core(core), m_name(DucChannelName(board, core)), m_module(module), m_board(board),
      m_collection(collection)
{
    // The record is a member of the base class, so it cannot stand in the initializer list.
    m_duc = info;
}

DucChannelWrapper::~DucChannelWrapper() = default;

// The Add calls take ownership, and the channel later works through its wrappers in the order they
// were added.
void DucChannelWrapper::AddPeripheral(std::unique_ptr<DucPeripheralWrapper> w)
{
    m_peripherals.push_back(std::move(w));
}
void DucChannelWrapper::AddTuner(std::unique_ptr<DucTunerWrapper> w)
{
    m_tuners.push_back(std::move(w));
}
void DucChannelWrapper::AddVitaFramer(std::unique_ptr<DucVitaFramerWrapper> w)
{
    m_framers.push_back(std::move(w));
}
void DucChannelWrapper::AddLowPassFilter(std::unique_ptr<DucLowPassFilterWrapper> w)
{
    m_lowPass.push_back(std::move(w));
}
void DucChannelWrapper::AddPolyphaseFilter(std::unique_ptr<DucPolyphaseFilterWrapper> w)
{
    m_polyphase.push_back(std::move(w));
}

void DucChannelWrapper::Reset(bool level)
{
    // This takes no core and so acts on the module as a whole, while the framers below are reset
    // for this core alone.
    m_module.SetReset(level);
    for (auto& f : m_framers)
        f->Reset(m_core, level);
}

void DucChannelWrapper::Configure()
{
    const double rate = m_collection ? m_collection->SampleRate() : 1.0;
    m_filter.Load(m_duc.File);
    // Problems do not stop the configuring; it goes on with what the filter then holds.
    for (const auto& problem : m_filter.Problems())
        SayTo(m_status, m_name + ": " + problem);
    // The framer stays off until everything that feeds it has been written.
    for (auto& f : m_framers) {
        f->SetEnable(m_core, false);
        f->Reset(m_core, true);
        f->Reset(m_core, false);
    }
    // The reset cleared the stream id: the channel sends again as its record says.
    UpdateFramer();
    for (auto& p : m_peripherals) {
        auto& sub = p->Sub();
        sub.SetSource(m_core, static_cast<unsigned>(m_duc.Source));
        sub.SetInputStreamId(m_core, static_cast<unsigned>(m_duc.Sid));
        sub.SetSpectrumInversion(m_core, m_duc.SpectrumInvert);
        sub.SetFilterSelection1(m_core, static_cast<unsigned>(m_filter.filt_sel1));
        sub.SetFilterSelection2(m_core, static_cast<unsigned>(m_filter.filt_sel2));
        // The register takes the word whole; the int only carries it.
        sub.SetDecimation(m_core, static_cast<int>(FactorWord(m_filter.DecimationFactor)));
    }
    for (auto& t : m_tuners)
        t->Sub().SetFrequency(m_core, static_cast<double>(m_duc.Frequency), rate);
    ProgramFilters(m_lowPass, m_polyphase, m_core, m_filter);
    for (auto& f : m_framers)
        f->SetEnable(m_core, true);
    // Stays 0 until the first Configure.
    m_decimation = m_filter.DecimationFactor;
}

void DucChannelWrapper::UpdateFramer()
{
    // Only the high part tells on from off: core 3 sends 1 and 515 when enabled, 0x8000 and 515
    // when not.
    for (auto& f : m_framers)
        f->Sub().SetStreamId(m_core, m_duc.Enable ? 1u : 0x8000u, 512 + m_core);
}

void DucChannelWrapper::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    RegisterDucChannelSettings(store, m_name, m_duc);
}

} // namespace Lumo

DucChannelCollection::DucChannelCollection() = default;
DucChannelCollection::~DucChannelCollection()
{
    while (!m_channels.empty())
        m_channels.pop_back();
}

void DucChannelCollection::Add(std::unique_ptr<Lumo::DucChannelWrapper> channel)
{
    m_channels.push_back(std::move(channel));
}

template <class Action> void DucChannelCollection::ForEachBoard(Action action, int board)
{
    // With channels on boards 0, 0 and 1 the action runs on the first and the third; asked for
    // board 1, on the third alone.
    const auto firsts = Lumo::FirstChannelOfEachBoard(
        m_channels,
        [](const std::unique_ptr<Lumo::DucChannelWrapper>& c) { return c->BoardIndex(); });
    for (const auto position : firsts)
        if (Lumo::OnBoard(m_channels[position]->BoardIndex(), board))
            action(*m_channels[position]);
}

void DucChannelCollection::Reset(bool level, int board)
{
    ForEachBoard(
        [level](Lumo::DucChannelWrapper& channel) {
            channel.Reset(level);
            channel.Reset(!level);
        },
        board);
}

void DucChannelCollection::Commit(int board)
{
    ForEachBoard([](Lumo::DucChannelWrapper& channel) { channel.Module().PulseCommandTrigger(); },
                 board);
}

void DucChannelCollection::ConfigureAll(int board)
{
    for (auto& channel : m_channels) {
        if (!Lumo::OnBoard(channel->BoardIndex(), board))
            continue;
        channel->Configure();
        // This write follows the framer's own pulse, so it waits for the Commit below.
        channel->UpdateFramer();
    }
    Commit(board);
}

void DucChannelCollection::ChannelNames(std::vector<std::string>& names) const
{
    // Names are appended; what the vector already holds stays.
    for (const auto& channel : m_channels)
        names.push_back(channel->Name());
}

void DucChannelCollection::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    for (auto& channel : m_channels)
        channel->RegisterIniSettings(store);
    Lumo::RegisterDucCachedSettings(store, m_cached);
}
