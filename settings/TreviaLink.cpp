/*
 * Stores the plot settings as keys of an INI-style descriptor, reads them back, and drives an
 * external viewer with text commands. WriteDescriptor and ReadDescriptor pass one store through
 * the key lists of the four records and then the link's own; the lists steer it through its shared
 * CurrentSection, which they set before their first key. Commands run through SendCommand, which
 * connects on demand. Plot starts a viewer process when no command gets through, and the
 * connection's Connected flag and ViewerProcess tell Quit and the destructor what is left to
 * close.
 */
#include "settings/TreviaLink.h"

#include "settings/IniFile.h"
#include "support/FilePath.h"
#include "support/FileSystem.h"
#include "support/Registry.h"

#include <chrono>

namespace Corvane {

namespace {

// The key lists below serve both directions: a Writer stores each field under its key, a
// Reader reads each key with the field's current value as default.
struct Writer
{
    static constexpr bool Saving = true;
    IniProtocol& ini;

    void Section(const char* name) { ini.CurrentSection = name; }
    void operator()(const char* key, int value) { ini.WriteInt(key, value); }
    void operator()(const char* key, bool value) { ini.WriteBool(key, value); }
    void operator()(const char* key, float value) { ini.WriteExactFloat(key, value); }
    void operator()(const char* key, std::uint64_t value) { ini.WriteUInt64(key, value); }
    void operator()(const char* key, const std::string& value) { ini.WriteString(key, value); }
};

// The parameters are non-const references, so a field must have exactly one of these five types; a
// field of another type does not compile instead of being converted on the way.
struct Reader
{
    static constexpr bool Saving = false;
    IniProtocol& ini;

    void Section(const char* name) { ini.CurrentSection = name; }
    void operator()(const char* key, int& value) { value = ini.ReadInt(key, value); }
    void operator()(const char* key, bool& value) { value = ini.ReadBool(key, value); }
    void operator()(const char* key, float& value) { value = ini.ReadFloat(key, value); }
    void operator()(const char* key, std::uint64_t& value) { value = ini.ReadUInt64(key, value); }
    void operator()(const char* key, std::string& value) { value = ini.ReadString(key, value); }
};

// `G` is the record, const when saving.
template <class G, class Io> void TimeGraphKeys(G& g, Io io)
{
    // Sections "Graph" and "Data" are shared with FftGraphKeys and DataKeys, and "Data" also with
    // FormatKeys. A key name must therefore be unique across all these lists, or two fields would
    // overwrite each other; the "FFT" prefix keeps "Lower Limit" and "FFT Lower Limit" apart.
    io.Section("Graph");
    io("Lower Limit", g.LowerLimit);
    io("Upper Limit", g.UpperLimit);
    io("Y Axis Scaling", g.YAxisScaling);
    io("X Axis Scale", g.XAxisScale);
    io("Y Axis Scale", g.YAxisScale);
    io("Cursor Mode", g.CursorMode);
    io("TimeTitle", g.TimeTitle);
    io("ConstellationTitle", g.ConstellationTitle);
    io.Section("Data");
    io("Break", g.Break);
    io("Annotate Seams", g.AnnotateSeams);
    io("Seam Size", g.SeamSize);
    io("Enable Digital View", g.EnableDigitalView);
    io("Digital View Channel", g.DigitalViewChannel);
}

template <class G, class Io> void FftGraphKeys(G& g, Io io)
{
    io.Section("Graph");
    io("FFT Lower Limit", g.FftLowerLimit);
    io("FFT Upper Limit", g.FftUpperLimit);
    io("FFT Y Axis Scaling", g.FftYAxisScaling);
    io("FFT X Axis Scale", g.FftXAxisScale);
    io("FFT Y Axis Scale", g.FftYAxisScale);
    io("FFT Cursor Mode", g.FftCursorMode);
    io("FFT Points", g.FftPoints);
    io("FFT Window", g.FftWindow);
    io("FFT Average", g.FftAverage);
    io("FFT Left Extent", g.FftLeftExtent);
    io("FFT Right Extent", g.FftRightExtent);
    io("FftTitle", g.FftTitle);
    io("CfftTitle", g.CfftTitle);
    io.Section("Data");
    io("Criteria", g.Criteria);
    io("Criteria Threshold", g.CriteriaThreshold);
}

template <class F, class Io> void FormatKeys(F& f, Io io)
{
    io.Section("Data");
    io("Address Format", f.AddressFormat);
    io("Data Format", f.DataFormat);
}

template <class S, class Io> void SystemKeys(S& s, Io io)
{
    io.Section("System");
    io("Board Type", s.BoardType);
    io("Target", s.Target);
    io("Update Rate", s.UpdateRate);
    io("Active Page", s.ActivePage);
    io("Active Time Page", s.ActiveTimePage);
    io("Active Frequency Page", s.ActiveFrequencyPage);
    io("Source", s.Source);
    io("Server Slot Name", s.ServerSlotName);
    io.Section("Scsi");
    io("Scsi Device", s.ScsiDevice);
    io("Scsi File ID", s.ScsiFileId);
    // The window keys are written only once the window has a size, and always read.
    if (!Io::Saving || s.Height != 0) {
        // These four keys land in "Scsi", the section set last. Height alone decides whether they
        // are written: with a height of 0, a width of 400 is not stored either.
        io("Top", s.Top);
        io("Left", s.Left);
        io("Height", s.Height);
        io("Width", s.Width);
    }
}

// The link's own keys in sections "Data" and "Graph".
template <class L, class Io> void DataKeys(L& link, Io io)
{
    io.Section("Data");
    io("Channel Enable", link.ChannelEnable);
    io("Header Bytes", link.HeaderBytes);
    io("Trailer Bytes", link.TrailerBytes);
    io("Event Header", link.EventHeader);
    io("Event Trailer", link.EventTrailer);
    io("Sample Rate", link.SampleRate);
    io("Significant Bits", link.SignificantBits);
    io("Data Polarity", link.DataPolarity);
    io("Data Type", link.DataType);
    io("Data Span", link.DataSpan);
    io("Enable Scaling", link.EnableScaling);
    io("Input Span", link.InputSpan);
    io("Units", link.Units);
    io("Dc Offset", link.DcOffset);
    io("Size", link.Size);
    io("Read Only", link.ReadOnly);
    io("Big Endian", link.BigEndian);
    io("Number of Channels", link.NumberOfChannels);
    io("Number of Devices", link.NumberOfDevices);
    io("Current Offset", link.CurrentOffset);
    io("Current Channel", link.CurrentChannel);
    // Written for the viewer; reading keeps the link's own file name.
    if constexpr (Io::Saving)
        io("File Name", link.FileName);
    io("Complex", link.Complex);
    io.Section("Graph");
    io("Graph Enable", link.GraphEnable);
    io("Leap", link.Leap);
    io("NullDataValue", link.NullDataValue);
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

void TreviaTimeGraph::Save(IniProtocol& ini) const
{
    TimeGraphKeys(*this, Writer{ini});
}

void TreviaTimeGraph::Load(IniProtocol& ini)
{
    TimeGraphKeys(*this, Reader{ini});
}

void TreviaFftGraph::Save(IniProtocol& ini) const
{
    FftGraphKeys(*this, Writer{ini});
}

void TreviaFftGraph::Load(IniProtocol& ini)
{
    FftGraphKeys(*this, Reader{ini});
}

void TreviaFormat::Save(IniProtocol& ini) const
{
    FormatKeys(*this, Writer{ini});
}

void TreviaFormat::Load(IniProtocol& ini)
{
    FormatKeys(*this, Reader{ini});
}

// The registry is read once, at construction; a later change there is not seen by an existing
// object.
TreviaSystem::TreviaSystem()
    : ViewerPath(UserRegistry("Trevia", Registry::CompanyName()).ReadString("Application", "."))
{
}

void TreviaSystem::Save(IniProtocol& ini) const
{
    SystemKeys(*this, Writer{ini});
}

void TreviaSystem::Load(IniProtocol& ini)
{
    SystemKeys(*this, Reader{ini});
}

// ---- link -------------------------------------------------------------------------------------

TreviaLink::TreviaLink() : m_connection(std::make_unique<TreviaConnection>()) {}

TreviaLink::~TreviaLink()
{
    // Comes first because Quit still needs the open connection to send its command.
    Quit();
    // Quit returns early when this link started no viewer or the command failed, so a client
    // connected by an earlier command can still be open here.
    if (m_connection->Connected)
        m_connection->CloseClient();
}

std::string TreviaLink::DescriptorPathOf(const std::string& dataFile)
{
    // "Plot.bin" gives "Plot.tvx". Data files that differ only in their extension share one
    // descriptor.
    FilePath path(dataFile);
    path.SetExtension(".tvx");
    return path.ToString();
}

void TreviaLink::WriteDescriptor()
{
    // Saved once: a failure is shown once.
    IniFile ini(DescriptorPath(), false, DescriptorLineSize, false);
    WriteDescriptor(ini);
    (void)ini.Save();
}

// Changes only the store; the overload without arguments is the one that also saves the file.
void TreviaLink::WriteDescriptor(IniProtocol& ini) const
{
    TimeGraph.Save(ini);
    FftGraph.Save(ini);
    Format.Save(ini);
    System.Save(ini);

    DataKeys(*this, Writer{ini});

    // Rebuilt each time, so fewer lines leave none of the old ones behind.
    ini.CurrentSection = "Comments";
    // Acts on the current section, so the name must be set before it. It also takes out
    // "CommentLines" and "SeeAlso", which is why both are written after it.
    ini.RemoveSection();
    ini.WriteInt("CommentLines", static_cast<int>(CommentLines.Count()));
    ini.WriteList("CommentLine", CommentLines, true);
    ini.WriteString("SeeAlso", SeeAlso);
    // Leaves the caller's store outside "Comments"; otherwise its next access without a section of
    // its own would land there.
    ini.CurrentSection.clear();
}

void TreviaLink::ReadDescriptor()
{
    IniFile ini(DescriptorPath(), false, DescriptorLineSize, true);
    ReadDescriptor(ini);
}

// A key the store lacks leaves its field as it was, since each read passes the present value as
// default. Reading into a used link therefore merges the descriptor into it and does not reset it
// first.
void TreviaLink::ReadDescriptor(IniProtocol& ini)
{
    TimeGraph.Load(ini);
    FftGraph.Load(ini);
    Format.Load(ini);
    System.Load(ini);

    DataKeys(*this, Reader{ini});

    ini.CurrentSection = "Comments";
    // The list has no such default: without clearing it, lines from before could stay among those
    // read.
    CommentLines.Clear();
    ini.ReadList("CommentLine", CommentLines, true);
    SeeAlso = ini.ReadString("SeeAlso", SeeAlso);
    ini.CurrentSection.clear();
}

// The slot name matters only while connecting: a changed ServerSlotName has no effect until
// Connected is false again, as after a successful Quit. A failed connect is tried again with the
// next command.
bool TreviaLink::SendCommand(const std::string& text)
{
    auto& connection = *m_connection;
    if (!connection.Connected)
        connection.Connected = connection.Connect(System.ServerSlotName);
    if (!connection.Connected)
        return false;
    // An empty text is still sent, but reported as false.
    return connection.Send(text) && !text.empty();
}

// Writes no descriptor itself. Call WriteDescriptor first, since a newly started viewer gets
// nothing but that file's path.
bool TreviaLink::Plot()
{
    if (SendCommand("PLOT " + FileName))
        return true;
    if (System.ViewerPath.empty())
        return false;
    // The descriptor path is the program's one argument; no shell sees it. "." or a folder is
    // no program.
    auto viewer = Platform::Process::Start(NativePath(System.ViewerPath), {DescriptorPath()});
    if (!viewer)
        return false;
    // Holding the process is what makes Quit and IsViewerRunning apply to this viewer. One that
    // answered "PLOT" without being started here is left alone by both.
    m_connection->ViewerProcess = std::move(viewer);
    return true;
}

bool TreviaLink::Refresh()
{
    return SendCommand("REFRESH");
}

// True when there is nothing to end or "QUIT" was sent; it does not prove that the process ended.
// When the command cannot be sent, the process is kept, so a later call can try again.
bool TreviaLink::Quit()
{
    auto& connection = *m_connection;
    if (!connection.ViewerProcess)
        return true;
    if (!SendCommand("QUIT"))
        return false;
    // 40 waits of 100 ms make the 4 seconds; the loop leaves at the first wait that reports the
    // end.
    for (int i = 0; i < 40; ++i)
        if (connection.ViewerProcess->Wait(std::chrono::milliseconds(100)))
            break;
    if (connection.Connected)
        connection.CloseClient();
    // Makes the next SendCommand connect afresh instead of sending over the closed client.
    connection.Connected = false;
    connection.ViewerProcess.reset();
    return true;
}

// Looks at the process only, not at the slot: false for a viewer that takes commands but was
// started elsewhere.
bool TreviaLink::IsViewerRunning()
{
    auto& process = m_connection->ViewerProcess;
    return process && !process->HasEnded();
}

} // namespace Corvane
