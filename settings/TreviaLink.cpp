#include "settings/TreviaLink.h"

#include "settings/IniFile.h"
#include "support/FilePath.h"
#include "support/FileSystem.h"
#include "support/Registry.h"

#include <chrono>

namespace Corvane {

namespace {

constexpr int DescriptorLineSize = 100000;

// Reads each key with the field's current value as default.
void Read(IniProtocol& ini, const char* key, int& value)
{
    value = ini.ReadInt(key, value);
}
void Read(IniProtocol& ini, const char* key, bool& value)
{
    value = ini.ReadBool(key, value);
}
void Read(IniProtocol& ini, const char* key, float& value)
{
    value = ini.ReadFloat(key, value);
}
void Read(IniProtocol& ini, const char* key, std::uint64_t& value)
{
    value = ini.ReadUInt64(key, value);
}
void Read(IniProtocol& ini, const char* key, std::string& value)
{
    value = ini.ReadString(key, value);
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

void TreviaTimeGraph::Save(IniProtocol& ini) const
{
    ini.CurrentSection = "Graph";
    ini.WriteInt("Lower Limit", LowerLimit);
    ini.WriteInt("Upper Limit", UpperLimit);
    ini.WriteInt("Y Axis Scaling", YAxisScaling);
    ini.WriteInt("X Axis Scale", XAxisScale);
    ini.WriteInt("Y Axis Scale", YAxisScale);
    ini.WriteInt("Cursor Mode", CursorMode);
    ini.WriteString("TimeTitle", TimeTitle);
    ini.WriteString("ConstellationTitle", ConstellationTitle);
    ini.CurrentSection = "Data";
    ini.WriteFloat("Break", Break);
    ini.WriteBool("Annotate Seams", AnnotateSeams);
    ini.WriteInt("Seam Size", SeamSize);
    ini.WriteBool("Enable Digital View", EnableDigitalView);
    ini.WriteInt("Digital View Channel", DigitalViewChannel);
}

void TreviaTimeGraph::Load(IniProtocol& ini)
{
    ini.CurrentSection = "Graph";
    Read(ini, "Lower Limit", LowerLimit);
    Read(ini, "Upper Limit", UpperLimit);
    Read(ini, "Y Axis Scaling", YAxisScaling);
    Read(ini, "X Axis Scale", XAxisScale);
    Read(ini, "Y Axis Scale", YAxisScale);
    Read(ini, "Cursor Mode", CursorMode);
    Read(ini, "TimeTitle", TimeTitle);
    Read(ini, "ConstellationTitle", ConstellationTitle);
    ini.CurrentSection = "Data";
    Read(ini, "Break", Break);
    Read(ini, "Annotate Seams", AnnotateSeams);
    Read(ini, "Seam Size", SeamSize);
    Read(ini, "Enable Digital View", EnableDigitalView);
    Read(ini, "Digital View Channel", DigitalViewChannel);
}

void TreviaFftGraph::Save(IniProtocol& ini) const
{
    ini.CurrentSection = "Graph";
    ini.WriteInt("FFT Lower Limit", FftLowerLimit);
    ini.WriteInt("FFT Upper Limit", FftUpperLimit);
    ini.WriteInt("FFT Y Axis Scaling", FftYAxisScaling);
    ini.WriteInt("FFT X Axis Scale", FftXAxisScale);
    ini.WriteInt("FFT Y Axis Scale", FftYAxisScale);
    ini.WriteInt("FFT Cursor Mode", FftCursorMode);
    ini.WriteInt("FFT Points", FftPoints);
    ini.WriteInt("FFT Window", FftWindow);
    ini.WriteInt("FFT Average", FftAverage);
    ini.WriteInt("FFT Left Extent", FftLeftExtent);
    ini.WriteInt("FFT Right Extent", FftRightExtent);
    ini.WriteString("FftTitle", FftTitle);
    ini.WriteString("CfftTitle", CfftTitle);
    ini.CurrentSection = "Data";
    ini.WriteInt("Criteria", Criteria);
    ini.WriteFloat("Criteria Threshold", CriteriaThreshold);
}

void TreviaFftGraph::Load(IniProtocol& ini)
{
    ini.CurrentSection = "Graph";
    Read(ini, "FFT Lower Limit", FftLowerLimit);
    Read(ini, "FFT Upper Limit", FftUpperLimit);
    Read(ini, "FFT Y Axis Scaling", FftYAxisScaling);
    Read(ini, "FFT X Axis Scale", FftXAxisScale);
    Read(ini, "FFT Y Axis Scale", FftYAxisScale);
    Read(ini, "FFT Cursor Mode", FftCursorMode);
    Read(ini, "FFT Points", FftPoints);
    Read(ini, "FFT Window", FftWindow);
    Read(ini, "FFT Average", FftAverage);
    Read(ini, "FFT Left Extent", FftLeftExtent);
    Read(ini, "FFT Right Extent", FftRightExtent);
    Read(ini, "FftTitle", FftTitle);
    Read(ini, "CfftTitle", CfftTitle);
    ini.CurrentSection = "Data";
    Read(ini, "Criteria", Criteria);
    Read(ini, "Criteria Threshold", CriteriaThreshold);
}

void TreviaFormat::Save(IniProtocol& ini) const
{
    ini.CurrentSection = "Data";
    ini.WriteInt("Address Format", AddressFormat);
    ini.WriteString("Data Format", DataFormat);
}

void TreviaFormat::Load(IniProtocol& ini)
{
    ini.CurrentSection = "Data";
    Read(ini, "Address Format", AddressFormat);
    Read(ini, "Data Format", DataFormat);
}

TreviaSystem::TreviaSystem()
    : ViewerPath(UserRegistry("Trevia", Registry::CompanyName()).ReadString("Application", "."))
{
}

void TreviaSystem::Save(IniProtocol& ini) const
{
    ini.CurrentSection = "System";
    ini.WriteInt("Board Type", BoardType);
    ini.WriteInt("Target", Target);
    ini.WriteInt("Update Rate", UpdateRate);
    ini.WriteInt("Active Page", ActivePage);
    ini.WriteInt("Active Time Page", ActiveTimePage);
    ini.WriteInt("Active Frequency Page", ActiveFrequencyPage);
    ini.WriteInt("Source", Source);
    ini.WriteString("Server Slot Name", ServerSlotName);
    ini.CurrentSection = "Scsi";
    ini.WriteInt("Scsi Device", ScsiDevice);
    ini.WriteInt("Scsi File ID", ScsiFileId);
    if (Height != 0) {
        ini.WriteInt("Top", Top);
        ini.WriteInt("Left", Left);
        ini.WriteInt("Height", Height);
        ini.WriteInt("Width", Width);
    }
}

void TreviaSystem::Load(IniProtocol& ini)
{
    ini.CurrentSection = "System";
    Read(ini, "Board Type", BoardType);
    Read(ini, "Target", Target);
    Read(ini, "Update Rate", UpdateRate);
    Read(ini, "Active Page", ActivePage);
    Read(ini, "Active Time Page", ActiveTimePage);
    Read(ini, "Active Frequency Page", ActiveFrequencyPage);
    Read(ini, "Source", Source);
    Read(ini, "Server Slot Name", ServerSlotName);
    ini.CurrentSection = "Scsi";
    Read(ini, "Scsi Device", ScsiDevice);
    Read(ini, "Scsi File ID", ScsiFileId);
    Read(ini, "Top", Top);
    Read(ini, "Left", Left);
    Read(ini, "Height", Height);
    Read(ini, "Width", Width);
}

// ---- link -------------------------------------------------------------------------------------

TreviaLink::TreviaLink() : m_connection(std::make_unique<TreviaConnection>()) {}

TreviaLink::~TreviaLink()
{
    Quit();
    if (m_connection->Connected)
        m_connection->CloseClient();
}

std::string TreviaLink::DescriptorPath() const
{
    FilePath path(FileName);
    path.SetExtension(".tvx");
    return path.ToString();
}

void TreviaLink::WriteDescriptor()
{
    IniFile ini(DescriptorPath(), false, DescriptorLineSize, true);
    TimeGraph.Save(ini);
    FftGraph.Save(ini);
    Format.Save(ini);
    System.Save(ini);

    ini.CurrentSection = "Data";
    ini.WriteUInt64("Channel Enable", ChannelEnable);
    ini.WriteInt("Header Bytes", HeaderBytes);
    ini.WriteInt("Trailer Bytes", TrailerBytes);
    ini.WriteInt("Event Header", EventHeader);
    ini.WriteInt("Event Trailer", EventTrailer);
    ini.WriteFloat("Sample Rate", SampleRate);
    ini.WriteInt("Significant Bits", SignificantBits);
    ini.WriteInt("Data Polarity", DataPolarity);
    ini.WriteInt("Data Type", DataType);
    ini.WriteInt("Data Span", DataSpan);
    ini.WriteBool("Enable Scaling", EnableScaling);
    ini.WriteFloat("Input Span", InputSpan);
    ini.WriteString("Units", Units);
    ini.WriteFloat("Dc Offset", DcOffset);
    ini.WriteInt("Size", Size);
    ini.WriteBool("Read Only", ReadOnly);
    ini.WriteBool("Big Endian", BigEndian);
    ini.WriteInt("Number of Channels", NumberOfChannels);
    ini.WriteInt("Number of Devices", NumberOfDevices);
    ini.WriteInt("Current Offset", CurrentOffset);
    ini.WriteInt("Current Channel", CurrentChannel);
    ini.WriteString("File Name", FileName);
    ini.WriteBool("Complex", Complex);
    ini.CurrentSection = "Graph";
    ini.WriteUInt64("Graph Enable", GraphEnable);
    ini.WriteInt("Leap", Leap);
    ini.WriteFloat("NullDataValue", NullDataValue);

    // Rebuilt each time, so fewer lines leave none of the old ones behind.
    ini.CurrentSection = "Comments";
    ini.RemoveSection();
    ini.WriteInt("CommentLines", static_cast<int>(CommentLines.Count()));
    ini.WriteList("CommentLine", CommentLines, true);
    ini.WriteString("SeeAlso", SeeAlso);
    ini.CurrentSection.clear();
    ini.Save();
}

void TreviaLink::ReadDescriptor()
{
    IniFile ini(DescriptorPath(), false, DescriptorLineSize, true);
    TimeGraph.Load(ini);
    FftGraph.Load(ini);
    Format.Load(ini);
    System.Load(ini);

    ini.CurrentSection = "Data";
    Read(ini, "Channel Enable", ChannelEnable);
    Read(ini, "Header Bytes", HeaderBytes);
    Read(ini, "Trailer Bytes", TrailerBytes);
    Read(ini, "Event Header", EventHeader);
    Read(ini, "Event Trailer", EventTrailer);
    Read(ini, "Sample Rate", SampleRate);
    Read(ini, "Significant Bits", SignificantBits);
    Read(ini, "Data Polarity", DataPolarity);
    Read(ini, "Data Type", DataType);
    Read(ini, "Data Span", DataSpan);
    Read(ini, "Enable Scaling", EnableScaling);
    Read(ini, "Input Span", InputSpan);
    Read(ini, "Units", Units);
    Read(ini, "Dc Offset", DcOffset);
    Read(ini, "Size", Size);
    Read(ini, "Read Only", ReadOnly);
    Read(ini, "Big Endian", BigEndian);
    Read(ini, "Number of Channels", NumberOfChannels);
    Read(ini, "Number of Devices", NumberOfDevices);
    Read(ini, "Current Offset", CurrentOffset);
    Read(ini, "Current Channel", CurrentChannel);
    Read(ini, "Complex", Complex);
    ini.CurrentSection = "Graph";
    Read(ini, "Graph Enable", GraphEnable);
    Read(ini, "Leap", Leap);
    Read(ini, "NullDataValue", NullDataValue);

    ini.CurrentSection = "Comments";
    CommentLines.Clear();
    ini.ReadList("CommentLine", CommentLines, true);
    Read(ini, "SeeAlso", SeeAlso);
    ini.CurrentSection.clear();
}

bool TreviaLink::SendCommand(const std::string& text)
{
    auto& connection = *m_connection;
    if (!connection.Connected)
        connection.Connected = connection.Connect(System.ServerSlotName);
    if (!connection.Connected)
        return false;
    return connection.Send(text) && !text.empty();
}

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
    m_connection->ViewerProcess = std::move(viewer);
    return true;
}

bool TreviaLink::Refresh()
{
    return SendCommand("REFRESH");
}

bool TreviaLink::Quit()
{
    auto& connection = *m_connection;
    if (!connection.ViewerProcess)
        return true;
    if (!SendCommand("QUIT"))
        return false;
    for (int i = 0; i < 40; ++i)
        if (connection.ViewerProcess->Wait(std::chrono::milliseconds(100)))
            break;
    if (connection.Connected)
        connection.CloseClient();
    connection.Connected = false;
    connection.ViewerProcess.reset();
    return true;
}

bool TreviaLink::IsViewerRunning()
{
    auto& process = m_connection->ViewerProcess;
    return process && !process->HasEnded();
}

} // namespace Corvane
