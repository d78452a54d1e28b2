#pragma once

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DdcChannel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    // The rates given go with the channels: channels added later know none until given one.
    void DeleteChannels();
    int Count() const { return static_cast<int>(m_channels.size()); }
    Lumo::IChannel& Channel(int index) { return *m_channels[static_cast<std::size_t>(index)]; }
    Lumo::ChannelWrapper& Wrapper(int index);
    int CountOnBoard(int board) const;
    // What `board`'s DDC channels send: a stream for each enabled channel, its I/Q pairs or,
    // bypassed, its input's real samples, whatever channelizer group it belongs to; and the
    // channelizer groups those streams come from (the changes of group along them, in order).
    // A disabled channel sends nothing, whether or not others of its group send.
    struct SentStreams
    {
        int streams = 0;
        int groups = 0;
        bool bypassed = false;
        // A file's devices: the groups, or, bypassed, each stream one of its own.
        int Devices() const { return bypassed ? streams : groups; }
    };
    SentStreams SentOnBoard(int board);
    int StreamsOnBoard(int board) { return SentOnBoard(board).streams; }
    // The list index of channel `local` of `board` (its index among that board's channels);
    // -1 when the board has no such channel.
    int IndexOnBoard(int board, int local) const;

    // The ADC rate the channels (of `board` only) tune against; a board not given one has the
    // rate last given for all boards.
    void SetSampleRate(double mhz, int board = -1);
    double SampleRate(int board = -1) const;
    // Whether a rate was given for `board` or for all boards: before, a tune is not judged.
    bool KnowsRate(int board) const { return m_rateGiven || m_boardRates.count(board) != 0; }
    // `board`'s channels tuned at its rate as given (Lumo::ChannelWrapper::Retune), committed.
    void Retune(int board);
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
    void SetStatusSink(DspStatusSink sink);
    // Whether a board streams now (it has a run shape): its channels are then re-programmed
    // without leaving it a moment with none sending (Lumo::ChannelWrapper::Configure).
    bool BoardStreams(int board) const { return RunShape(board) != nullptr; }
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

    // While a board's run streams, the shape it started with (Lumo::DdcRunChannels); null
    // between its runs. Without a query every board is between runs.
    using RunShapes = std::function<const Lumo::DdcRunChannels*(int board)>;
    void SetRunShapes(RunShapes shapes) { m_runShapes = std::move(shapes); }
    const Lumo::DdcRunChannels* RunShape(int board) const;
    // Whether `board`'s channels bypass the DDC: its run's choice while it streams, else the
    // setting's.
    bool Bypassed(int board) const;
    // Why the channel at `index` cannot take `record` now: on a board whose run streams, a record
    // that switches the channel on or off, or names a filter file of another decimation or one
    // that cannot be read, would change the run's shape. Empty when it can.
    std::string ShapeChange(int index, const Lumo::DdcChannelInfo& record);

    // The channels given (list index and the decimation each runs), grouped by decimation in
    // list order: "DDC[0][0], DDC[0][2] by 16384; DDC[0][1] by 4096". Empty when they all run
    // one. A factor below 1 (no filter read) runs undecimated, as 1.
    std::string MixedDecimations(const std::map<int, float>& decimations);

    // An edit of one channel: the record it is to run. The channels of one channelizer share one
    // input: the record's source and inversion are taken only by a group edit, into the channel
    // and its whole group alike; any other edit leaves the group's as they are.
    struct ChannelEdit
    {
        int index;
        Lumo::DdcChannelInfo record;
        bool group = false;
    };
    // Each edit's channel takes its record (its Enable into its record alone) and runs it at once,
    // configured with the framing its board's channels were last given together
    // (LoadFrequencySchedule), sending as before; a group edit's group takes the source and
    // inversion into its records and cores, and one line names the channels no edit aimed at
    // that took them. Each board touched is committed. An edit ShapeChange refuses leaves the
    // channel and its record as they were; one line names the channels refused and why. Returns
    // the indexes refused.
    // A board between runs whose enabled channels the edits leave differing in decimation
    // otherwise than before is said in one line (as ApplyEnable does): its logged run cannot
    // start.
    std::vector<int> ApplyRecords(const std::vector<ChannelEdit>& edits);
    // The cached record's channel fields, all but Enable and the frame mode, into each listed
    // channel and its group's source and inversion, and what was changed in it since into the
    // channel it shows (`shown`, as TakeCached takes it) when that one is not listed, all as one
    // ApplyRecords.
    void ApplyCached(const std::vector<int>& indexes, int shown = -1);
    // Each listed channel, and its channelizer group, takes the cached Enable into its record and
    // sends as it says. On a board whose run streams, a channel that would start or stop sending
    // is refused as ApplyRecords refuses: the run keeps the channels it started with. Returns the
    // indexes refused.
    std::vector<int> ApplyEnable(const std::vector<int>& indexes);
    // The cached record as the window's view of the channel at `index`: LoadCached shows the
    // channel's record in it; TakeCached takes what was changed in it since, of the fields the
    // window shows, into the channel as ApplyRecords does (a changed Source or SpectrumInvert
    // shared with the channelizer group), and the frame mode into its board's records, which the
    // board's next start takes.
    void LoadCached(int index);
    void TakeCached(int index);

    // Each channelizer group of `board` (of all boards for -1) given its first channel's source
    // and inversion in every record, with one line naming the channels that took them: the
    // channels of one channelizer share one input, whatever a settings file says.
    void ShareGroupInputs(int board = -1);
    // Each board's channels (of `board` only) given its first channel's frame mode, with one line
    // naming the channels that took it: a board's channels frame one stream, whatever a settings
    // file says.
    void ShareFrameModes(int board = -1);

    // No lists for an empty path or with no board's FrameMode.en set.
    std::vector<std::vector<double>> ReadScheduleFile(const std::string& path);
    // Reads the schedule file again and configures every channel (of `board` only) with its
    // board's frame mode, then commits them. A channelizer group whose records name more than one
    // source or inversion (a settings file's) runs its first channel's, with one line, and a
    // board whose records name more than one frame mode its first channel's. The board's
    // channels start their lists again; those of the other boards keep their places unless the
    // lists have changed.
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
    int IndexOf(const Lumo::ChannelWrapper& channel);
    // The list indexes of the channel at `index` and of the other channels of its channelizer
    // group on its board, in list order.
    std::vector<int> GroupOf(int index);
    void CommitBoards(const std::vector<int>& boards);
    // What was changed in the cached record since it was loaded or last taken: the channel fields
    // into `edit` (a changed source or inversion for the group), the frame mode into the records
    // of the board of the channel at `index`. True when a channel field changed.
    bool TakeShownEdits(int index, ChannelEdit& edit);
    // The source and inversion into the records of the channel's channelizer group.
    void ShareSourceAndInversion(Lumo::ChannelWrapper& channel, std::int32_t source, bool invert);
    // One line for the channels whose source or inversion is not what they were given (`asked`,
    // by list index), or, given none, differs from `before` (one pair per channel): they took
    // their group's.
    void ReportSharedInputs(const std::map<int, std::pair<std::int32_t, bool>>& asked,
                            const std::vector<std::pair<std::int32_t, bool>>& before);
    std::vector<std::pair<std::int32_t, bool>> Inputs();
    // The channel takes the edit and runs it (ApplyRecords, past its check).
    void Apply(Lumo::ChannelWrapper& channel, const ChannelEdit& edit);
    // MixedDecimations of `board`'s enabled channels, each at the decimation of the filter file
    // its record names; empty while the board bypasses the DDC.
    std::string EnabledDecimations(int board);
    // EnabledDecimations of each board of the channels at `indexes` that is between runs.
    std::map<int, std::string> DecimationsBetweenRuns(const std::vector<int>& indexes);
    // One line for each board of `before` whose enabled channels now differ in decimation, and
    // otherwise than they did.
    void SayMixedDecimations(const std::map<int, std::string>& before);
    // One line for the refusals of an action: each channel's name and why.
    void ReportRefusals(const std::vector<std::pair<std::string, std::string>>& refused) const;
    // One flag per channel: on `board`, and with `enabled`, also enabled.
    std::unique_ptr<bool[]> OnBoardMask(int board, bool enabled);
    void Report(const std::string& line) const;
    template <class Action> void ForEachBoard(Action action, int board = -1);
    // The other channels of `channel`'s channelizer group on its board.
    template <class Action> void ForEachInGroup(Lumo::ChannelWrapper& channel, Action action);

    double m_rate = 1.0;
    bool m_rateGiven = false; // m_rate was given, for all boards
    std::map<int, double> m_boardRates;
    int m_bypassDdc = 0;
    std::string m_scheduleFile;
    Lumo::DdcChannelInfo m_cached;
    Lumo::DdcChannelInfo m_shown; // the cached record as LoadCached or TakeCached left it
    std::vector<std::unique_ptr<Lumo::IChannel>> m_channels;
    Lumo::FrequencyScheduleStepper m_schedule;
    DspStatusSink m_status;
    RunShapes m_runShapes;
};
