#include "dsp/DdcChannel.h"

#include "dsp/DdcChannelCollection.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FilterProgramming.h"

namespace Lumo {

void ChannelizerWrapper::SetScaleSchedule(unsigned core, std::uint32_t value)
{
    m_sub->SetScaleSchedule(core, value);
}

void DdcVitaFramerWrapper::Reset(unsigned core, bool level)
{
    m_sub->SetReset(core, static_cast<unsigned>(m_subIndex), level);
    m_sub->PulseCommandTrigger();
}

void DdcVitaFramerWrapper::SetEnable(unsigned core, bool on)
{
    m_sub->SetEnable(core, on);
    m_sub->PulseCommandTrigger();
}

void DdcVitaFramerWrapper::SetFrameReEnable(unsigned core, bool on)
{
    m_sub->SetFrameReEnable(core, on ? 1 : 0);
}

ChannelWrapper::ChannelWrapper(Corvane::Ddc_Module& module, const std::string&, unsigned core,
                               const DdcChannelInfo& info, DdcChannelCollection* collection,
                               int board)
    : m_core(core), m_name(DdcChannelName(board, core)), m_module(module), m_board(board),
      m_collection(collection)
{
    m_ddc = info;
}

ChannelWrapper::~ChannelWrapper() = default;

void ChannelWrapper::AddPeripheral(std::unique_ptr<DdcPeripheralWrapper> w)
{
    m_peripherals.push_back(std::move(w));
}
void ChannelWrapper::AddTuner(std::unique_ptr<DdcTunerWrapper> w)
{
    m_tuners.push_back(std::move(w));
}
void ChannelWrapper::AddLowPassFilter(std::unique_ptr<DdcLowPassFilterWrapper> w)
{
    m_lowPass.push_back(std::move(w));
}
void ChannelWrapper::AddPolyphaseFilter(std::unique_ptr<DdcPolyphaseFilterWrapper> w)
{
    m_polyphase.push_back(std::move(w));
}
void ChannelWrapper::AddVitaFramer(std::unique_ptr<DdcVitaFramerWrapper> w)
{
    m_framers.push_back(std::move(w));
}
void ChannelWrapper::AddChannelizer(std::unique_ptr<ChannelizerWrapper> w)
{
    m_channelizers.push_back(std::move(w));
}

void ChannelWrapper::Reset(bool level)
{
    m_module.SetReset(level);
    for (auto& f : m_framers)
        f->Reset(m_core, level);
}

void ChannelWrapper::LoadFilter()
{
    m_filter.Load(m_ddc.File);
    // The file is read again at every start and update: its problems are said once, until they
    // change.
    if (m_filter.Problems() == m_reportedProblems)
        return;
    m_reportedProblems = m_filter.Problems();
    for (const auto& problem : m_reportedProblems)
        Say(m_name + ": " + problem);
}

void ChannelWrapper::Say(const std::string& line) const
{
    SayTo(m_status, line);
}

void ChannelWrapper::Configure()
{
    const bool bypass = m_collection && m_collection->Bypassed(m_board);

    const bool reload = m_ddc.File != m_loadedFile;
    if (reload) {
        m_loadedFile = m_ddc.File;
        LoadFilter();
    }
    const DdcFrameMode frame = Framing();
    const FramerSetting setting{FactorWord(m_filter.DecimationFactor), frame.mode != 0, frame.sz,
                                frame.delay, frame.sched != 0};
    // While the board streams, a framer switched off or reset takes its channel's packets out of
    // the stream, and a board left with no DDC channel sending sends raw samples in their place.
    // So the framer stays on through a retune, and is paused for a new rate or framing only
    // while another of the board's channels goes on sending; the last commit takes it all over.
    bool pause = true;
    if (m_collection && m_collection->BoardStreams(m_board))
        pause =
            setting != m_framerSetting && (!m_sending || m_collection->SendingOnBoard(m_board) > 1);
    for (auto& f : m_framers) {
        if (pause) {
            f->SetEnable(m_core, false);
            f->Reset(m_core, true);
            f->Reset(m_core, false);
        }
        f->Sub().SetFrameMode(m_core, setting.framed, false, setting.scheduler);
        f->Sub().SetFrameSize(m_core, frame.sz);
        f->Sub().SetFrameDelay(m_core, frame.delay);
    }
    // The reset cleared the stream id: the channel sends again as it did, so a run goes on with
    // the channels it started with (UpdateFramer gives the record's).
    WriteStreamId(m_sending);
    for (auto& p : m_peripherals) {
        auto& sub = p->Sub();
        sub.SetSource(m_core, static_cast<unsigned>(m_ddc.Source));
        sub.SetSpectrumInversion(m_core, m_ddc.SpectrumInvert);
        sub.SetBypass(m_core, bypass);
        sub.SetFilterSelection1(m_core, static_cast<unsigned>(m_filter.filt_sel1));
        sub.SetFilterSelection2(m_core, static_cast<unsigned>(m_filter.filt_sel2));
        sub.SetDecimation(m_core, setting.decimation);
    }
    Retune();
    if (reload)
        ProgramFilters(m_lowPass, m_polyphase, m_core, m_filter);
    for (auto& f : m_framers)
        f->SetEnable(m_core, true);
    m_framerSetting = setting;
    if (reload)
        m_decimation = m_filter.DecimationFactor;
}

void ChannelWrapper::Retune()
{
    const double rate = m_collection ? m_collection->SampleRate(m_board) : 1.0;
    // A tune outside the band runs as the tune its word gives; the record keeps the tune asked,
    // which runs again at a rate whose band holds it. The line is said once while it gives way
    // to the same tune.
    float tune = m_ddc.Frequency;
    if (m_collection && m_collection->KnowsRate(m_board)) {
        const auto checked = TuneInBand(m_name + "-Channel.", m_ddc.Frequency, rate);
        tune = checked.Value;
        if (checked.Refusal != m_tuneLine) {
            m_tuneLine = checked.Refusal;
            if (!m_tuneLine.empty())
                Say(m_tuneLine);
        }
    }
    m_tuneInUse = tune;
    for (auto& t : m_tuners) {
        auto& sub = t->Sub();
        sub.SetFrequency(m_core, static_cast<double>(tune), rate);
        sub.ProgramSchedule(m_core, m_schedule, rate);
        sub.SetScheduleEnable(m_core, Framing().en);
        if (sub.CoreCount() == 2)
            sub.SetSecondCoreFrequency(m_core, static_cast<double>(m_ddc.ModFrequency), rate);
    }
}

void ChannelWrapper::UpdateFramer()
{
    m_sending = m_ddc.Enable && !m_framers.empty();
    WriteStreamId(m_ddc.Enable);
}

void ChannelWrapper::WriteStreamId(bool enabled)
{
    for (auto& f : m_framers)
        f->Sub().SetStreamId(m_core, enabled ? 1u : 0x8000u, 512 + m_core);
}

void ChannelWrapper::ApplySourceAndInversion()
{
    for (auto& p : m_peripherals) {
        p->Sub().SetSource(m_core, static_cast<unsigned>(m_ddc.Source));
        p->Sub().SetSpectrumInversion(m_core, m_ddc.SpectrumInvert);
    }
}

void ChannelWrapper::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    RegisterDdcChannelSettings(store, m_name, m_ddc);
}

float ChannelWrapper::LoadFilterFile()
{
    LoadFilter();
    m_decimation = m_filter.DecimationFactor;
    return m_decimation;
}

void ChannelWrapper::SetTunerFrequency(double mhz)
{
    const double rate = m_collection ? m_collection->SampleRate(m_board) : 1.0;
    for (auto& t : m_tuners)
        t->Sub().SetFrequency(m_core, mhz, rate);
}

void ChannelWrapper::SetFramerReEnable(int value)
{
    for (auto& f : m_framers)
        f->SetFrameReEnable(m_core, value != 0);
}

std::uint32_t ChannelWrapper::FramerPacketSize()
{
    return m_framers.empty() ? 4104u : m_framers.front()->Sub().PacketSize(m_core);
}

} // namespace Lumo
