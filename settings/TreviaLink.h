#pragma once

#include "platform/Process.h"
#include "support/MailSlot.h"
#include "support/StringList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class IniProtocol;

// Keys of the viewer's time-domain view.
struct TreviaTimeGraph
{
    int LowerLimit = -32767;
    int UpperLimit = 32767;
    int YAxisScaling = 0;
    int XAxisScale = 0;
    int YAxisScale = 0;
    int CursorMode = 0;
    float Break = 100;
    bool AnnotateSeams = false;
    int SeamSize = 16384;
    bool EnableDigitalView = false;
    int DigitalViewChannel = 0;
    std::string TimeTitle;
    std::string ConstellationTitle;

    void Save(IniProtocol& ini) const;
    void Load(IniProtocol& ini);
};

// Keys of the viewer's spectral view.
struct TreviaFftGraph
{
    int FftLowerLimit = -150;
    int FftUpperLimit = 0;
    int FftYAxisScaling = 0;
    int FftXAxisScale = 0;
    int FftYAxisScale = 1;
    int FftCursorMode = 0;
    int FftPoints = 3;
    int FftWindow = 2;
    int FftAverage = 1;
    int FftLeftExtent = 0;
    int FftRightExtent = 0;
    int Criteria = 0;
    float CriteriaThreshold = 75;
    std::string FftTitle;
    std::string CfftTitle;

    void Save(IniProtocol& ini) const;
    void Load(IniProtocol& ini);
};

struct TreviaFormat
{
    int AddressFormat = 0;
    std::string DataFormat;

    void Save(IniProtocol& ini) const;
    void Load(IniProtocol& ini);
};

// Viewer window and connection keys, and the viewer program's path.
struct TreviaSystem
{
    int Source = 0;
    int BoardType = 0;
    int Target = 0;
    int UpdateRate = 3;
    int ScsiDevice = -1;
    int ScsiFileId = -1;
    // The value "Application" of the viewer's user registry key; "." when it cannot be read.
    // Not part of the descriptor.
    std::string ViewerPath;
    int ActivePage = 0;
    int ActiveTimePage = 0;
    int ActiveFrequencyPage = 0;
    std::string ServerSlotName = "Trevia";
    int Top = 0;
    int Left = 0;
    int Height = 0;
    int Width = 0;

    TreviaSystem();
    void Save(IniProtocol& ini) const;
    void Load(IniProtocol& ini);
};

// The mail slot client towards the viewer, and the viewer process this link started.
class TreviaConnection : public MailSlot
{
public:
    std::unique_ptr<Platform::Process> ViewerProcess;
    bool Connected = false;
};

// Everything the system knows about the external plot viewer: the plot descriptor (an INI
// file with the extension ".tvx" beside the data file), the viewer program named by the
// registry, and the command channel to a running viewer over its mail slot. One thread uses a
// link.
class TreviaLink
{
public:
    TreviaTimeGraph TimeGraph;
    TreviaFftGraph FftGraph;
    TreviaFormat Format;
    TreviaSystem System;

    // Descriptor values of the data file.
    bool BigEndian = false;
    std::string FileName = "Plot.bin";
    std::uint64_t ChannelEnable = 0;
    int NumberOfChannels = 1;
    StringList CommentLines;
    int CurrentOffset = 0;
    int CurrentChannel = 0;
    int DataSpan = 300;
    int DataType = 0;
    float DcOffset = 0;
    int NumberOfDevices = 1;
    int EventHeader = 0;
    int EventTrailer = 0;
    std::uint64_t GraphEnable = 0;
    int HeaderBytes = 0;
    float InputSpan = 0;
    int Leap = 100;
    float NullDataValue = 1.23456e-08f;
    int DataPolarity = 1;
    bool ReadOnly = true;
    float SampleRate = 0;
    int Size = 1000;
    bool EnableScaling = false;
    std::string SeeAlso;
    int SignificantBits = 16;
    int TrailerBytes = 0;
    std::string Units = "mV";
    bool Complex = false;

    TreviaLink();
    TreviaLink(const TreviaLink&) = delete;
    TreviaLink& operator=(const TreviaLink&) = delete;
    // Asks a viewer this link started to quit.
    ~TreviaLink();

    // Longest line a descriptor may hold.
    static constexpr int DescriptorLineSize = 100000;

    // The data file's path with the extension ".tvx".
    std::string DescriptorPath() const { return DescriptorPathOf(FileName); }
    static std::string DescriptorPathOf(const std::string& dataFile);
    void WriteDescriptor();
    // Takes over what the viewer (or a user) changed; "File Name" is not read back.
    void ReadDescriptor();
    // The same on a store the caller holds (the descriptor file's text, kept in memory).
    void WriteDescriptor(IniProtocol& ini) const;
    void ReadDescriptor(IniProtocol& ini);

    // One command to the viewer's slot; false when no viewer serves it.
    bool SendCommand(const std::string& text);
    // "PLOT " with the data file's name to a running viewer, else starts the viewer program with
    // the descriptor's path as its one argument. False when neither worked.
    bool Plot();
    bool Refresh();
    // Asks a viewer that this link started to quit and waits up to 4 seconds for it to end.
    bool Quit();
    bool IsViewerRunning();

    TreviaConnection& Connection() { return *m_connection; }

private:
    std::unique_ptr<TreviaConnection> m_connection;
};

} // namespace Corvane
