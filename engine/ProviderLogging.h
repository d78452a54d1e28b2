#pragma once

#include "engine/ProviderSettings.h"
#include "settings/DataFileWriter.h"
#include "settings/TreviaLink.h"

#include <ctime>
#include <functional>
#include <string>

namespace Corvane {

class Buffer;

// What the board module and the engine say about a board when its plot descriptor is written.
struct PlotDescriptorInputs
{
    unsigned AdcBits = 12;
    // Payload words of one packet as the board was programmed.
    unsigned PacketPayloadWords = 0;
    bool DdcConfigBit4 = false;
    // Bit 7 of the DDC submodule configuration.
    bool DdcConfigBit7 = false;
    double ClockRate = 0.0; // Hz
    float DecimationFactor = 1.0f;
    int ChannelCount = 1;
    int DeviceCount = 1;
    unsigned ChannelsPerCore = 1;
    unsigned SampleWidth = 16;
    int PlotSource = 4;
    int InputSpan = 1000;
    std::string SourceName;
};

// One provider's recording: sample-data packets to "Data<N>.bin", spectrum packets to
// "FFTData<N>.bin", and at each stop the plot descriptor beside the data file and the hand-off
// to the plot viewer. Messages for the user go to the status sink. GUI thread only.
class ProviderLogging
{
public:
    using StatusSink = std::function<void(const std::string&)>;

    ProviderLogging(unsigned providerIndex, StatusSink status);
    ProviderLogging(const ProviderLogging&) = delete;
    ProviderLogging& operator=(const ProviderLogging&) = delete;

    // "%Y-%m-%d@%X" of the local time with ':' written as '.'.
    static std::string DateTimeText(std::time_t when);
    // [DestinationDirectory + "\"] + "Data" + N + ["_" + date-time] + ".bin"
    static std::string DataFileName(const Drc_ProviderSettings& settings, unsigned providerIndex,
                                    std::time_t when);
    // "FFTData" + N + ".bin" in the user's data folder, or in the working folder when that
    // folder cannot be created, which `status` is told.
    static std::string SpectrumFileName(unsigned providerIndex, const StatusSink& status = {});
    // Trailing zero bits of min(packetSize, 65536), less 7.
    static int FftPoints(int packetSize);

    void SetProviderIndex(unsigned index) { m_index = index; }

    // At the board's open: names the spectrum file and the viewer's slot ("Stream" + N).
    void Open();
    // At a stream start: names the data file, ends a viewer started before (PlotEnable), and
    // opens both files when logging or plotting is on. A file that cannot be created posts
    // "LOGGING FAILED !!!" and the stream goes on without it.
    void StartStream(const Drc_ProviderSettings& settings, std::time_t now);
    // A failed write (a full disk, a removed folder) posts one line and closes that file, so the
    // rest of the run is not logged; returns whether the packet reached the file.
    bool WriteData(const Buffer& packet);
    bool WriteSpectrum(const Buffer& packet);
    // At the stream's stopped event: closes the data file, writes the descriptor, closes the
    // spectrum file and hands the data file to the viewer. Every step runs whatever an earlier
    // one met; failures are posted.
    void Stop(const Drc_ProviderSettings& settings, const PlotDescriptorInputs& inputs);
    // The descriptor alone; an existing one stays when OverwriteTvx is off. False when it was
    // not written for a failure (posted).
    bool WritePlotDescriptor(const Drc_ProviderSettings& settings,
                             const PlotDescriptorInputs& inputs);

    DataFileWriter& DataWriter() { return m_data; }
    DataFileWriter& SpectrumWriter() { return m_spectrum; }
    TreviaLink& Link() { return m_link; }

private:
    bool Write(DataFileWriter& writer, const Buffer& packet, const char* what);

    unsigned m_index;
    StatusSink m_status;
    DataFileWriter m_data;
    DataFileWriter m_spectrum;
    TreviaLink m_link;
};

} // namespace Corvane
