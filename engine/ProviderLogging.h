#pragma once

#include "dsp/SampleFormat.h"
#include "engine/PacketWriterThread.h"
#include "engine/ProviderSettings.h"
#include "settings/DataFileWriter.h"
#include "settings/TreviaLink.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {

class Buffer;
class IniMemory;

// What the board module and the engine say about a board when its plot descriptor is written.
struct PlotDescriptorInputs
{
    // What the data file's words carry: its significant bits and limits.
    SampleFormat Format;
    // Payload words of each packet of the data file: its DDC channels' packet size, or the
    // packet size the board was programmed with for raw samples.
    unsigned PacketPayloadWords = 0;
    bool DdcConfigBit4 = false;
    // Bit 7 of the DDC submodule configuration.
    bool DdcConfigBit7 = false;
    double ClockRate = 0.0; // Hz
    float DecimationFactor = 1.0f;
    // What the board's enabled DDC channels send: the values of one sample time of all their
    // streams (I and Q apart) and the devices they make up; 0 devices when none is enabled.
    int ChannelCount = 1;
    int DeviceCount = 1;
    // ADC inputs enabled on the board: without a DDC channel the packets carry their samples.
    unsigned EnabledInputs = 0;
    int PlotSource = 4;
    int InputSpan = 1000;
    std::string SourceName;
    // A rate the data came at other than their clock settings give, said as a comment line.
    std::string RateNote;
};

// What a file of a run holds: the sums of the counts and spans its packets were queued with.
struct LoggedKept
{
    std::uint64_t count = 0;
    std::uint64_t span = 0;
    bool operator==(const LoggedKept&) const = default;
};

// A file of a run took its last packet: a write failed, or the file left its path. Its line for
// the user, which file it is, and what it holds.
class LoggingFailureEvent : public Tether::Event
{
public:
    enum class File { Data, Spectrum };
    LoggingFailureEvent() = default;
    LoggingFailureEvent(std::string text, File file, LoggedKept kept)
        : m_text(std::move(text)), m_file(file), m_kept(kept)
    {
    }
    const std::string& Text() const { return m_text; }
    File Which() const { return m_file; }
    LoggedKept Kept() const { return m_kept; }

private:
    std::string m_text;
    File m_file = File::Data;
    LoggedKept m_kept;
};

// One provider's recording: sample-data packets to "Data<N>.bin", spectrum packets to
// "FFTData<N>.bin", and at each stop the plot descriptor beside the data file and the hand-off
// to the plot viewer. Its writer thread does the file writes, so the GUI thread never waits for
// the disk; everything else, and every message for the user, runs on the GUI thread.
class ProviderLogging
{
public:
    using StatusSink = std::function<void(const std::string&)>;
    using LoggedFile = LoggingFailureEvent::File;
    // A file of the run that takes no more packets (a write failed, the file left its path) holds
    // the packets of `kept`: the counts and spans they were queued with, summed.
    using FailureSink = std::function<void(LoggedFile file, LoggedKept kept)>;
    // Packets the writer holds at most before HasRoom says no.
    static constexpr std::uint64_t DefaultQueueBytes = std::uint64_t{64} << 20;

    ProviderLogging(unsigned providerIndex, StatusSink status);
    // Writes what is queued and closes the files; a stop under way does not finish.
    ~ProviderLogging();
    ProviderLogging(const ProviderLogging&) = delete;
    ProviderLogging& operator=(const ProviderLogging&) = delete;

    // "%Y-%m-%d@%X" of the local time with ':' written as '.'.
    static std::string DateTimeText(std::time_t when);
    // [DestinationDirectory in native form + "/"] + "Data" + N + ["_" + date-time] + ".bin"
    static std::string DataFileName(const Drc_ProviderSettings& settings, unsigned providerIndex,
                                    std::time_t when);
    // "FFTData" + N + ".bin" in the user's data folder, or in the working folder when that
    // folder cannot be created, which `status` is told.
    static std::string SpectrumFileName(unsigned providerIndex, const StatusSink& status = {});
    // log2 of the largest power of two within min(packetSize, 65536), less 7; 0 at the least.
    static int FftPoints(int packetSize);

    void SetProviderIndex(unsigned index) { m_index = index; }

    // At the board's open: names the spectrum file and the viewer's slot ("Stream" + N), once
    // the stops under way have finished (the writer may still close those files).
    void Open();
    // At a stream start: ends a viewer started before (PlotEnable) and opens the files the run
    // writes: with LoggerEnable the data file, which it names by its absolute folder (said once
    // when it follows the working folder to another folder than the last run's) and whose earlier
    // descriptor it removes with the earlier data (unless Overwrite tvx is off); a folder that
    // refuses either removal is said, with the path and the system's reason: the run writes over
    // the earlier data file, and the earlier descriptor stays, said not to describe it; earlier
    // data the run can neither remove nor write over keep theirs. With LoggerEnable or PlotEnable
    // and EnableFFTLogging the run logs its spectra, and its first spectrum, whenever it comes,
    // has the writer thread open the spectrum file (a line at the stop says why there is none
    // when no spectrum came). A run touches no other file: without LoggerEnable the last run's
    // data file and descriptor stay as they were, and so does the last spectrum file of a run
    // that sends none. A file that cannot be created posts "LOGGING FAILED !!!" with its path
    // and the system's reason, the spectrum file's through the failure handler with nothing
    // kept, and the stream goes on without it. A start while a run is logged keeps that run's
    // files; a start while a stop is under way, whose files the writer still holds, is refused
    // with a line. What the run's stop does (whether it closes files, writes the descriptor and
    // hands the data file to the viewer, whether the descriptor overwrites an old one, the
    // packet size it falls back on) is taken here.
    void StartStream(const Drc_ProviderSettings& settings, std::time_t now);
    // A start with these settings opens a file.
    static bool OpensFiles(const Drc_ProviderSettings& settings);
    // A start with these settings logs the spectra a board sends.
    static bool AsksSpectra(const Drc_ProviderSettings& settings);
    // The run's data file is open and takes packets.
    bool DataOpen() const { return m_dataOpen; }
    // The run's spectra go to its spectrum file: it is open, or the first spectrum opens it.
    bool LogsSpectra() const { return m_spectrumOpen || m_spectraAwaited; }
    // Queue the packet, which moves in, for its file; false when the file is not open. A data
    // packet that does not end its frame (`endsFrame` false) is cut off the file again, with the
    // rest of its frame, when the file closes before the packet that ends the frame, so the file
    // ends on whole frames however the run ends. `count` is what the packet stands for (its
    // samples, its bins), `span` what it adds to the time the file covers. A write that fails (a
    // full disk, a file size limit), during the run or as its stop writes the last words, leaves
    // the file ending on its last whole packet, posts one line with the path, the system's reason
    // and what the file kept (packets and bytes), hands the failure handler the counts of the
    // packets the file holds, and closes that file, so the rest of the run is not logged. A file
    // that leaves its path during the run is reported at the next CheckFiles, or else at the stop,
    // and ends the same way.
    bool WriteData(Buffer&& packet, bool endsFrame = true, std::uint64_t count = 0,
                   std::uint64_t span = 0);
    // A spectrum packet likewise, while the run logs spectra (LogsSpectra).
    bool WriteSpectrum(Buffer&& packet, std::uint64_t count = 0);
    // Runs on the GUI thread, a failure during the run with its line, one at the stop before
    // the stop's `done`.
    void SetFailureHandler(FailureSink failed) { m_failed = std::move(failed); }
    // During a run, once a second: a file of the run that is no longer the file at its path
    // (removed, its folder too; replaced by another file; renamed, its folder too; cut short in
    // place) posts one line that says so and what it kept, where a renamed one is now, and is
    // closed (one cut short without another word), and the failure handler hears what it holds
    // where it is now: a renamed file's packets, else nothing. The rest of the run is not logged,
    // and a data file gone so gets no descriptor at its path and is not handed to the viewer. A
    // renamed one has its descriptor where it is at the stop (back at its path, or moved on),
    // unless that is the data file's own descriptor path, which the next start would remove; one
    // removed since keeps nothing. The writer looks ahead of the packets it holds.
    void CheckFiles();
    // False while the writer holds its limit of packets; the first time in a run it also posts
    // that logging cannot keep up. The room handler runs once the writer has room again.
    bool HasRoom();
    void SetRoomHandler(std::function<void()> room) { m_room = std::move(room); }
    // At the stream's stopped event: the writer writes what is queued, closes the data file,
    // which ends on its last whole frame, writes its descriptor and closes the spectrum file;
    // after that, on the GUI thread, the failures are posted, the data file is handed to the
    // viewer and `done` runs. Every step runs whatever an earlier one met. It closes what the run's
    // start opened, as the start's settings said, whatever the settings say now: a run that opened
    // no file runs `done` at once, and one that opened no data file writes no descriptor. Nothing
    // here waits for the writer: a stop that comes while another is under way finishes after it.
    void Stop(const PlotDescriptorInputs& inputs, std::function<void()> done = {});
    bool Stopping() const { return !m_stops.empty(); }
    // Bytes of the packets queued for the writer and not yet written.
    std::uint64_t BytesToWrite() const { return m_writer->QueuedBytes(); }

    // The writers, and the link's descriptor values, belong to the writer thread from a start
    // until its stop has finished.
    DataFileWriter& DataWriter() { return m_data; }
    DataFileWriter& SpectrumWriter() { return m_spectrum; }
    TreviaLink& Link() { return m_link; }
    PacketWriterThread& Writer() { return *m_writer; }

private:
    struct PendingStop
    {
        std::uint64_t serial = 0;
        bool plot = false; // the data file goes to the viewer
        std::function<void()> done;
        // The lines of the close's failures and the files whose last words it could not
        // write, with what they hold: written by the writer thread before it publishes the
        // serial in m_closedSerial, read by the GUI thread after.
        std::vector<std::string> lines;
        std::vector<std::pair<LoggedFile, LoggedKept>> failed;
        // The data file was no longer the one at its path.
        bool dataLost = false;
    };
    // What a run's start said of its stop.
    struct RunChoices
    {
        bool data = false;    // the data file was opened (LoggerEnable), and is described
        bool spectra = false; // the spectrum file was opened, by the run's first spectrum
        bool plot = false;    // PlotEnable
        bool overwrite = true;
        int packetSize = 0;        // the PacketSize setting
        bool spectraAsked = false; // the run logs spectra
        // The start could not remove the earlier run's descriptor.
        bool earlierStays = false;
    };
    // What the descriptor takes from the run's start, and the board's values.
    struct DescriptorValues
    {
        bool overwrite = true;
        int packetSize = 0;
        PlotDescriptorInputs inputs;
        bool earlierStays = false; // RunChoices::earlierStays
    };
    // What became of the run's data file, found gone from its path during the run.
    struct LostData
    {
        Platform::OpenFileFate fate;
        // Where a check found it renamed, and the file held there, so that the close tells
        // where it is then; none once it has no name left.
        std::string renamedTo;
        Platform::FileDescriptor held;
    };

    // Writer thread.
    void WriteFailed(DataFileWriter& writer);
    // Creates the spectrum file for the run's first spectrum; one that cannot be created is a
    // failure that keeps nothing.
    void OpenSpectrumOnWriter();
    void CheckFilesOnWriter();
    // A file of the run gone from its path, or changed under the writer, as `fate` says: closed
    // without another word where it changed, its line and counts posted.
    void FileGone(DataFileWriter& file, const Platform::OpenFileFate& fate);
    // The descriptor is written when `describe`.
    void CloseFiles(PendingStop& stop, const DescriptorValues& descriptor, bool describe);
    // The descriptor alone; an existing one stays when `overwrite` is off. The line for a
    // failure or a kept descriptor, empty when written.
    std::string WritePlotDescriptor(const DescriptorValues& values);
    // For a data file gone from its path during the run (removed, replaced, cut short): no
    // descriptor. The line that says so.
    std::string DropPlotDescriptor(const Platform::OpenFileFate& fate,
                                   const DescriptorValues& values);
    // For a data file that holds no packet: no descriptor; the line that says so.
    std::string DropEmptyDescriptor(const DescriptorValues& values);
    // A data file a check found renamed: where it is now, judged by the file held.
    void FollowRenamed(LostData& lost) const;
    // For a data file renamed during the run: its descriptor beside it, naming it where it is
    // now, unless another file has that name or that name is the run's own descriptor's, which
    // a start that makes the data file anew removes. The line that says which.
    std::string DescribeRenamed(const Platform::OpenFileFate& fate, const DescriptorValues& values);
    // For a data file renamed during the run and back at its path at the close: its descriptor
    // as for any other; the line that says where it went.
    std::string DescribeReturned(const LostData& lost, const DescriptorValues& values);
    // "; <descriptor> of an earlier run stays ..." when Overwrite tvx off kept one at the path.
    std::string EarlierDescriptorText(const DescriptorValues& values) const;
    // The line for the descriptor at `path` kept in place of `now`: the keys the viewer reads
    // the samples by where the two differ.
    static std::string KeptDescriptorText(const std::string& path, const IniMemory& now);
    // GUI thread.
    void NameFiles();
    // Unlinks the file `name` names, if there is one, and frees its blocks on the writer thread.
    // 0, or the system's reason when a file stays there.
    int RemoveOnWriter(const std::string& name);
    // Finishes, in order, every stop whose files the writer has closed.
    void FinishStops();
    void OnWriterStatus(ProcessStatusEvent& event);
    void OnWriteFailed(LoggingFailureEvent& event);
    void OnFilesClosed(Tether::NotifyEvent& event);
    void OnRoom(Tether::NotifyEvent& event);

    unsigned m_index;
    StatusSink m_status;
    FailureSink m_failed;
    std::function<void()> m_room;
    DataFileWriter m_data;
    DataFileWriter m_spectrum;
    TreviaLink m_link;
    // Whether packets for a file are queued: the writer may close it meanwhile (a failed write),
    // and then drops them.
    bool m_dataOpen = false;
    bool m_spectrumOpen = false;
    // The run logs spectra and none has come yet: the first opens the file.
    bool m_spectraAwaited = false;
    bool m_behindReported = false;
    // Writer thread: what became of the run's data file, found gone from its path during it.
    std::optional<LostData> m_dataLost;
    RunChoices m_run;
    // The folder of the last run's data file.
    std::string m_lastFolder;
    // A check of the files is queued for the writer and has not run yet.
    std::atomic<bool> m_checkPending{false};
    // Open came while stops were under way.
    bool m_nameAfterStop = false;
    // Stops whose files the writer has not closed yet, or whose closing the GUI thread has not
    // finished yet, oldest first.
    std::deque<std::unique_ptr<PendingStop>> m_stops;
    std::uint64_t m_stopCount = 0;
    // Set by the writer thread when it has closed the files of a stop.
    std::atomic<std::uint64_t> m_closedSerial{0};
    // The writer thread's notices for the GUI thread.
    Tether::ThunkedEventHandler<ProcessStatusEvent> m_statusPin;
    Tether::ThunkedEventHandler<LoggingFailureEvent> m_failedPin;
    Tether::ThunkedEventHandler<Tether::NotifyEvent> m_closedPin;
    Tether::ThunkedEventHandler<Tether::NotifyEvent> m_roomPin;
    // Last: it ends, having written everything, before the files and pins go.
    std::unique_ptr<PacketWriterThread> m_writer;
};

} // namespace Corvane
