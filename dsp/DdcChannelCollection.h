#pragma once

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DdcChannel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The DDC channels of all boards, in discovery order (board by board, core by core), with the
// record the window's side panel edits, the ADC rate they tune against and the frequency
// schedule. Every batch ends with one commit per distinct board. A board's channels share one
// frame mode: they frame one stream, whose size and the FFT's frames follow from it.
class DdcChannelCollection
{
public:
    DdcChannelCollection();
    ~DdcChannelCollection();
    DdcChannelCollection(const DdcChannelCollection&) = delete;
    DdcChannelCollection& operator=(const DdcChannelCollection&) = delete;

    void Add(std::unique_ptr<Lumo::IChannel> channel);
    void DeleteChannels();
    int Count() const { return static_cast<int>(m_channels.size()); }
    Lumo::IChannel& Channel(int index) { return *m_channels[static_cast<std::size_t>(index)]; }
    Lumo::ChannelWrapper& Wrapper(int index);
    int CountOnBoard(int board) const;
    // The list index of channel `local` of `board` (its index among that board's channels);
    // -1 when the board has no such channel.
    int IndexOnBoard(int board, int local) const;

    // The ADC rate the channels (of `board` only) tune against; a board not given one has the
    // rate last given for all boards.
    void SetSampleRate(double mhz, int board = -1);
    double SampleRate(int board = -1) const;
    int BypassDdc() const { return m_bypassDdc; }
    void SetBypassDdc(int bypass) { m_bypassDdc = bypass; }
    void SetScheduleFreqsFile(std::string path) { m_scheduleFile = std::move(path); }
    // The two collection settings as the window's binders hold them.
    int& BypassDdcSetting() { return m_bypassDdc; }
    std::string& ScheduleFreqsFile() { return m_scheduleFile; }
    Lumo::DdcChannelInfo& Cached() { return m_cached; }
    // The frame mode of `board`'s channels (its first channel's; none without channels), and
    // the same given to all of them.
    Lumo::DdcFrameMode BoardFrameMode(int board) const;
    void SetBoardFrameMode(int board, const Lumo::DdcFrameMode& frame);
    // Where refused settings and file problems go; the trace when none is set.
    void SetStatusSink(std::function<void(const std::string&)> sink);
    // Whether a board streams now: its channels are then re-programmed without leaving it a
    // moment with none sending (Lumo::ChannelWrapper::Configure). None does without a query.
    void SetStreamingQuery(std::function<bool(int board)> streams)
    {
        m_streams = std::move(streams);
    }
    bool BoardStreams(int board) const { return m_streams && m_streams(board); }
    // How many of `board`'s channels send (Lumo::ChannelWrapper::Sending).
    int SendingOnBoard(int board) const;

    // 1.0 for an index beyond the list.
    float DecimationFactor(int index);
    std::vector<float> DecimationFactors();
    void ChannelNames(std::vector<std::string>& names) const;
    // "DDC[" + core + "]" for every channel of the board.
    void SourceNames(std::vector<std::string>& names, int board) const;

    // Every distinct board's first channel reset with `level`, then with its complement; with a
    // board given, that board's alone.
    void Reset(bool level, int board = -1);
    // One command-trigger pulse for every distinct board (or for `board` alone).
    void Commit(int board = -1);

    // Each listed channel's record takes its board's frame mode, and the channel is configured.
    // A channel configured alone keeps the framing its board's channels were last given together
    // (LoadFrequencySchedule, at each start, which also sends the channels their records
    // enable) and sends as it did before: the run of its board goes on, the channel in it.
    void ApplyFrameMode(const std::vector<int>& indexes);
    // The cached record's channel fields, all but Enable and the frame mode, which is its
    // board's, into each listed channel, configured as ApplyFrameMode says.
    void ApplyCached(const std::vector<int>& indexes);
    // Each listed channel, and its channelizer group, takes the cached Enable and sends as it
    // says. Only the records take it, said once, on a board whose framers frame (ApplyFrameMode)
    // and on one whose sending channels would all stop: the stream keeps its kind until the
    // board's next start.
    void ApplyEnable(const std::vector<int>& indexes);
    void ApplyCachedOne(int index);
    // The cached Enable into the channel's record and its group's; nothing is programmed.
    void ApplyEnableOne(int index);
    // The cached record as the window's view of the channel at `index`: LoadCached shows the
    // channel's record in it; StoreCached puts into the channel what was changed in it since,
    // of the fields the window shows (Source and SpectrumInvert shared with the channelizer
    // group, the frame mode with the board). Nothing is configured.
    void LoadCached(int index);
    void StoreCached(int index);
    void ShareSourceAndInversion(int board, int channelizer);
    void ShareEnable(int board, int channelizer);

    // No lists for an empty path or with no board's FrameMode.en set.
    std::vector<std::vector<double>> ReadScheduleFile(const std::string& path);
    // Reads the schedule file again and configures every channel (of `board` only) with its
    // board's frame mode, then commits them. The board's channels start their lists again;
    // those of the other boards keep their places unless the lists have changed.
    void LoadFrequencySchedule(int board = -1);
    // Tunes the sending channels (of `board` only) to their next scheduled frequency, from the
    // first with `restart`, and commits their boards. A channel sends as its framer was last
    // told (Lumo::ChannelWrapper::Sending), which an edit of its record alone does not change.
    void StepSchedule(bool restart, int board = -1);
    // A schedule step for a framed packet of `board`, its sending framers re-enabled around
    // two commits: a framed packet holds a frame of each.
    void ScheduleTick(int board = -1);
    // The same for the listed channels (list indexes) of `board` alone, enabled or not: those a
    // run started with.
    void ScheduleTick(int board, const std::vector<int>& channels);
    const std::vector<std::vector<double>>& ScheduleLists() const { return m_schedule.Lists(); }

    // The framed stream of `board`: its enabled channels' frames of its frame size.
    std::uint64_t FramedStreamBytes(int board);
    void RegisterIniSettings(Corvane::IniSettingsStore& store);

private:
    Lumo::ChannelWrapper* At(int index);
    // One flag per channel: on `board`, and with `enabled`, also enabled.
    std::unique_ptr<bool[]> OnBoardMask(int board, bool enabled);
    void Report(const std::string& line) const;
    template <class Action> void ForEachBoard(Action action, int board = -1);
    // The other channels of `channel`'s channelizer group on its board.
    template <class Action> void ForEachInGroup(Lumo::ChannelWrapper& channel, Action action);

    double m_rate = 1.0;
    std::map<int, double> m_boardRates;
    int m_bypassDdc = 0;
    std::string m_scheduleFile;
    Lumo::DdcChannelInfo m_cached;
    Lumo::DdcChannelInfo m_shown; // the cached record as LoadCached or StoreCached left it
    std::vector<std::unique_ptr<Lumo::IChannel>> m_channels;
    Lumo::FrequencyScheduleStepper m_schedule;
    std::function<void(const std::string&)> m_status;
    std::function<bool(int)> m_streams;
};
