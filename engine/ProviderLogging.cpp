#include "engine/ProviderLogging.h"

#include "platform/FileDescriptor.h"
#include "platform/Os.h"
#include "platform/ReplaceFile.h"
#include "platform/UserFolders.h"
#include "settings/IniFile.h"
#include "support/FileSystem.h"
#include "support/OstrelException.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <unistd.h>

namespace Corvane {

namespace {

// "<path>: <the system's reason>", for the lines of a failure.
std::string PathAndReason(const std::string& path, int error)
{
    return path + ": " + Platform::ErrorText(error);
}

LoggedKept KeptIn(const DataFileWriter& file)
{
    return {file.KeptCount(), file.KeptSpan()};
}

// "<path>: <the system's reason>; kept <n> whole packets, <bytes> bytes", for a write that failed.
std::string FailedWriteText(const DataFileWriter& file)
{
    return PathAndReason(file.FileName(), file.LastError()) + "; kept " + file.KeptText();
}

using Fate = Platform::OpenFileFate;

// What became of a file that is no longer the one at its path, or no longer holds what the run
// wrote into it.
const char* GoneVerb(const Fate& fate)
{
    switch (fate.kind) {
    case Fate::Kind::Replaced:
        return "replaced";
    case Fate::Kind::Renamed:
        return "renamed";
    case Fate::Kind::Shortened:
        return "made shorter";
    case Fate::Kind::Holed:
        return "cut";
    case Fate::Kind::Lengthened:
        return "made longer";
    default:
        return "removed";
    }
}

// The file still holds the run's packets where a reader starts: renamed, held by another link
// (removed or replaced at its path, the file open and whole), or changed, in what is left of its
// start. One removed or replaced with no name left is gone.
bool KeepsPackets(const Fate& fate)
{
    return fate.kind == Fate::Kind::Renamed || fate.links > 0 || fate.Changed();
}

LoggedKept KeptAfter(const DataFileWriter& file, const Fate& fate)
{
    return KeepsPackets(fate) ? KeptIn(file) : LoggedKept{};
}

// Closes a file of the run found gone from its path: one changed under the writer takes no
// further word or cut, as it is no longer the run's to shape. True when the close wrote
// everything.
bool CloseGone(DataFileWriter& file, const Fate& fate)
{
    if (!fate.Changed())
        return file.Close();
    file.Abandon(fate);
    return true;
}

// "; kept ... of the run's ...": what a file changed under the writer holds of what the run wrote.
std::string KeptOfRun(const DataFileWriter& file)
{
    const std::string wrote = file.WroteText();
    if (file.WholePackets() == 0)
        return "; kept nothing of the run's " + wrote;
    const std::string kept = file.KeptText();
    return kept == wrote ? "; kept the run's " + wrote
                         : "; kept " + kept + " of the run's " + wrote;
}

// The line for a file of the run found gone from its path, or changed, once closed, so that what
// it keeps is final; `stopped` when that ends its logging mid-run.
std::string GoneText(const char* what, const DataFileWriter& file, const Fate& fate, bool stopped)
{
    const std::string path = file.FileName();
    std::string line = std::string(what) + " file " + GoneVerb(fate) +
                       (stopped ? " while logging, logging stopped: " : " while logging: ");
    // Where no name of the run's leads to it any more: gone, or held by another link.
    const std::string held = fate.links > 0
                                 ? "; another link still holds the file, with " + file.KeptText()
                                 : "; kept nothing of the run's " + file.WroteText();
    // A changed file moved as well is said where it went.
    const std::string at = fate.now.empty() ? path : path + " (renamed to " + fate.now + ")";
    switch (fate.kind) {
    case Fate::Kind::Replaced:
        return line + "another file is at " + path + held;
    case Fate::Kind::Renamed:
        return line + path + " is now " + fate.now + ", which holds " + file.KeptText() +
               (fate.pathTaken ? "; another file is at " + path : "");
    case Fate::Kind::Shortened:
        if (fate.headChanged)
            return line + at + " no longer starts with the bytes the run wrote" + KeptOfRun(file);
        return line + at + " is now " + std::to_string(fate.size) + " bytes" + KeptOfRun(file);
    case Fate::Kind::Holed:
        return line + at + " has a hole from byte " + std::to_string(fate.kept) +
               ", where the run wrote" + KeptOfRun(file);
    case Fate::Kind::Lengthened:
        return line + at + " is now " + std::to_string(fate.size) +
               " bytes, the run's followed by bytes it did not write" + KeptOfRun(file);
    default:
        return line + PathAndReason(path, fate.error) + held;
    }
}

// A path made absolute, so that the file is judged in the folder it was opened in whatever the
// process's working folder becomes: a relative one is taken in the working folder, by the path
// that folder had when it has been removed. One whose working folder cannot be told at all stays
// as it is, with the reason in `error`.
struct ResolvedPath
{
    std::string path;
    int error = 0;
    bool Absolute() const { return !path.empty() && path.front() == '/'; }
};

ResolvedPath ResolvePath(const std::string& path)
{
    const std::filesystem::path native(path);
    if (native.is_absolute())
        return {native.lexically_normal().string()};
    const WorkingDirectory working = FindWorkingDirectory();
    if (working.path.empty())
        return {path, working.error};
    return {(std::filesystem::path(working.path) / native).lexically_normal().string()};
}

std::string AbsolutePath(const std::string& path)
{
    return ResolvePath(path).path;
}

// Removes the file or link `path` names; 0 when it went or nothing is there, else the system's
// reason. A folder of that name stays, for the open to refuse.
int RemoveName(const std::string& path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == EISDIR)
        return 0;
    return errno;
}

} // namespace

ProviderLogging::ProviderLogging(unsigned providerIndex, StatusSink status)
    : m_index(providerIndex), m_status(std::move(status))
{
    m_statusPin.Connect(this, &ProviderLogging::OnWriterStatus);
    m_failedPin.Connect(this, &ProviderLogging::OnWriteFailed);
    m_closedPin.Connect(this, &ProviderLogging::OnFilesClosed);
    m_roomPin.Connect(this, &ProviderLogging::OnRoom);
    m_writer = std::make_unique<PacketWriterThread>(
        DefaultQueueBytes, [this](DataFileWriter& writer) { WriteFailed(writer); },
        [this] { m_roomPin.Fire(Tether::NotifyEvent()); });
}

ProviderLogging::~ProviderLogging()
{
    m_writer.reset();
}

std::string ProviderLogging::DateTimeText(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[80] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d@%X", &local);
    std::string result(text);
    std::replace(result.begin(), result.end(), ':', '.');
    return result;
}

std::string ProviderLogging::DataFileName(const Drc_ProviderSettings& settings,
                                          unsigned providerIndex, std::time_t when)
{
    std::string name;
    if (!settings.DestinationDirectory.empty()) {
        name = NativePath(settings.DestinationDirectory);
        if (name.back() != '/')
            name += '/';
    }
    name += "Data";
    name += std::to_string(providerIndex);
    if (settings.EnableDateTimeLogging) {
        name += '_';
        name += DateTimeText(when);
    }
    name += ".bin";
    return name;
}

std::string ProviderLogging::SpectrumFileName(unsigned providerIndex, const StatusSink& status)
{
    const std::string name = "FFTData" + std::to_string(providerIndex) + ".bin";
    const auto folder = Platform::DataFolder();
    if (Platform::EnsureFolder(folder))
        return AbsolutePath((folder / name).string());
    if (status) {
        status("Data folder " + folder.string() + " cannot be created; the spectrum file goes to " +
               AbsolutePath(name));
    }
    return AbsolutePath(name);
}

int ProviderLogging::FftPoints(int packetSize)
{
    // The largest power of two a packet holds, so that a size such as a DDC packet's 4104 words
    // (8 of them header and trailer) gives the 4096 points of its samples.
    const auto size = static_cast<std::uint32_t>(std::clamp(packetSize, 1, 65536));
    return std::max(static_cast<int>(std::bit_width(size)) - 1, 7) - 7;
}

void ProviderLogging::Open()
{
    if (Stopping()) {
        m_nameAfterStop = true;
        return;
    }
    NameFiles();
}

void ProviderLogging::NameFiles()
{
    m_spectrum.SetFileName(SpectrumFileName(m_index, m_status));
    m_link.System.ServerSlotName = "Stream" + std::to_string(m_index);
}

bool ProviderLogging::OpensFiles(const Drc_ProviderSettings& settings)
{
    return settings.LoggerEnable || (settings.PlotEnable && settings.EnableFFTLogging);
}

bool ProviderLogging::AsksSpectra(const Drc_ProviderSettings& settings)
{
    // Spectra are logged while logging or plotting.
    return (settings.LoggerEnable || settings.PlotEnable) && settings.EnableFFTLogging;
}

void ProviderLogging::StartStream(const Drc_ProviderSettings& settings, std::time_t now)
{
    m_behindReported = false;
    if (Stopping()) {
        m_run = {};
        m_status("Logging not started: the last run's files are still being written");
        return;
    }
    if (m_dataOpen || LogsSpectra())
        return;
    const bool data = settings.LoggerEnable;
    m_run = {data, false, settings.PlotEnable, settings.OverwriteTvx, settings.PacketSize};
    // The spectrum file is opened by the run's first spectrum (OpenSpectrumOnWriter): a board
    // whose FFT channels send none through the run leaves the last one as it was.
    m_spectraAwaited = AsksSpectra(settings);
    m_run.spectraAsked = m_spectraAwaited;
    if (settings.PlotEnable)
        (void)m_link.Quit();
    // The run touches only the files it writes: the last run's others stay as they were, and the
    // link keeps naming the last data file.
    if (!data)
        return;
    const std::string name = DataFileName(settings, m_index, now);
    const ResolvedPath resolved = ResolvePath(name);
    m_data.SetFileName(resolved.path);
    m_link.FileName = m_data.FileName();
    m_run.data = false;
    if (!resolved.Absolute()) {
        // A file named by a relative path would be judged elsewhere after the next cd.
        m_status("LOGGING FAILED !!! " + resolved.path +
                 ": the working folder cannot be told: " + Platform::ErrorText(resolved.error));
        return;
    }
    // A run whose folder follows the working folder says where its files go once that is
    // another folder than the last run's (the console's cd moved it).
    const std::string folder = std::filesystem::path(resolved.path).parent_path().string();
    if (!std::filesystem::path(name).is_absolute() && !m_lastFolder.empty() &&
        folder != m_lastFolder)
        m_status("Logging to the working folder " + folder + " (the last run's files went to " +
                 m_lastFolder + ")");
    m_lastFolder = folder;
    // A last run's file is unlinked here and its blocks freed on the writer thread, so that the
    // open below meets no file to remove.
    const int dataKept = RemoveOnWriter(m_data.FileName());
    try {
        m_data.SetWriteThrough(settings.LoggerWriteThrough);
        m_data.SetWriteCoalesce(settings.LoggerWriteCoalesce);
        (void)m_data.Open();
    } catch (const std::exception&) {
        m_status("LOGGING FAILED !!! " + PathAndReason(m_data.FileName(), m_data.LastError()));
    }
    m_dataOpen = m_data.IsOpen();
    // A file that could not be created is neither closed nor described at the stop.
    m_run.data = m_dataOpen;
    // A folder that refuses removals leaves the last run's file, which the open has cut to
    // nothing to write this run over it.
    if (m_dataOpen && dataKept != 0)
        m_status("Data file of the earlier run not removed: " +
                 PathAndReason(m_data.FileName(), dataKept) + "; this run writes over it");
    // The earlier data gone, their descriptor goes with them, as the stop would replace it: no
    // descriptor outlives the data it describes. Earlier data that could be neither removed nor
    // written over keep theirs, and Overwrite tvx off keeps it, as asked. One that stays beside
    // this run's data is said, here and at the stop.
    if (!settings.OverwriteTvx || (!m_dataOpen && dataKept != 0))
        return;
    const std::string descriptor = m_link.DescriptorPath();
    if (const int kept = RemoveName(NativePath(descriptor)); kept != 0 && m_dataOpen) {
        m_run.earlierStays = true;
        m_status(
            "Plot descriptor of the earlier run not removed: " + PathAndReason(descriptor, kept) +
            "; it stays and does not describe this run's data file");
    }
}

void ProviderLogging::OpenSpectrumOnWriter()
{
    // Here the last run's file is truncated and its blocks freed, off the GUI thread.
    try {
        if (m_spectrum.Open())
            return;
    } catch (const std::exception&) {
    }
    // The run's spectra go nowhere, and its count says the file holds none.
    m_failedPin.Fire(LoggingFailureEvent(
        "LOGGING FAILED !!! " + PathAndReason(m_spectrum.FileName(), m_spectrum.LastError()),
        LoggedFile::Spectrum, {}));
}

int ProviderLogging::RemoveOnWriter(const std::string& name)
{
    const std::string native = NativePath(name);
    auto held = std::make_shared<Platform::FileDescriptor>(Platform::UnlinkHeld(native));
    if (held->IsOpen()) {
        m_writer->After([held] { (void)held->Close(); });
        return 0;
    }
    // A link, or a file this process cannot read, goes by its name alone.
    return RemoveName(native);
}

bool ProviderLogging::WriteData(Buffer&& packet, bool endsFrame, std::uint64_t count,
                                std::uint64_t span)
{
    if (!m_dataOpen)
        return false;
    m_writer->Write(m_data, std::move(packet), endsFrame, count, span);
    return true;
}

bool ProviderLogging::WriteSpectrum(Buffer&& packet, std::uint64_t count)
{
    if (!m_spectrumOpen) {
        if (!m_spectraAwaited)
            return false;
        // The run's first spectrum: the writer opens the file before it writes the packet.
        m_spectraAwaited = false;
        m_spectrumOpen = true;
        m_run.spectra = true;
        m_writer->After([this] { OpenSpectrumOnWriter(); });
    }
    m_writer->Write(m_spectrum, std::move(packet), true, count);
    return true;
}

bool ProviderLogging::HasRoom()
{
    if (m_writer->HasRoom())
        return true;
    if (!m_behindReported) {
        m_behindReported = true;
        m_status("Logging cannot keep up with the board: the stream waits for the disk");
    }
    return false;
}

void ProviderLogging::CheckFiles()
{
    if ((!m_dataOpen && !m_spectrumOpen) || m_checkPending.exchange(true))
        return;
    // Ahead of the packets queued: a file that is gone is said at once, whatever the backlog. A
    // check asked for once this one has begun runs after it, so it sees what changed meanwhile.
    m_writer->Soon([this] {
        m_checkPending.store(false);
        CheckFilesOnWriter();
    });
}

void ProviderLogging::CheckFilesOnWriter()
{
    // A renamed data file removed since has its blocks freed now.
    if (m_dataLost)
        FollowRenamed(*m_dataLost);
    for (DataFileWriter* file : {&m_data, &m_spectrum}) {
        if (!file->IsOpen())
            continue;
        const Fate fate = file->Fate();
        if (fate.kind != Fate::Kind::InPlace)
            FileGone(*file, fate);
    }
}

void ProviderLogging::FileGone(DataFileWriter& file, const Platform::OpenFileFate& fate)
{
    const bool data = &file == &m_data;
    const bool renamed = fate.kind == Fate::Kind::Renamed;
    // Where a renamed data file is at the close decides its descriptor.
    Platform::FileDescriptor held;
    if (data && renamed)
        held = file.Duplicate();
    // Nothing more goes into a file that is not at its path, or not as the run wrote it: its
    // path may name another file, a file renamed away has been taken by whoever moved it, and
    // one cut or made longer stays as it was made.
    (void)CloseGone(file, fate);
    if (data)
        m_dataLost = LostData{fate, renamed ? fate.now : std::string(), std::move(held)};
    // Its counts end with what it holds, as after a failed write: nothing once it is gone.
    m_failedPin.Fire(LoggingFailureEvent(GoneText(data ? "Data" : "Spectrum", file, fate, true),
                                         data ? LoggedFile::Data : LoggedFile::Spectrum,
                                         KeptAfter(file, fate)));
}

void ProviderLogging::FollowRenamed(LostData& lost) const
{
    if (!lost.held)
        return;
    const int fd = lost.held.Get();
    const std::string path = NativePath(m_data.FileName());
    Fate now = Platform::FateOfOpenFile(fd, path);
    // Back at its path, or a path that cannot be looked at, which tells nothing.
    if (now.kind == Fate::Kind::InPlace && !Platform::IsAtPath(fd, path))
        return;
    lost.fate = std::move(now);
    // Gone from its names: the run holds its blocks no longer.
    if (lost.fate.kind != Fate::Kind::Renamed && lost.fate.kind != Fate::Kind::InPlace)
        (void)lost.held.Close();
}

void ProviderLogging::WriteFailed(DataFileWriter& writer)
{
    // The writer found the file changed before it wrote.
    if (writer.Lost()) {
        FileGone(writer, *writer.Lost());
        return;
    }
    const bool data = &writer == &m_data;
    // The failed write has cut the file back to what it keeps.
    LoggingFailureEvent failure(
        std::string(data ? "Data" : "Spectrum") +
            " file write failed, logging stopped: " + FailedWriteText(writer),
        data ? LoggedFile::Data : LoggedFile::Spectrum, KeptIn(writer));
    (void)writer.Close();
    m_failedPin.Fire(failure);
}

void ProviderLogging::OnWriterStatus(ProcessStatusEvent& event)
{
    m_status(event.Text());
}

void ProviderLogging::OnWriteFailed(LoggingFailureEvent& event)
{
    m_status(event.Text());
    if (m_failed)
        m_failed(event.Which(), event.Kept());
}

void ProviderLogging::OnRoom(Tether::NotifyEvent&)
{
    if (m_room)
        m_room();
}

void ProviderLogging::Stop(const PlotDescriptorInputs& inputs, std::function<void()> done)
{
    const RunChoices run = std::exchange(m_run, {});
    m_spectraAwaited = false;
    if (run.spectraAsked && !run.spectra)
        m_status("Spectrum file not written: none of this board's FFT channels sent spectra in "
                 "the run; " +
                 m_spectrum.FileName() + " stays as it was");
    const bool files = run.data || run.spectra;
    if (!files && !Stopping()) {
        if (done)
            done();
        return;
    }
    auto stop = std::make_unique<PendingStop>();
    stop->serial = ++m_stopCount;
    stop->plot = run.plot && run.data;
    stop->done = std::move(done);
    PendingStop& pending = *stop;
    m_stops.push_back(std::move(stop));
    m_dataOpen = false;
    m_spectrumOpen = false;
    // The writer thread gets copies. The packet size is that of the file's packets (its DDC
    // channels', or the one the board was programmed with), when known.
    const int packetSize = inputs.PacketPayloadWords > 0
                               ? static_cast<int>(inputs.PacketPayloadWords)
                               : run.packetSize;
    DescriptorValues descriptor{run.overwrite, packetSize, inputs, run.earlierStays};
    m_writer->After(
        [this, &pending, files, describe = run.data, descriptor = std::move(descriptor)] {
            if (files) {
                CloseFiles(pending, descriptor, describe);
                return;
            }
            // Nothing to close: the stop only keeps its place behind the ones under way.
            m_closedSerial.store(pending.serial, std::memory_order_release);
            m_closedPin.Fire(Tether::NotifyEvent());
        });
}

void ProviderLogging::CloseFiles(PendingStop& stop, const DescriptorValues& descriptor,
                                 bool describe)
{
    std::vector<std::string>& lines = stop.lines;
    // A file gone from its path since the last check took every write all the same. Its fate
    // when it is gone.
    const auto close = [&lines, &stop, this](DataFileWriter& file,
                                             const char* what) -> std::optional<Fate> {
        if (!file.IsOpen())
            return std::nullopt;
        // Judged while the file is open: its descriptor knows where it went.
        Fate fate = file.Fate();
        const LoggedFile which = &file == &m_data ? LoggedFile::Data : LoggedFile::Spectrum;
        const bool closed = CloseGone(file, fate);
        // The close's last words found it changed since.
        if (file.Lost()) {
            fate = *file.Lost();
        } else if (!closed) {
            lines.push_back(std::string(what) +
                            " file not completely written: " + FailedWriteText(file));
            if (fate.kind == Fate::Kind::InPlace)
                stop.failed.emplace_back(which, KeptIn(file));
        }
        if (fate.kind == Fate::Kind::InPlace)
            return std::nullopt;
        lines.push_back(GoneText(what, file, fate, false));
        // The counts end with what the file holds where it is now.
        stop.failed.emplace_back(which, KeptAfter(file, fate));
        return fate;
    };
    // Gone during the run, said at the check that closed it, or found gone at the close. A file
    // a check found renamed is judged again where it is now.
    std::optional<LostData> lost = std::exchange(m_dataLost, std::nullopt);
    if (lost)
        FollowRenamed(*lost);
    if (auto closed = close(m_data, "Data"))
        lost = LostData{std::move(*closed), {}, {}};
    const bool back = lost && lost->fate.kind == Fate::Kind::InPlace;
    const bool renamed = lost && lost->fate.kind == Fate::Kind::Renamed;
    const bool renamedGone = lost && !lost->renamedTo.empty() && !back && !renamed;
    // A renamed file gone since its check holds nothing, unless another link holds it.
    if (renamedGone && lost->fate.links == 0)
        stop.failed.emplace_back(LoggedFile::Data, LoggedKept{});
    stop.dataLost = lost && !back;
    try {
        // A file the run lost gets no descriptor at its path, which names no file of the run's;
        // one renamed has its descriptor beside it where it is at the close. A file that holds
        // nothing has none to read.
        const auto describeData = [&]() -> std::string {
            if (!describe)
                return {};
            if (back)
                return DescribeReturned(*lost, descriptor);
            if (renamed)
                return DescribeRenamed(lost->fate, descriptor);
            if (renamedGone)
                return "Plot descriptor not written: the data file " + m_data.FileName() +
                       ", renamed to " + lost->renamedTo + ", was removed" +
                       (lost->fate.links > 0 ? "; another link still holds it" : "") +
                       EarlierDescriptorText(descriptor);
            if (lost)
                return DropPlotDescriptor(lost->fate, descriptor);
            if (m_data.WholePackets() == 0)
                return DropEmptyDescriptor(descriptor);
            return WritePlotDescriptor(descriptor);
        };
        std::string line = describeData();
        if (!line.empty())
            lines.push_back(std::move(line));
    } catch (const std::exception& e) {
        lines.push_back(std::string("Logging stop failed: ") + e.what());
    }
    close(m_spectrum, "Spectrum");
    m_closedSerial.store(stop.serial, std::memory_order_release);
    m_closedPin.Fire(Tether::NotifyEvent());
}

void ProviderLogging::OnFilesClosed(Tether::NotifyEvent&)
{
    FinishStops();
}

void ProviderLogging::FinishStops()
{
    const std::uint64_t closed = m_closedSerial.load(std::memory_order_acquire);
    while (!m_stops.empty() && m_stops.front()->serial <= closed) {
        const std::unique_ptr<PendingStop> stop = std::move(m_stops.front());
        m_stops.pop_front();
        for (const std::string& line : stop->lines)
            m_status(line);
        if (m_failed)
            for (const auto& [file, kept] : stop->failed)
                m_failed(file, kept);
        try {
            // The viewer is handed the path only while it names the run's file.
            if (m_data.BytesWritten() > 0 && stop->plot && !stop->dataLost)
                (void)m_link.Plot();
        } catch (const std::exception& e) {
            m_status(std::string("Logging stop failed: ") + e.what());
        }
        if (m_stops.empty() && m_nameAfterStop) {
            m_nameAfterStop = false;
            NameFiles();
        }
        if (stop->done)
            stop->done();
    }
}

std::string ProviderLogging::EarlierDescriptorText(const DescriptorValues& values) const
{
    // Kept by Overwrite tvx off, or in a folder that refused the start's removal: it is no file
    // of this run's and stays, as said.
    const std::string path = TreviaLink::DescriptorPathOf(m_data.FileName());
    std::error_code error;
    if ((values.overwrite && !values.earlierStays) ||
        !std::filesystem::exists(NativePath(path), error))
        return {};
    if (!values.overwrite)
        return "; " + path + " of an earlier run stays (Overwrite tvx off)";
    return "; " + path +
           " of an earlier run stays (it could not be removed) and does not describe " +
           m_data.FileName();
}

std::string ProviderLogging::DropPlotDescriptor(const Platform::OpenFileFate& fate,
                                                const DescriptorValues& values)
{
    return "Plot descriptor not written: the data file " + m_data.FileName() + " was " +
           GoneVerb(fate) +
           (fate.links > 0 && !fate.Changed() ? "; another link still holds it" : "") +
           EarlierDescriptorText(values);
}

std::string ProviderLogging::DropEmptyDescriptor(const DescriptorValues& values)
{
    return "Plot descriptor not written: the data file " + m_data.FileName() + " holds no data" +
           EarlierDescriptorText(values);
}

std::string ProviderLogging::DescribeRenamed(const Platform::OpenFileFate& fate,
                                             const DescriptorValues& values)
{
    const std::string was = m_data.FileName();
    // The descriptor goes beside the file where it is now and names it there; a file already
    // at that name is someone else's.
    const std::string own = TreviaLink::DescriptorPathOf(was);
    const std::string path = TreviaLink::DescriptorPathOf(fate.now);
    const std::string renamed =
        "Plot descriptor not written: the data file " + was + " was renamed to " + fate.now + ", ";
    // Renamed within its folder to the same stem: a start that makes the data file anew would
    // remove that descriptor as its own, and the stop would replace it, while the file it
    // describes stays.
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::path(path).filename() == fs::path(own).filename() &&
        fs::equivalent(NativePath(fs::path(path).parent_path().string()),
                       NativePath(fs::path(own).parent_path().string()), error))
        return renamed + "whose descriptor would be " + path + ", which is the data file's own" +
               " and goes when a start makes it anew" + EarlierDescriptorText(values);
    if (fs::symlink_status(NativePath(path), error).type() != fs::file_type::not_found)
        return renamed + "beside which " + path + " is another file" +
               EarlierDescriptorText(values);
    m_link.FileName = fate.now;
    DescriptorValues written = values;
    written.overwrite = true;
    std::string line = WritePlotDescriptor(written);
    if (!line.empty())
        return line;
    return "Plot descriptor written beside the data file " + was + " renamed to " + fate.now +
           ": " + path;
}

std::string ProviderLogging::DescribeReturned(const LostData& lost, const DescriptorValues& values)
{
    if (m_data.WholePackets() == 0)
        return DropEmptyDescriptor(values);
    std::string line = WritePlotDescriptor(values);
    if (!line.empty())
        return line;
    return "Plot descriptor written beside the data file " + m_data.FileName() +
           ", back at its path after it was renamed to " + lost.renamedTo + ": " +
           m_link.DescriptorPath();
}

std::string ProviderLogging::KeptDescriptorText(const std::string& path, const IniMemory& now)
{
    std::string line = "Plot descriptor kept (Overwrite tvx off): " + path + " is an earlier run's";
    std::ifstream in(NativePath(path), std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const IniMemory kept(old, TreviaLink::DescriptorLineSize);
    // What the viewer reads the samples by.
    static const std::pair<const char*, const char*> keys[] = {{"Data", "Sample Rate"},
                                                               {"Graph", "Leap"},
                                                               {"Data", "Number of Channels"},
                                                               {"Data", "Number of Devices"},
                                                               {"Data", "Significant Bits"}};
    std::string differ;
    for (const auto& [section, key] : keys) {
        const std::string was = kept.Lookup(section, key, "none");
        const std::string is = now.Lookup(section, key, "none");
        if (was != is)
            differ += std::string(differ.empty() ? "" : ", ") + key + " " + was +
                      " (this run's file: " + is + ")";
    }
    return differ.empty() ? line : line + " and says " + differ;
}

std::string ProviderLogging::WritePlotDescriptor(const DescriptorValues& values)
{
    const PlotDescriptorInputs& inputs = values.inputs;
    const std::string path = m_link.DescriptorPath();
    const std::string native = NativePath(path);
    std::error_code error;
    const bool keep = !values.overwrite && std::filesystem::exists(native, error);

    auto& time = m_link.TimeGraph;
    auto& fft = m_link.FftGraph;
    // The bits and range of the samples the file's words carry.
    time.LowerLimit = inputs.Format.Lower();
    time.UpperLimit = inputs.Format.Upper();
    m_link.SignificantBits = static_cast<int>(inputs.Format.DescribedBits());
    time.Break = 1.0f;
    time.AnnotateSeams = true;
    time.SeamSize = values.packetSize * 4;
    fft.FftLowerLimit = -150;
    fft.FftXAxisScale = 1;
    fft.FftYAxisScale = 1;
    fft.FftPoints = FftPoints(values.packetSize);
    fft.FftWindow = 2;
    fft.FftAverage = 1;
    fft.CriteriaThreshold = 75.0f;
    m_link.Format.DataFormat = "%11.3f";
    m_link.System.UpdateRate = 3;
    m_link.Leap = values.packetSize;
    m_link.DataPolarity = inputs.DdcConfigBit4 ? 0 : 1;
    m_link.DcOffset = inputs.DdcConfigBit4 ? -750.0f : 0.0f;
    m_link.DataSpan = 300;
    m_link.DataType = 0;
    m_link.Units = "mV";
    m_link.Size = 1000;
    // No enabled DDC channel leaves the decimation factor 0: the data run at the clock's rate.
    const float decimation = inputs.DecimationFactor > 0.0f ? inputs.DecimationFactor : 1.0f;
    m_link.SampleRate = static_cast<float>(inputs.ClockRate / 1000.0 / decimation);
    if (inputs.DeviceCount == 0) {
        // No DDC channel: the packets carry the ADC samples of the enabled inputs, interleaved,
        // each input its own device.
        m_link.NumberOfChannels = static_cast<int>(inputs.EnabledInputs);
        m_link.NumberOfDevices = static_cast<int>(inputs.EnabledInputs);
    } else {
        // The values of a sample time of every stream the board sent, as a reader lays out the
        // file: a disabled channel of a group sends nothing, so a group counts only the channels
        // it sent, not all the channels of its core.
        m_link.NumberOfChannels = inputs.ChannelCount;
        m_link.NumberOfDevices = inputs.DeviceCount;
        if (inputs.DdcConfigBit7)
            m_link.NumberOfDevices = 1;
    }
    m_link.System.Source = inputs.PlotSource;
    m_link.NullDataValue = 1.2345e-20f;
    m_link.InputSpan = static_cast<float>(inputs.InputSpan);
    m_link.EnableScaling = true;
    m_link.CommentLines.Clear();
    m_link.CommentLines.Add(inputs.SourceName);
    if (!inputs.RateNote.empty())
        m_link.CommentLines.Add(inputs.RateNote);

    // Written here rather than through the link's own file, so that a failure is one line with
    // the system's reason.
    IniMemory ini(std::string(), TreviaLink::DescriptorLineSize);
    m_link.WriteDescriptor(ini);
    // The setting keeps an existing descriptor: said, with what it says otherwise than this
    // run's would.
    if (keep)
        return KeptDescriptorText(path, ini);
    std::filesystem::remove(native, error);
    std::string failure;
    if (!Platform::ReplaceFile(native, ini.Text(), failure)) {
        const int reason = errno;
        return "Plot descriptor not written: " + PathAndReason(path, reason) +
               EarlierDescriptorText(values);
    }
    return {};
}

} // namespace Corvane
