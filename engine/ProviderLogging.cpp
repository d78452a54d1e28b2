#include "engine/ProviderLogging.h"

#include "platform/UserFolders.h"
#include "support/FileSystem.h"
#include "support/OstrelException.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>

namespace Corvane {

ProviderLogging::ProviderLogging(unsigned providerIndex, StatusSink status)
    : m_index(providerIndex), m_status(std::move(status))
{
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
    if (!settings.DestinationDirectory.empty())
        name = settings.DestinationDirectory + "\\";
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
        return (folder / name).string();
    if (status) {
        std::error_code error;
        const auto path = std::filesystem::absolute(name, error);
        status("Data folder " + folder.string() + " cannot be created; the spectrum file goes to " +
               (error ? name : path.string()));
    }
    return name;
}

int ProviderLogging::FftPoints(int packetSize)
{
    const auto size = static_cast<std::uint32_t>(std::clamp(packetSize, 1, 65536));
    return std::countr_zero(size) - 7;
}

void ProviderLogging::Open()
{
    m_spectrum.SetFileName(SpectrumFileName(m_index, m_status));
    m_link.System.ServerSlotName = "Stream" + std::to_string(m_index);
}

void ProviderLogging::StartStream(const Drc_ProviderSettings& settings, std::time_t now)
{
    m_data.SetFileName(DataFileName(settings, m_index, now));
    m_link.FileName = m_data.FileName();
    if (settings.PlotEnable)
        (void)m_link.Quit();
    if (!settings.LoggerEnable && !settings.PlotEnable)
        return;
    try {
        m_data.SetWriteThrough(settings.LoggerWriteThrough);
        m_data.SetWriteCoalesce(settings.LoggerWriteCoalesce);
        (void)m_data.Open();
        (void)m_spectrum.Open();
    } catch (const std::exception&) {
        m_status("LOGGING FAILED !!!");
    }
}

bool ProviderLogging::Write(DataFileWriter& writer, const Buffer& packet, const char* what)
{
    if (!writer.IsOpen())
        return false;
    if (writer.Write(packet))
        return true;
    m_status(std::string(what) + " file write failed, logging stopped: " + writer.FileName());
    (void)writer.Close();
    return false;
}

bool ProviderLogging::WriteData(const Buffer& packet)
{
    return Write(m_data, packet, "Data");
}

bool ProviderLogging::WriteSpectrum(const Buffer& packet)
{
    return Write(m_spectrum, packet, "Spectrum");
}

void ProviderLogging::Stop(const Drc_ProviderSettings& settings, const PlotDescriptorInputs& inputs)
{
    if (!settings.LoggerEnable && !settings.PlotEnable)
        return;
    const bool wasOpen = m_data.IsOpen();
    if (wasOpen && !m_data.Close())
        m_status("Data file not completely written: " + m_data.FileName());
    (void)WritePlotDescriptor(settings, inputs);
    if (m_spectrum.IsOpen() && !m_spectrum.Close())
        m_status("Spectrum file not completely written: " + m_spectrum.FileName());
    if (m_data.BytesWritten() > 0 && settings.PlotEnable)
        (void)m_link.Plot();
}

bool ProviderLogging::WritePlotDescriptor(const Drc_ProviderSettings& settings,
                                          const PlotDescriptorInputs& inputs)
{
    const std::string path = m_link.DescriptorPath();
    const std::string native = NativePath(path);
    std::error_code error;
    if (std::filesystem::exists(native, error)) {
        if (!settings.OverwriteTvx)
            return true;
        std::filesystem::remove(native, error);
    }

    const int bits = static_cast<int>(std::clamp(inputs.AdcBits, 1u, 31u));
    auto& time = m_link.TimeGraph;
    auto& fft = m_link.FftGraph;
    time.LowerLimit = -(1 << (bits - 1));
    time.UpperLimit = 1 << (bits - 1);
    time.Break = 1.0f;
    time.AnnotateSeams = true;
    time.SeamSize = static_cast<int>(inputs.PacketPayloadWords * 4);
    fft.FftLowerLimit = -150;
    fft.FftXAxisScale = 1;
    fft.FftYAxisScale = 1;
    fft.FftPoints = FftPoints(settings.PacketSize);
    fft.FftWindow = 2;
    fft.FftAverage = 1;
    fft.CriteriaThreshold = 75.0f;
    m_link.Format.DataFormat = "%11.3f";
    m_link.System.UpdateRate = 3;
    m_link.Leap = settings.PacketSize;
    m_link.DataPolarity = inputs.DdcConfigBit4 ? 0 : 1;
    m_link.DcOffset = inputs.DdcConfigBit4 ? -750.0f : 0.0f;
    m_link.DataSpan = 300;
    m_link.DataType = 0;
    m_link.Units = "mV";
    m_link.Size = 1000;
    // No enabled DDC channel leaves the decimation factor 0: the data run at the clock's rate.
    const float decimation = inputs.DecimationFactor > 0.0f ? inputs.DecimationFactor : 1.0f;
    m_link.SampleRate = static_cast<float>(inputs.ClockRate / 1000.0 / decimation);
    m_link.NumberOfChannels = inputs.ChannelCount;
    m_link.NumberOfDevices = inputs.DeviceCount;
    if (inputs.DeviceCount != inputs.ChannelCount) {
        m_link.SignificantBits = static_cast<int>(inputs.SampleWidth);
        m_link.NumberOfChannels =
            static_cast<int>(std::max(inputs.ChannelsPerCore, 1u)) * inputs.ChannelCount;
    } else {
        m_link.SignificantBits = bits;
    }
    if (inputs.DdcConfigBit7)
        m_link.NumberOfDevices = 1;
    m_link.System.Source = inputs.PlotSource;
    m_link.NullDataValue = 1.2345e-20f;
    m_link.InputSpan = static_cast<float>(inputs.InputSpan);
    m_link.EnableScaling = true;
    m_link.CommentLines.Clear();
    m_link.CommentLines.Add(inputs.SourceName);

    try {
        m_link.WriteDescriptor();
    } catch (const std::exception& e) {
        m_status(std::string("Plot descriptor not written: ") + e.what());
        return false;
    }
    if (!std::filesystem::exists(native, error)) {
        m_status("Plot descriptor not written: " + path);
        return false;
    }
    return true;
}

} // namespace Corvane
