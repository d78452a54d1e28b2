/*
 * Holds the DDC channels of all boards in one list and turns edits of their records into
 * programmed cores. An edit is first checked against the run of its board, then written to the
 * record, programmed through the channel's Configure, and taken over by one commit per board; what
 * was refused or changed along with it is reported last. Channels of one channelizer share source
 * and inversion, and channels of one board share a frame mode, so a change to one record can
 * spread to others. The collection also keeps the sample rates and the frequency schedule that its
 * channels are tuned by.
 */
#include "dsp/DdcChannelCollection.h"

#include "dsp/ChannelCollectionSupport.h"

#include "dsp/DspModules.h"
#include "dsp/FilterConfig.h"
#include "dsp/FrequencyScheduleFile.h"
#include "settings/ValueRule.h"

#include <algorithm>

using Lumo::ChannelWrapper;

DdcChannelCollection::DdcChannelCollection() = default;

DdcChannelCollection::~DdcChannelCollection()
{
    DeleteChannels();
}

void DdcChannelCollection::Add(std::unique_ptr<Lumo::IChannel> channel)
{
    // A channel added after the sink was set gets it here; those already held get it from
    // SetStatusSink. Either order of the two calls therefore works.
    if (auto* wrapper = dynamic_cast<ChannelWrapper*>(channel.get()); wrapper && m_status)
        wrapper->SetStatusSink(m_status);
    m_channels.push_back(std::move(channel));
}

void DdcChannelCollection::DeleteChannels()
{
    // Popping from the back destroys the channels in the reverse of the order they were added.
    while (!m_channels.empty())
        m_channels.pop_back();
    // The rates go with the channels, so that channels added afterwards are not tuned by a rate
    // set for the old ones.
    m_rate = 1.0;
    m_rateGiven = false;
    m_boardRates.clear();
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
    SayTo(m_status, line);
}

// For indexes known to be in range: it dereferences what At returns, which is null for an index
// outside the list.
ChannelWrapper& DdcChannelCollection::Wrapper(int index)
{
    return *At(index);
}

ChannelWrapper* DdcChannelCollection::At(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    // The cast is unchecked: Add takes an IChannel, but whatever is reached by index must be a
    // ChannelWrapper.
    return static_cast<ChannelWrapper*>(m_channels[static_cast<std::size_t>(index)].get());
}

// Compares addresses, not names or cores, so a copy or a channel of another collection gives -1.
// GroupOf turns that -1 into an empty group.
int DdcChannelCollection::IndexOf(const ChannelWrapper& channel)
{
    for (int i = 0; i < Count(); ++i)
        if (At(i) == &channel)
            return i;
    return -1;
}

int DdcChannelCollection::CountOnBoard(int board) const
{
    int n = 0;
    for (const auto& channel : m_channels)
        n += channel->BoardIndex() == board ? 1 : 0;
    return n;
}

// Counts by the records' Enable, not by what the channels send now. A group is counted whenever
// the channelizer index differs from that of the enabled channel before it, so the channels of one
// channelizer must stand next to each other: indexes 0, 0, 1, 1 give two groups, 0, 1, 0 would
// give three.
DdcChannelCollection::SentStreams DdcChannelCollection::SentOnBoard(int board)
{
    SentStreams sent;
    sent.bypassed = m_bypassDdc != 0;
    // Equals the index of a channel never given a channelizer, so leading channels of that kind
    // count as streams but not as a group.
    int last = -1;
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = Wrapper(i);
        if (channel.BoardIndex() != board || !channel.DdcInfo().Enable)
            continue;
        ++sent.streams;
        if (channel.ChannelizerIndex() != last) {
            ++sent.groups;
            last = channel.ChannelizerIndex();
        }
    }
    return sent;
}

// A rate for all boards drops the rates of single boards, while a rate for one board overrides the
// common one until then. After 100 for all and 50 for board 1, board 1 runs at 50 and the others
// at 100. Nothing is programmed here: the tuners get the rate at the next Retune or Configure.
void DdcChannelCollection::SetSampleRate(double mhz, int board)
{
    if (board == Lumo::AllBoards) {
        m_rate = mhz;
        m_rateGiven = true;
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

// The channels write their tuner words without committing, and the single commit at the end takes
// them over. The board is compared exactly here, so the call is meant for one board's index.
void DdcChannelCollection::Retune(int board)
{
    for (int i = 0; i < Count(); ++i)
        if (At(i)->BoardIndex() == board)
            At(i)->Retune();
    Commit(board);
}

// Goes by the stream id each channel was last given, not by its record. ChannelWrapper::Configure
// relies on this to decide whether another channel keeps the board's stream going while its own
// framer is paused.
int DdcChannelCollection::SendingOnBoard(int board) const
{
    int n = 0;
    for (const auto& channel : m_channels)
        if (channel->BoardIndex() == board &&
            static_cast<const ChannelWrapper&>(*channel).Sending())
            ++n;
    return n;
}

// Turns a position among one board's channels into an index of the whole list. The countdown runs
// only on channels of that board, since && stops before it on the others: with channels on boards
// 0, 0, 1, 1, local 1 of board 1 passes index 2 and returns 3.
int DdcChannelCollection::IndexOnBoard(int board, int local) const
{
    if (local < 0)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (m_channels[static_cast<std::size_t>(i)]->BoardIndex() == board && local-- == 0)
            return i;
    return -1;
}

// An index outside the list gives 1, while a channel that has not loaded a filter yet gives its
// initial 0. Code that divides by the factor must allow for that 0.
float DdcChannelCollection::DecimationFactor(int index)
{
    ChannelWrapper* channel = At(index);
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

// Runs the action once per board, on the board's first channel. The channels of a board share one
// DDC module, so a reset or commit through that one channel serves the board, and repeating it for
// each channel would pulse the module again.
template <class Action> void DdcChannelCollection::ForEachBoard(Action action, int board)
{
    const auto firsts = Lumo::FirstChannelOfEachBoard(
        m_channels, [](const std::unique_ptr<Lumo::IChannel>& c) { return c->BoardIndex(); });
    for (const auto position : firsts)
        if (Lumo::OnBoard(m_channels[position]->BoardIndex(), board))
            action(static_cast<ChannelWrapper&>(*m_channels[position]));
}

// Drives the reset to the level and back, making a pulse of it. The module is the whole board's,
// but the framers reset along with it are those of the first channel at its own core; the framers
// of the other channels are reset by their own Configure when it pauses them.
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

// The first channel's record speaks for the board; ShareFrameModes brings the others in line with
// it. A board without channels gives a default mode.
Lumo::DdcFrameMode DdcChannelCollection::BoardFrameMode(int board) const
{
    for (const auto& channel : m_channels)
        if (channel->BoardIndex() == board)
            return channel->DdcInfo().FrameMode;
    return {};
}

// Changes records only. A channel that went through LoadFrequencySchedule goes on programming the
// framing set there, so a new mode reaches it at the next load.
void DdcChannelCollection::SetBoardFrameMode(int board, const Lumo::DdcFrameMode& frame)
{
    for (auto& channel : m_channels)
        if (channel->BoardIndex() == board)
            channel->DdcInfo().FrameMode = frame;
}

// Null means that the board is between runs, which also holds for every board while no provider of
// run shapes is set. Otherwise it gives the channels, decimations and bypass that the run started
// with.
const Lumo::DdcRunChannels* DdcChannelCollection::RunShape(int board) const
{
    return m_runShapes ? m_runShapes(board) : nullptr;
}

// During a run the bypass it started with counts, so a setting changed meanwhile does not reach a
// channel that is re-programmed.
bool DdcChannelCollection::Bypassed(int board) const
{
    const Lumo::DdcRunChannels* run = RunShape(board);
    return run ? run->bypass : m_bypassDdc != 0;
}

// Says why the record cannot be taken while the board streams; an empty text lets it through. A
// run fixes which channels send and by how much they decimate, while tune, source, inversion and a
// filter of the same decimation may change. If the run decimates by 8, another file of factor 8
// passes and one of factor 16 is refused.
std::string DdcChannelCollection::ShapeChange(int index, const Lumo::DdcChannelInfo& record)
{
    ChannelWrapper* channel = At(index);
    const Lumo::DdcRunChannels* run = channel ? RunShape(channel->BoardIndex()) : nullptr;
    if (!run)
        return {};
    // Measured against the run's list and not the channel's record, so a record that agrees with
    // the run passes whatever the old one said.
    const bool sends =
        std::find(run->sending.begin(), run->sending.end(), index) != run->sending.end();
    if (record.Enable != sends)
        return sends ? "switching off" : "switching on";
    // The filter file the channel runs stays loaded while its record names it.
    if (record.File == channel->DdcInfo().File)
        return {};
    // Loaded into a local filter, so a refused file leaves the channel's own filter as it is.
    FilterConfig filter;
    filter.Load(record.File);
    if (!filter.Found())
        return "filter file \"" + record.File + "\", which cannot be read,";
    // A channel never given a filter runs undecimated, as one of factor 1.
    const auto running = run->decimation.find(index);
    // A missing entry and an entry of 0 both become 1, so a file of factor 1 is accepted for such
    // a channel.
    const float decimation =
        std::max(running != run->decimation.end() ? running->second : 0.0f, 1.0f);
    if (filter.DecimationFactor != decimation)
        return "filter file \"" + record.File + "\" of decimation " +
               Corvane::ShownNumber(filter.DecimationFactor, 0) + " (the run's " +
               Corvane::ShownNumber(decimation, 0) + ")";
    return {};
}

// Takes pairs of channel name and reason and says them in one line, channels with the same reason
// together. A and C with "switching on" and B with "switching off" give "A, C: switching on; B:
// switching off refused while the board streams: stop the run first". The reasons must therefore
// read well in front of "refused".
void DdcChannelCollection::ReportRefusals(
    const std::vector<std::pair<std::string, std::string>>& refused) const
{
    if (refused.empty())
        return;
    // The channels of each reason in their order, the reasons in the order they came.
    std::vector<std::pair<std::string, std::string>> reasons; // reason, names
    for (const auto& refusal : refused) {
        const std::string& why = refusal.second;
        auto at = std::find_if(reasons.begin(), reasons.end(),
                               [&why](const auto& reason) { return reason.first == why; });
        if (at == reasons.end())
            reasons.emplace_back(why, refusal.first);
        else
            at->second += ", " + refusal.first;
    }
    std::string line;
    for (const auto& [why, names] : reasons)
        line += (line.empty() ? "" : "; ") + names + ": " + why;
    Report(line + " refused while the board streams: stop the run first");
}

// The channels on the same board with the same channelizer index, the given one included, in
// ascending order; ShareGroupInputs takes the front as the group's leader. Channels of a board
// that were never given a channelizer all carry -1 and so form one group.
std::vector<int> DdcChannelCollection::GroupOf(int index)
{
    std::vector<int> group;
    ChannelWrapper* channel = At(index);
    if (!channel)
        return group;
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& other = *At(i);
        if (other.BoardIndex() == channel->BoardIndex() &&
            other.ChannelizerIndex() == channel->ChannelizerIndex())
            group.push_back(i);
    }
    return group;
}

void DdcChannelCollection::CommitBoards(const std::vector<int>& boards)
{
    for (const int board : boards)
        Commit(board);
}

namespace {

// Keeps the order of first appearance. With it a board touched by several edits is listed, and so
// committed, once.
void AddOnce(std::vector<int>& list, int value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

// Empty when the channels agree, otherwise a text that lists the channels by factor. Factors 8, 8
// and 16 for A, B and C give "A, B by 8; C by 16". The same text also serves SayMixedDecimations
// to see whether anything changed.
std::string DdcChannelCollection::MixedDecimations(const std::map<int, float>& decimations)
{
    std::vector<std::pair<float, std::string>> groups; // decimation, names
    for (const auto& [index, factor] : decimations) {
        ChannelWrapper* channel = At(index);
        if (!channel)
            continue;
        // A factor of 0, as of a channel without a filter, counts as 1; otherwise it would seem to
        // differ from a channel that really has factor 1.
        const float decimation = std::max(factor, 1.0f);
        auto at = std::find_if(groups.begin(), groups.end(), [decimation](const auto& group) {
            return group.first == decimation;
        });
        if (at == groups.end())
            groups.emplace_back(decimation, channel->Name());
        else
            at->second += ", " + channel->Name();
    }
    if (groups.size() < 2)
        return {};
    std::string text;
    for (const auto& [decimation, names] : groups)
        text += (text.empty() ? "" : "; ") + names + " by " + Corvane::ShownNumber(decimation, 0);
    return text;
}

// Reads the factors from the files the records name, not from what the channels were last
// programmed with, so it describes the board as its next start would find it. Under bypass the
// decimations do not matter and the text is empty.
std::string DdcChannelCollection::EnabledDecimations(int board)
{
    if (Bypassed(board))
        return {};
    std::map<std::string, float> read; // by file, each read once
    std::map<int, float> decimations;
    for (int i = 0; i < Count(); ++i) {
        ChannelWrapper& channel = *At(i);
        if (channel.BoardIndex() != board || !channel.DdcInfo().Enable)
            continue;
        const std::string& file = channel.DdcInfo().File;
        auto at = read.find(file);
        if (at == read.end()) {
            FilterConfig filter;
            filter.Load(file);
            at = read.emplace(file, filter.DecimationFactor).first;
        }
        decimations[i] = at->second;
    }
    return MixedDecimations(decimations);
}

// A snapshot for SayMixedDecimations, which has to be taken before the records change. Streaming
// boards are left out, and a board named by several indexes is worked out once.
std::map<int, std::string>
DdcChannelCollection::DecimationsBetweenRuns(const std::vector<int>& indexes)
{
    std::map<int, std::string> boards;
    for (const int index : indexes) {
        ChannelWrapper* channel = At(index);
        if (!channel || RunShape(channel->BoardIndex()) || boards.count(channel->BoardIndex()))
            continue;
        boards[channel->BoardIndex()] = EnabledDecimations(channel->BoardIndex());
    }
    return boards;
}

void DdcChannelCollection::SayMixedDecimations(const std::map<int, std::string>& before)
{
    for (const auto& [board, was] : before) {
        const std::string now = EnabledDecimations(board);
        // Speaks only when the mix is new or different, so an unrelated edit on a board that is
        // already mixed does not repeat the line.
        if (!now.empty() && now != was)
            Report(now + ": the enabled channels of one board differ in decimation, and a data "
                         "file's descriptor holds one sample rate: the board starts only while "
                         "Data Logging is off");
    }
}

// Applies the edits in order, so a later edit of the same group overrides the source and inversion
// of an earlier one. A refused edit leaves its record and core untouched, and the others still go
// through. The returned indexes are the refused ones; an index outside the list is skipped and not
// returned.
std::vector<int> DdcChannelCollection::ApplyRecords(const std::vector<ChannelEdit>& edits)
{
    std::vector<int> indexes;
    for (const ChannelEdit& edit : edits)
        indexes.push_back(edit.index);
    const auto decimationsBefore = DecimationsBetweenRuns(indexes);
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<int> refusedIndexes;
    std::vector<int> boards;
    // Taken before the first edit: afterwards a channel whose input changed with its group could
    // no longer be told from one that had it all along.
    const auto inputsBefore = Inputs();
    // The source and inversion each channel was given last.
    std::map<int, std::pair<std::int32_t, bool>> asked;
    for (const ChannelEdit& edit : edits) {
        ChannelWrapper* channel = At(edit.index);
        if (!channel)
            continue;
        if (std::string why = ShapeChange(edit.index, edit.record); !why.empty()) {
            refused.emplace_back(channel->Name(), std::move(why));
            refusedIndexes.push_back(edit.index);
            continue;
        }
        Apply(*channel, edit);
        AddOnce(boards, channel->BoardIndex());
        if (edit.group)
            asked[edit.index] = {edit.record.Source, edit.record.SpectrumInvert};
    }
    // Configure commits through the framer, but the source and inversion written to the rest of
    // the group afterwards still wait for a commit. This one takes them over, once per board.
    CommitBoards(boards);
    ReportSharedInputs(asked, inputsBefore);
    ReportRefusals(refused);
    SayMixedDecimations(decimationsBefore);
    return refusedIndexes;
}

// One entry per channel, at the channel's index; ReportSharedInputs compares by that position, so
// the list must not change between the two calls.
std::vector<std::pair<std::int32_t, bool>> DdcChannelCollection::Inputs()
{
    std::vector<std::pair<std::int32_t, bool>> inputs;
    for (int i = 0; i < Count(); ++i)
        inputs.emplace_back(At(i)->DdcInfo().Source, At(i)->DdcInfo().SpectrumInvert);
    return inputs;
}

namespace {

std::string Joined(const std::vector<std::string>& names, const char* separator = ", ")
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : separator) + name;
    return text;
}

std::string InputText(const Lumo::DdcChannelInfo& record)
{
    return "source " + Lumo::DdcSourceName(record.Source) + " and spectrum inversion " +
           (record.SpectrumInvert ? "On" : "Off");
}

const char* Takes(const std::vector<std::string>& names)
{
    return names.size() == 1 ? " takes " : " take ";
}

constexpr const char* SharedInputReason = ": the channels of one channelizer share one input";

} // namespace

// Names the channels whose input changed because of another channel in their group. Take A, B and
// C in one group, with A given source 1 and then B given source 2: all three end on 2, B was aimed
// at it, and the line says that A and C take it with B. A group in which each channel got what it
// was given is not mentioned.
void DdcChannelCollection::ReportSharedInputs(
    const std::map<int, std::pair<std::int32_t, bool>>& asked,
    const std::vector<std::pair<std::int32_t, bool>>& before)
{
    const auto input = [this](int i) {
        const auto& record = At(i)->DdcInfo();
        return std::pair(record.Source, record.SpectrumInvert);
    };
    // Given what it runs; a channel given another input (a later row of its group overrode it)
    // took its group's, as one given none whose input changed did.
    const auto isAimed = [&](int i) {
        const auto at = asked.find(i);
        return at != asked.end() && at->second == input(i);
    };
    const auto took = [&](int i) {
        const auto at = asked.find(i);
        return at != asked.end() ? at->second != input(i)
                                 : before[static_cast<std::size_t>(i)] != input(i);
    };
    std::vector<std::string> pieces;
    std::vector<int> said;
    for (int i = 0; i < Count() && static_cast<std::size_t>(i) < before.size(); ++i) {
        // The first affected channel of a group reports for all of them, and the others are then
        // skipped through the said list.
        if (!took(i) || std::find(said.begin(), said.end(), i) != said.end())
            continue;
        const auto& record = At(i)->DdcInfo();
        // The group's channels that took it, and those it was aimed at.
        std::vector<std::string> tookNames;
        std::vector<std::string> with;
        for (const int j : GroupOf(i)) {
            if (isAimed(j)) {
                with.push_back(At(j)->Name());
            } else if (took(j)) {
                tookNames.push_back(At(j)->Name());
                said.push_back(j);
            }
        }
        pieces.push_back(Joined(tookNames) + Takes(tookNames) + InputText(record) +
                         (with.empty() ? "" : " with " + Joined(with)));
    }
    if (!pieces.empty())
        Report(Joined(pieces, "; ") + SharedInputReason);
}

// Levels the records of each group to its lowest-indexed channel and reports which ones changed.
// Records only: LoadFrequencySchedule calls it before it configures the channels, which then
// program the shared input.
void DdcChannelCollection::ShareGroupInputs(int board)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < Count(); ++i) {
        // The group's front equals i for one member only, so each group is handled once.
        const auto group = GroupOf(i);
        if (!Lumo::OnBoard(At(i)->BoardIndex(), board) || group.front() != i)
            continue;
        const auto& first = At(i)->DdcInfo();
        std::vector<std::string> took;
        for (const int j : group) {
            auto& record = At(j)->DdcInfo();
            if (record.Source == first.Source && record.SpectrumInvert == first.SpectrumInvert)
                continue;
            record.Source = first.Source;
            record.SpectrumInvert = first.SpectrumInvert;
            took.push_back(At(j)->Name());
        }
        if (!took.empty())
            pieces.push_back(Joined(took) + Takes(took) + InputText(first) + " from " +
                             At(i)->Name());
    }
    if (!pieces.empty())
        Report(Joined(pieces, "; ") + SharedInputReason);
}

namespace {

std::string FrameModeText(const Lumo::DdcFrameMode& frame)
{
    return std::string(frame.mode != 0 ? "Framed" : "Unframed") + " (size " +
           std::to_string(frame.sz) + ", delay " + std::to_string(frame.delay) + ", scheduler " +
           (frame.sched != 0 ? "Embedded" : "Software") + ", tuning schedule " +
           (frame.en ? "On" : "Off") + ")";
}

} // namespace

// Gives the channels of each board the frame mode of the board's first channel, in the records
// only. The lines about sizeless modes come out board by board, and the changes are gathered into
// one line at the end.
void DdcChannelCollection::ShareFrameModes(int board)
{
    std::vector<std::string> pieces;
    ForEachBoard(
        [&](ChannelWrapper& first) {
            // Goes over each channel's own mode before the loop below overwrites it; afterwards a
            // sizeless mode on a later channel would have vanished unreported.
            std::vector<std::string> sizeless;
            for (int i = 0; i < Count(); ++i)
                if (At(i)->BoardIndex() == first.BoardIndex() &&
                    Lumo::UnframedWhenSizeless(At(i)->DdcInfo().FrameMode))
                    sizeless.push_back(At(i)->Name());
            if (!sizeless.empty())
                Report(Lumo::SizelessFrameLine(Joined(sizeless)));
            // Copied after the sizeless pass, which covers the first channel's record as well.
            const Lumo::DdcFrameMode frame = first.DdcInfo().FrameMode;
            std::vector<std::string> took;
            for (int i = 0; i < Count(); ++i) {
                auto& record = At(i)->DdcInfo();
                if (At(i)->BoardIndex() != first.BoardIndex() || record.FrameMode == frame)
                    continue;
                record.FrameMode = frame;
                took.push_back(At(i)->Name());
            }
            if (!took.empty())
                pieces.push_back(Joined(took) + Takes(took) + "frame mode " + FrameModeText(frame) +
                                 " from " + first.Name());
        },
        board);
    if (!pieces.empty())
        Report(Joined(pieces, "; ") + ": the DDC channels of one board share one frame mode");
}

// Copies file, tunes and enable, and for a group edit also source and inversion; the frame mode
// belongs to the board and is left alone. A changed Enable reaches only the record here, because
// Configure writes the stream id the channel was already sending with; UpdateFramer brings it to
// the framer.
void DdcChannelCollection::Apply(ChannelWrapper& channel, const ChannelEdit& edit)
{
    const Lumo::DdcChannelInfo& record = edit.record;
    auto& info = channel.DdcInfo();
    info.File = record.File;
    info.Frequency = record.Frequency;
    info.ModFrequency = record.ModFrequency;
    info.Enable = record.Enable;
    // Has to come before Configure, which programs this channel's source and inversion from its
    // record.
    if (edit.group)
        ShareSourceAndInversion(channel, record.Source, record.SpectrumInvert);
    channel.Configure();
    // The group's channels run what their records now say.
    if (edit.group)
        ForEachInGroup(channel, [](ChannelWrapper& other) { other.ApplySourceAndInversion(); });
}

// Gives the listed channels the cached file, tunes, source and inversion whole, and the shown
// channel just the fields edited since it was loaded. With 0 and 1 listed, 2 shown and a new
// frequency typed, 0 and 1 take all those fields and 2 takes the frequency alone.
void DdcChannelCollection::ApplyCached(const std::vector<int>& indexes, int shown)
{
    std::vector<ChannelEdit> edits;
    for (const int index : indexes) {
        ChannelWrapper* channel = At(index);
        if (!channel)
            continue;
        ChannelEdit edit{index, channel->DdcInfo(), true};
        edit.record.File = m_cached.File;
        edit.record.SpectrumInvert = m_cached.SpectrumInvert;
        edit.record.Frequency = m_cached.Frequency;
        edit.record.ModFrequency = m_cached.ModFrequency;
        edit.record.Source = m_cached.Source;
        edits.push_back(std::move(edit));
    }
    if (ChannelWrapper* channel = At(shown)) {
        ChannelEdit edit{shown, channel->DdcInfo()};
        const bool listed = std::find(indexes.begin(), indexes.end(), shown) != indexes.end();
        // TakeShownEdits stands first because it must run even for a listed channel: it passes the
        // frame mode on to the board and moves the baseline. Its edit is then dropped, as the
        // listed one already carries the cached values.
        if (TakeShownEdits(shown, edit) && !listed)
            edits.push_back(std::move(edit));
    }
    ApplyRecords(edits);
}

// Switches the listed channels and the rest of their channelizer groups to the cached Enable. With
// 0 listed and 0 and 1 on one channelizer, both are switched and the report names 1 as switched
// with 0. Returns the indexes refused because their board's run sends otherwise, which can include
// channels that were not listed.
std::vector<int> DdcChannelCollection::ApplyEnable(const std::vector<int>& indexes)
{
    std::vector<int> listed; // the listed channels and their groups
    for (const int index : indexes)
        for (const int i : GroupOf(index))
            AddOnce(listed, i);
    const auto before = DecimationsBetweenRuns(listed);
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<int> refusedIndexes;
    std::vector<int> boards;
    // The channels switched with their group, besides those aimed at, and those aimed at.
    std::vector<std::string> switched;
    std::vector<std::string> aimed;
    for (const int index : listed) {
        ChannelWrapper& channel = *At(index);
        Lumo::DdcChannelInfo record = channel.DdcInfo();
        record.Enable = m_cached.Enable;
        // The trial record differs from the channel's own in Enable alone, so a refusal here can
        // only be about switching on or off.
        if (std::string why = ShapeChange(index, record); !why.empty()) {
            refused.emplace_back(channel.Name(), std::move(why));
            refusedIndexes.push_back(index);
            continue;
        }
        if (std::find(indexes.begin(), indexes.end(), index) != indexes.end())
            aimed.push_back(channel.Name());
        else if (channel.DdcInfo().Enable != record.Enable)
            switched.push_back(channel.Name());
        channel.DdcInfo().Enable = record.Enable;
        // A streaming board's channels send as they did: only a board between runs is told.
        if (!RunShape(channel.BoardIndex())) {
            channel.UpdateFramer();
            AddOnce(boards, channel.BoardIndex());
        }
    }
    CommitBoards(boards);
    if (!switched.empty())
        Report(Joined(switched) + (switched.size() == 1 ? " is" : " are") + " switched " +
               (m_cached.Enable ? "On" : "Off") + (aimed.empty() ? "" : " with " + Joined(aimed)) +
               ": the channels of one channelizer are switched together");
    ReportRefusals(refused);
    SayMixedDecimations(before);
    return refusedIndexes;
}

// Writes the records of the whole group, the channel itself included, and programs nothing. Apply
// follows it with Configure for the channel and ApplySourceAndInversion for the others.
void DdcChannelCollection::ShareSourceAndInversion(ChannelWrapper& channel, std::int32_t source,
                                                   bool invert)
{
    for (const int i : GroupOf(IndexOf(channel))) {
        At(i)->DdcInfo().Source = source;
        At(i)->DdcInfo().SpectrumInvert = invert;
    }
}

// Leaves out the channel itself, which Apply has just programmed in full.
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

// Fills the cache for editing and keeps a second copy as the baseline that TakeShownEdits compares
// with. An index outside the list leaves both as they were.
void DdcChannelCollection::LoadCached(int index)
{
    if (ChannelWrapper* channel = At(index)) {
        m_cached = channel->DdcInfo();
        m_shown = m_cached;
    }
}

void DdcChannelCollection::TakeCached(int index)
{
    ChannelWrapper* channel = At(index);
    if (!channel)
        return;
    // The edit starts from the channel's present record, so fields not edited in the cache keep
    // their present values. A change of frame mode alone is already in the board's records when
    // TakeShownEdits returns false, and nothing is programmed for it.
    ChannelEdit edit{index, channel->DdcInfo()};
    if (TakeShownEdits(index, edit))
        ApplyRecords({edit});
}

// Carries over only what differs between cache and baseline. If the frequency was shown as 100 and
// is now 120, the edit gets 120, while a file that changed in the channel's record since then is
// not put back to the one shown.
bool DdcChannelCollection::TakeShownEdits(int index, ChannelEdit& edit)
{
    ChannelWrapper* channel = At(index);
    if (!channel)
        return false;
    Lumo::DdcChannelInfo& record = edit.record;
    bool changed = false;
    if (m_cached.Frequency != m_shown.Frequency) {
        record.Frequency = m_cached.Frequency;
        changed = true;
    }
    if (m_cached.File != m_shown.File) {
        record.File = m_cached.File;
        changed = true;
    }
    // Source and inversion travel as a pair and mark the edit as one for the group, since the
    // channels of a channelizer share both.
    if (m_cached.Source != m_shown.Source || m_cached.SpectrumInvert != m_shown.SpectrumInvert) {
        record.Source = m_cached.Source;
        record.SpectrumInvert = m_cached.SpectrumInvert;
        edit.group = true;
        changed = true;
    }
    auto& frame = m_cached.FrameMode;
    const auto& shown = m_shown.FrameMode;
    // The frame mode goes straight to the records of the whole board and not into the edit, so it
    // does not count as a change for the return value.
    if (frame.mode != shown.mode || frame.sz != shown.sz || frame.delay != shown.delay ||
        frame.en != shown.en || frame.sched != shown.sched) {
        if (Lumo::UnframedWhenSizeless(frame))
            Report(Lumo::SizelessFrameLine("Ddc.Cached") + " on the DDC channels of board " +
                   std::to_string(channel->BoardIndex()));
        SetBoardFrameMode(channel->BoardIndex(), frame);
    }
    // The cache becomes the new baseline, so a second call without further editing finds nothing
    // to take.
    m_shown = m_cached;
    return changed;
}

// Reads the file only when the first channel of some board has its tuning schedule on; otherwise
// it returns no lists and reports no problems of a file that is not in use.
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

// One flag per channel of the whole list, owned by the caller. A plain bool array is used because
// vector<bool> packs its flags and has no bool pointer to pass on. With enabled set, a channel
// must also be sending, whatever its record says.
std::unique_ptr<bool[]> DdcChannelCollection::OnBoardMask(int board, bool enabled)
{
    std::unique_ptr<bool[]> mask(new bool[m_channels.size()]);
    for (std::size_t j = 0; j < m_channels.size(); ++j)
        mask[j] = Lumo::OnBoard(m_channels[j]->BoardIndex(), board) &&
                  (!enabled || static_cast<ChannelWrapper&>(*m_channels[j]).Sending());
    return mask;
}

// Prepares the channels for a run: the schedule lists first, then the inputs and frame modes
// levelled in the records, then each channel programmed from them. Levelling must be finished
// before the first Configure, or a channel would be programmed with values its group or board does
// not share.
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
    ShareGroupInputs(board);
    ShareFrameModes(board);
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
        // The lists are matched to channels by index over all boards, so they are used only when
        // there is one for each channel. Otherwise the channels keep the schedule they had.
        if (loaded.size() == m_channels.size())
            channel.SetScheduleFrequencies(loaded[static_cast<std::size_t>(i)]);
        // Comes after SetFraming, UpdateFramer and the schedule, because Configure programs the
        // framing, stream id and schedule that these have just set.
        channel.Configure();
    }
    Commit(board);
}

// The restart covers all channels of the board, but the step only those sending, so a silent
// channel goes back to its start and waits there. A channel without a tune in this step keeps its
// frequency. The records are not changed.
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

// Gathers the sending channels of all boards; the overload it calls drops those of other boards.
void DdcChannelCollection::ScheduleTick(int board)
{
    std::vector<int> sending;
    for (int i = 0; i < Count(); ++i)
        if (At(i)->Sending())
            sending.push_back(i);
    ScheduleTick(board, sending);
}

// Steps the schedule for the given channels and then re-enables their framers, so the new tunes
// are committed before the next frame is allowed. Indexes outside the list or on other boards are
// ignored, and a channel named twice still steps once. Without a schedule the framers are
// re-enabled all the same.
void DdcChannelCollection::ScheduleTick(int board, const std::vector<int>& channels)
{
    std::vector<ChannelWrapper*> ticked;
    for (const int index : channels)
        if (ChannelWrapper* channel = At(index);
            channel && Lumo::OnBoard(channel->BoardIndex(), board))
            ticked.push_back(channel);
    if (!m_schedule.Empty()) {
        // The trailing parentheses set every flag to false, which matters because the loop below
        // writes only the flags of the given channels.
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
    // The re-enable is a pulse, 0 and then 1, each with its own commit; without the commit between
    // them the 1 would overwrite the 0 before it was taken over.
    for (int value : {0, 1}) {
        for (ChannelWrapper* channel : ticked)
            channel->SetFramerReEnable(value);
        Commit(board);
    }
}

// Counts the board's channels enabled in their records and takes the packet size of the first of
// them for all. With none enabled the count is 0 and the size stays at 4104, the value
// FramerPacketSize also gives without a framer.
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
