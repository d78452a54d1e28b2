#include "dsp/DdcChannelCollection.h"

#include "dsp/ChannelCollectionSupport.h"

#include "dsp/DspModules.h"
#include "dsp/FrequencyScheduleFile.h"
#include "support/TraceLog.h"

#include <algorithm>

using Lumo::ChannelWrapper;

DdcChannelCollection::DdcChannelCollection() = default;

DdcChannelCollection::~DdcChannelCollection()
{
    DeleteChannels();
}

void DdcChannelCollection::Add(std::unique_ptr<Lumo::IChannel> channel)
{
    if (auto* wrapper = dynamic_cast<ChannelWrapper*>(channel.get()); wrapper && m_status)
        wrapper->SetStatusSink(m_status);
    m_channels.push_back(std::move(channel));
}

void DdcChannelCollection::DeleteChannels()
{
    while (!m_channels.empty())
        m_channels.pop_back();
}

void DdcChannelCollection::SetStatusSink(std::function<void(const std::string&)> sink)
{
    m_status = std::move(sink);
    for (auto& channel : m_channels)
        if (auto* wrapper = dynamic_cast<ChannelWrapper*>(channel.get()))
            wrapper->SetStatusSink(m_status);
}

void DdcChannelCollection::Report(const std::string& line) const
{
    if (m_status) {
        m_status(line);
    } else {
        Corvane::TraceLog log(true, 1);
        log.Log(line);
    }
}

ChannelWrapper& DdcChannelCollection::Wrapper(int index)
{
    return *At(index);
}

ChannelWrapper* DdcChannelCollection::At(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    return static_cast<ChannelWrapper*>(m_channels[static_cast<std::size_t>(index)].get());
}

int DdcChannelCollection::CountOnBoard(int board) const
{
    int n = 0;
    for (const auto& channel : m_channels)
        n += channel->BoardIndex() == board ? 1 : 0;
    return n;
}

void DdcChannelCollection::SetSampleRate(double mhz, int board)
{
    if (board == Lumo::AllBoards) {
        m_rate = mhz;
        m_boardRates.clear();
    } else {
        m_boardRates[board] = mhz;
    }
}

double DdcChannelCollection::SampleRate(int board) const
{
    const auto rate = m_boardRates.find(board);
    return rate != m_boardRates.end() ? rate->second : m_rate;
}

int DdcChannelCollection::SendingOnBoard(int board) const
{
    int n = 0;
    for (const auto& channel : m_channels)
        if (channel->BoardIndex() == board &&
            static_cast<const ChannelWrapper&>(*channel).Sending())
            ++n;
    return n;
}

int DdcChannelCollection::IndexOnBoard(int board, int local) const
{
    if (local < 0)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (m_channels[static_cast<std::size_t>(i)]->BoardIndex() == board && local-- == 0)
            return i;
    return -1;
}

float DdcChannelCollection::DecimationFactor(int index)
{
    const ChannelWrapper* channel = At(index);
    return channel ? channel->DecimationFactor() : 1.0f;
}

std::vector<float> DdcChannelCollection::DecimationFactors()
{
    std::vector<float> factors;
    for (int i = 0; i < Count(); ++i)
        factors.push_back(DecimationFactor(i));
    return factors;
}

void DdcChannelCollection::ChannelNames(std::vector<std::string>& names) const
{
    for (const auto& channel : m_channels)
        names.push_back(channel->Name());
}

void DdcChannelCollection::SourceNames(std::vector<std::string>& names, int board) const
{
    for (const auto& channel : m_channels)
        if (channel->BoardIndex() == board)
            names.push_back(
                "DDC[" + std::to_string(static_cast<const ChannelWrapper&>(*channel).CoreIndex()) +
                "]");
}

template <class Action> void DdcChannelCollection::ForEachBoard(Action action, int board)
{
    const auto firsts = Lumo::FirstChannelOfEachBoard(
        m_channels, [](const std::unique_ptr<Lumo::IChannel>& c) { return c->BoardIndex(); });
    for (const auto position : firsts)
        if (Lumo::OnBoard(m_channels[position]->BoardIndex(), board))
            action(static_cast<ChannelWrapper&>(*m_channels[position]));
}

void DdcChannelCollection::Reset(bool level, int board)
{
    ForEachBoard(
        [level](ChannelWrapper& channel) {
            channel.Reset(level);
            channel.Reset(!level);
        },
        board);
}

void DdcChannelCollection::Commit(int board)
{
    ForEachBoard([](ChannelWrapper& channel) { channel.Module().PulseCommandTrigger(); }, board);
}

Lumo::DdcFrameMode DdcChannelCollection::BoardFrameMode(int board) const
{
    for (const auto& channel : m_channels)
        if (channel->BoardIndex() == board)
            return channel->DdcInfo().FrameMode;
    return {};
}

void DdcChannelCollection::SetBoardFrameMode(int board, const Lumo::DdcFrameMode& frame)
{
    for (auto& channel : m_channels)
        if (channel->BoardIndex() == board)
            channel->DdcInfo().FrameMode = frame;
}

void DdcChannelCollection::ApplyFrameMode(const std::vector<int>& indexes)
{
    for (const int index : indexes) {
        if (ChannelWrapper* channel = At(index)) {
            channel->DdcInfo().FrameMode = BoardFrameMode(channel->BoardIndex());
            channel->Configure();
        }
    }
    Commit();
}

void DdcChannelCollection::ApplyCached(const std::vector<int>& indexes)
{
    for (const int index : indexes)
        ApplyCachedOne(index);
    Commit();
}

void DdcChannelCollection::ApplyEnable(const std::vector<int>& indexes)
{
    std::vector<ChannelWrapper*> changed; // the listed channels and their groups
    for (const int index : indexes) {
        ChannelWrapper* channel = At(index);
        if (!channel)
            continue;
        ApplyEnableOne(index);
        changed.push_back(channel);
        ForEachInGroup(*channel, [&changed](ChannelWrapper& other) { changed.push_back(&other); });
    }
    const auto isChanged = [&changed](ChannelWrapper& c) {
        return std::find(changed.begin(), changed.end(), &c) != changed.end();
    };
    std::vector<int> boards;
    for (ChannelWrapper* channel : changed)
        if (std::find(boards.begin(), boards.end(), channel->BoardIndex()) == boards.end())
            boards.push_back(channel->BoardIndex());
    std::string deferred;
    for (const int board : boards) {
        bool framed = false, sends = false, willSend = false;
        for (int i = 0; i < Count(); ++i) {
            ChannelWrapper& c = *At(i);
            if (c.BoardIndex() != board)
                continue;
            framed = framed || (isChanged(c) && c.Framing().mode != 0);
            sends = sends || c.Sending();
            willSend = willSend || (isChanged(c) ? c.DdcInfo().Enable : c.Sending());
        }
        // A framed packet holds a frame of each channel its stream started with, and a board
        // whose channels all stop sends raw samples in their place: either way the stream would
        // change its kind in mid-run. The board takes the change at its next start.
        if (framed || (sends && !willSend)) {
            for (ChannelWrapper* c : changed)
                if (c->BoardIndex() == board)
                    deferred += (deferred.empty() ? "" : ", ") + c->Name();
            continue;
        }
        for (ChannelWrapper* c : changed)
            if (c->BoardIndex() == board)
                c->UpdateFramer();
    }
    Commit();
    if (!deferred.empty())
        Report(deferred + ": the board sends the channels its stream started with until its next "
                          "start");
}

void DdcChannelCollection::ApplyCachedOne(int index)
{
    ChannelWrapper* channel = At(index);
    if (!channel)
        return;
    auto& info = channel->DdcInfo();
    info.File = m_cached.File;
    info.SpectrumInvert = m_cached.SpectrumInvert;
    info.Frequency = m_cached.Frequency;
    info.ModFrequency = m_cached.ModFrequency;
    info.Source = m_cached.Source;
    channel->Configure();
    ShareSourceAndInversion(channel->BoardIndex(), channel->ChannelizerIndex());
    // The group's channels run what their records now say.
    ForEachInGroup(*channel, [](ChannelWrapper& other) { other.ApplySourceAndInversion(); });
}

void DdcChannelCollection::ApplyEnableOne(int index)
{
    ChannelWrapper* channel = At(index);
    if (!channel)
        return;
    channel->DdcInfo().Enable = m_cached.Enable;
    ShareEnable(channel->BoardIndex(), channel->ChannelizerIndex());
}

template <class Action>
void DdcChannelCollection::ForEachInGroup(ChannelWrapper& channel, Action action)
{
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& other = *At(i);
        if (&other != &channel && other.BoardIndex() == channel.BoardIndex() &&
            other.ChannelizerIndex() == channel.ChannelizerIndex())
            action(other);
    }
}

void DdcChannelCollection::LoadCached(int index)
{
    if (ChannelWrapper* channel = At(index)) {
        m_cached = channel->DdcInfo();
        m_shown = m_cached;
    }
}

void DdcChannelCollection::StoreCached(int index)
{
    ChannelWrapper* channel = At(index);
    if (!channel)
        return;
    auto& info = channel->DdcInfo();
    if (m_cached.Frequency != m_shown.Frequency)
        info.Frequency = m_cached.Frequency;
    if (m_cached.File != m_shown.File)
        info.File = m_cached.File;
    if (m_cached.Source != m_shown.Source || m_cached.SpectrumInvert != m_shown.SpectrumInvert)
        ShareSourceAndInversion(channel->BoardIndex(), channel->ChannelizerIndex());
    const auto& frame = m_cached.FrameMode;
    const auto& shown = m_shown.FrameMode;
    if (frame.mode != shown.mode || frame.sz != shown.sz || frame.delay != shown.delay ||
        frame.en != shown.en || frame.sched != shown.sched)
        SetBoardFrameMode(channel->BoardIndex(), frame);
    m_shown = m_cached;
}

void DdcChannelCollection::ShareSourceAndInversion(int board, int channelizer)
{
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = *At(i);
        if (channel.BoardIndex() == board && channel.ChannelizerIndex() == channelizer) {
            channel.DdcInfo().SpectrumInvert = m_cached.SpectrumInvert;
            channel.DdcInfo().Source = m_cached.Source;
        }
    }
}

void DdcChannelCollection::ShareEnable(int board, int channelizer)
{
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = *At(i);
        if (channel.BoardIndex() == board && channel.ChannelizerIndex() == channelizer)
            channel.DdcInfo().Enable = m_cached.Enable;
    }
}

std::vector<std::vector<double>> DdcChannelCollection::ReadScheduleFile(const std::string& path)
{
    bool wanted = false;
    ForEachBoard(
        [&wanted](ChannelWrapper& first) { wanted = wanted || first.DdcInfo().FrameMode.en; });
    if (path.empty() || !wanted)
        return {};
    auto schedule = Lumo::FrequencySchedule::Read(path);
    for (const auto& problem : schedule.Problems)
        Report(problem);
    return std::move(schedule.Lists);
}

std::unique_ptr<bool[]> DdcChannelCollection::OnBoardMask(int board, bool enabled)
{
    std::unique_ptr<bool[]> mask(new bool[m_channels.size()]);
    for (std::size_t j = 0; j < m_channels.size(); ++j)
        mask[j] = Lumo::OnBoard(m_channels[j]->BoardIndex(), board) &&
                  (!enabled || static_cast<ChannelWrapper&>(*m_channels[j]).Sending());
    return mask;
}

void DdcChannelCollection::LoadFrequencySchedule(int board)
{
    auto lists = ReadScheduleFile(m_scheduleFile);
    // Other boards may be stepping through the same lists: a board that loads them again starts
    // its own channels over and leaves theirs where they are.
    if (lists != m_schedule.Lists())
        m_schedule.SetLists(std::move(lists));
    else
        m_schedule.Restart({OnBoardMask(board, false).get(), m_channels.size()});
    const auto& loaded = m_schedule.Lists();
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = *At(i);
        if (!Lumo::OnBoard(channel.BoardIndex(), board))
            continue;
        channel.DdcInfo().FrameMode = BoardFrameMode(channel.BoardIndex());
        // The board's channels are framed anew as a whole: from now on a channel re-programmed
        // alone keeps this framing.
        channel.SetFraming(channel.DdcInfo().FrameMode);
        // And they send as their records say.
        channel.UpdateFramer();
        if (loaded.size() == m_channels.size())
            channel.SetScheduleFrequencies(loaded[static_cast<std::size_t>(i)]);
        channel.Configure();
    }
    Commit(board);
}

void DdcChannelCollection::StepSchedule(bool restart, int board)
{
    if (m_schedule.Empty())
        return;
    if (restart)
        m_schedule.Restart({OnBoardMask(board, false).get(), m_channels.size()});
    const auto tuned = m_schedule.Step({OnBoardMask(board, true).get(), m_channels.size()});
    for (std::size_t j = 0; j < tuned.size(); ++j)
        if (tuned[j])
            At(static_cast<int>(j))->SetTunerFrequency(*tuned[j]);
    Commit(board);
}

void DdcChannelCollection::ScheduleTick(int board)
{
    std::vector<int> sending;
    for (int i = 0; i < Count(); ++i)
        if (At(i)->Sending())
            sending.push_back(i);
    ScheduleTick(board, sending);
}

void DdcChannelCollection::ScheduleTick(int board, const std::vector<int>& channels)
{
    std::vector<ChannelWrapper*> ticked;
    for (const int index : channels)
        if (ChannelWrapper* channel = At(index);
            channel && Lumo::OnBoard(channel->BoardIndex(), board))
            ticked.push_back(channel);
    if (!m_schedule.Empty()) {
        std::unique_ptr<bool[]> mask(new bool[m_channels.size()]());
        for (const int index : channels)
            if (At(index) && Lumo::OnBoard(At(index)->BoardIndex(), board))
                mask[static_cast<std::size_t>(index)] = true;
        const auto tuned = m_schedule.Step({mask.get(), m_channels.size()});
        for (std::size_t j = 0; j < tuned.size(); ++j)
            if (tuned[j])
                At(static_cast<int>(j))->SetTunerFrequency(*tuned[j]);
        Commit(board);
    }
    for (int value : {0, 1}) {
        for (ChannelWrapper* channel : ticked)
            channel->SetFramerReEnable(value);
        Commit(board);
    }
}

std::uint64_t DdcChannelCollection::FramedStreamBytes(int board)
{
    std::uint32_t enabled = 0;
    std::uint32_t packetSize = 4104;
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = *At(i);
        if (channel.BoardIndex() != board || !channel.DdcInfo().Enable)
            continue;
        if (enabled == 0)
            packetSize = channel.FramerPacketSize();
        ++enabled;
    }
    return Lumo::FramedStreamBytes(enabled, packetSize, BoardFrameMode(board).sz);
}

void DdcChannelCollection::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    for (auto& channel : m_channels)
        channel->RegisterIniSettings(store);
    Lumo::RegisterDdcCachedSettings(store, m_cached, m_bypassDdc, m_scheduleFile);
}
