/*
 * Keeps the layout of a sample file and turns its elements into converted samples. The layout
 * setters store a field and end in UpdateLayout, which derives the element, sample and frame sizes
 * with the mask and shift, then tells the storage class and the OnChange listeners. SampleCount,
 * SeekSample and ReadSample work from those derived numbers, so a field changed directly needs
 * UpdateLayout before they run. Sample access does nothing until SetOpen has succeeded, and the
 * bytes pass through virtual calls into the storage class.
 */
#include "settings/DataSet.h"

#include "settings/IniFile.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <tuple>

namespace Corvane {

namespace {

// One value for the whole process, as every data set reports into the same progress display.
std::atomic<int> LastReportedPercent{0};

constexpr int DescriptorLineSize = 100000;

} // namespace

// Kind is a plain integer, so a value outside the enum can occur and gives an empty name;
// ShortText then begins with its space, as in " 12" for offset 12.
std::string DatasetIncident::KindName() const
{
    switch (Kind) {
    case Alert:
        return "Alert";
    case Ovrania:
        return "Ovrania";
    case Ovra:
        return "Ovra";
    case Vita:
        return "Vita";
    default:
        return std::string();
    }
}

std::string DatasetIncident::ShortText() const
{
    return KindName() + " " + std::to_string(Offset);
}

std::string DatasetIncident::LineText() const
{
    return KindName() + "\n" + std::to_string(Offset);
}

// Offset, the values and the words are not compared, so two equal incidents may still print
// different texts.
bool DatasetIncident::operator==(const DatasetIncident& other) const
{
    return Position == other.Position && Kind == other.Kind && Tag == other.Tag;
}

DataSet::DataSet()
{
    // Not UpdateLayout: LayoutChanged is pure virtual, and the storage class does not exist yet
    // while this constructor runs.
    ComputeLayout();
}

DataSet::~DataSet() = default;

void DataSet::ComputeLayout()
{
    m_elementBytes = Sample(0, m_dataType).BytesPerElement(m_significantBits);
    // Modulo 32, so that 0 and 32 significant bits both keep every bit.
    const unsigned unused = static_cast<unsigned>(32 - m_significantBits) % 32u;
    // With 12 significant bits the shift is 20 and the mask 0xFFF; with 0 bits the shift is 32,
    // which ReadSample reduces modulo 32 before use.
    m_shift = 32 - m_significantBits;
    m_mask = 0xFFFFFFFFu >> unused;
    m_sampleBytes = m_elementBytes * PartsPerSample();
    // Counts from a descriptor file may be anything: a frame too large to count saturates.
    const std::int64_t frame = std::int64_t{m_sampleBytes} * m_channels + m_eventHeaderBytes +
                               std::int64_t{m_eventTrailerBytes};
    // Two-byte complex elements on 3 channels with a 4-byte event header give 2 * 2 * 3 + 4 = 16
    // bytes.
    m_frameBytes = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(frame, 0, std::numeric_limits<std::int32_t>::max()));
}

void DataSet::UpdateLayout()
{
    ComputeLayout();
    LayoutChanged(m_mask, m_significantBits);
    Tether::NotifyEvent changed;
    OnChange.Fire(changed);
}

void DataSet::SetDataType(int type)
{
    m_dataType = type;
    UpdateLayout();
}

void DataSet::SetSignificantBits(int bits)
{
    m_significantBits = std::clamp(bits, 0, 32);
    UpdateLayout();
}

void DataSet::SetScale(float scale)
{
    m_scale = scale;
    UpdateLayout();
}

void DataSet::SetOffset(float offset)
{
    m_offset = offset;
    UpdateLayout();
}

void DataSet::SetPolarity(int polarity)
{
    m_polarity = polarity;
    UpdateLayout();
}

void DataSet::SetComplex(bool complex)
{
    m_complex = complex;
    UpdateLayout();
}

// Shared by the byte-count setters. The early return on a negative count keeps the field and fires
// nothing, so the frame size and SampleCount's unsigned casts stay in range.
void DataSet::SetByteCount(int& field, int bytes)
{
    if (bytes < 0)
        return;
    field = bytes;
    UpdateLayout();
}

void DataSet::SetHeaderBytes(int bytes)
{
    SetByteCount(m_headerBytes, bytes);
}

void DataSet::SetTrailerBytes(int bytes)
{
    SetByteCount(m_trailerBytes, bytes);
}

void DataSet::SetEventHeaderBytes(int bytes)
{
    SetByteCount(m_eventHeaderBytes, bytes);
}

void DataSet::SetEventTrailerBytes(int bytes)
{
    SetByteCount(m_eventTrailerBytes, bytes);
}

void DataSet::SetChannels(int channels)
{
    if (channels >= 1)
        m_channels = channels;
    // Runs after the count is settled: going from 4 channels to 2 with channel 3 current makes
    // channel 1 current.
    if (m_currentChannel >= m_channels)
        m_currentChannel = m_channels - 1;
    UpdateLayout();
}

void DataSet::SetCurrentChannel(int channel)
{
    if (channel < 0 || channel >= m_channels)
        return;
    m_currentChannel = channel;
    UpdateLayout();
}

void DataSet::SetDevices(int devices)
{
    if (devices > 0)
        m_devices = devices;
    UpdateLayout();
}

void DataSet::SetBigEndian(bool bigEndian)
{
    m_bigEndian = bigEndian;
    UpdateLayout();
}

void DataSet::SetFileName(const std::string& path)
{
    m_fileName = path;
    UpdateLayout();
}

void DataSet::Resize(std::uint64_t bytes)
{
    ImageSize(bytes);
    UpdateLayout();
}

void DataSet::SetOpen(bool open)
{
    if (open == m_open)
        return;
    // Set before ImageOpen or ImageClose runs, so the storage already sees the new state from
    // IsOpen; a failed open then resets it through the answer.
    m_open = open;
    if (open)
        m_open = ImageOpen();
    else
        ImageClose();
}

std::uint64_t DataSet::SampleCount() const
{
    if (m_frameBytes <= 0)
        return 0;
    const std::uint64_t size = ImageSize();
    const auto outside = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_headerBytes)) +
                         static_cast<std::uint32_t>(m_trailerBytes);
    // An image too small for its header and trailer has no frames.
    if (size < outside)
        return 0;
    // Division drops a partial last frame: 1000 bytes with a 100-byte header and 16-byte frames
    // hold 900 / 16 = 56.
    return (size - outside) / static_cast<std::uint64_t>(m_frameBytes);
}

void DataSet::SeekSample(std::uint64_t index)
{
    if (!m_open)
        return;
    // Lands on the start of the frame; neither the event header nor the current channel is added
    // here.
    SetPosition(index * static_cast<std::uint64_t>(static_cast<std::int64_t>(m_frameBytes)) +
                static_cast<std::uint64_t>(static_cast<std::int64_t>(m_headerBytes)));
}

ComplexSample DataSet::ReadSample()
{
    ComplexSample sample;
    if (!m_open)
        return sample;
    BeginFrame();
    const unsigned shift = static_cast<unsigned>(m_shift) % 32u;
    for (int part = 0; part < PartsPerSample(); ++part) {
        Sample& value = *sample.PartPointer(part == 1);
        ReadElement(value);
        if (value.Type() == SampleType::Raw)
            continue;
        if (m_dataType == SampleType::Integer || m_dataType == SampleType::ALaw ||
            m_dataType == SampleType::MuLaw) {
            std::int32_t v = value.AsInt();
            // Signed data is moved to the top of the word and shifted back to copy its sign bit
            // down; unsigned data is masked. With 12 bits, 0xFFF reads as -1 or as 4095.
            if (m_polarity != 0)
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift) >> shift;
            else
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & m_mask);
            value.SetInt(v);
        }
        // With scale 1 and offset 0 the element keeps its own type; otherwise it becomes Ieee, so
        // a 10 with scale 0.5 and offset 1 turns into 6.0.
        if (m_scale != 1.0f || m_offset != 0.0f) {
            const double d = value.AsDouble(m_polarity == 0);
            value.SetType(SampleType::Ieee);
            value.SetDouble(m_scale * d + m_offset);
        }
    }
    EndFrame();
    return sample;
}

ComplexSample DataSet::ReadSampleAt(std::uint64_t index)
{
    if (!m_open)
        return ComplexSample();
    SeekSample(index);
    return ReadSample();
}

void DataSet::WriteSample(const ComplexSample& sample)
{
    if (!m_open)
        return;
    // WriteElement takes a non-const Sample, so it works on a copy and the caller's sample stays
    // as it was.
    ComplexSample copy = sample;
    BeginFrame();
    for (int part = 0; part < PartsPerSample(); ++part)
        WriteElement(*copy.PartPointer(part == 1));
    EndFrame();
}

void DataSet::WriteSampleAt(std::uint64_t index, const ComplexSample& sample)
{
    if (!m_open)
        return;
    SeekSample(index);
    if (m_open)
        WriteSample(sample);
}

void DataSet::Flush()
{
    if (m_open)
        FlushImage();
}

void DataSet::Advance(std::uint64_t bytes)
{
    if (m_open)
        Skip(bytes);
}

void DataSet::SwapElementBytes(std::uint8_t* bytes) const
{
    // The reversal is its own inverse, so it serves reading and writing alike. The buffer must
    // hold the element's bytes, at most 4 of which are touched.
    if (m_bigEndian)
        std::reverse(bytes, bytes + std::clamp(m_elementBytes, 0, 4));
}

bool DataSet::ReportParseProgress(std::uint64_t position)
{
    int percent = 0;
    const std::uint64_t frames = SampleCount();
    if (frames != 0) {
        // The frame that holds `position`, as a share of all frames.
        const auto header = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_headerBytes));
        const std::uint64_t frame =
            position > header ? (position - header) / static_cast<std::uint64_t>(m_frameBytes) : 0;
        // Position 900 with a 100-byte header, 16-byte frames and 200 frames is frame 50, so 25
        // percent; a position in the trailer is held at 100.
        percent = static_cast<int>(std::min<std::uint64_t>(100, frame * 100 / frames));
    }
    // Returning here leaves m_parseCancelled at the answer of the last event this set fired.
    if (percent == LastReportedPercent.load(std::memory_order_relaxed))
        return false;
    ParseProgressEvent event(percent, false);
    OnParseProgress.Fire(event);
    LastReportedPercent.store(percent, std::memory_order_relaxed);
    m_parseCancelled = event.Cancel;
    return m_parseCancelled;
}

void DataSet::SortIncidents()
{
    std::sort(m_incidents.begin(), m_incidents.end(),
              [](const DatasetIncident& a, const DatasetIncident& b) {
                  return std::tie(a.Position, a.Kind, a.Offset) <
                         std::tie(b.Position, b.Kind, b.Offset);
              });
}

void DataSet::ReadDescriptor(const std::string& path)
{
    IniFile file(path, false, DescriptorLineSize, true);
    const bool wasOpen = m_open;
    // Closed for the length of the load, so sample access from LoadSettings does nothing while the
    // fields are half changed. The fields are set directly, leaving one UpdateLayout at the end to
    // report them.
    m_open = false;
    file.CurrentSection = "Data";
    // The file may hold anything: the counts keep to what the setters take, so the layout
    // arithmetic stays in range (bits 0 to 32, no negative byte count).
    const auto bytes = [&file](const char* key) { return std::max(0, file.ReadInt(key, 0)); };
    m_bigEndian = file.ReadBool("Big Endian", false);
    m_significantBits = std::clamp(file.ReadInt("Significant Bits", 16), 0, 32);
    m_polarity = file.ReadInt("Data Polarity", 1);
    m_dataType = file.ReadInt("Data Type", SampleType::Integer);
    m_headerBytes = bytes("Header Bytes");
    m_trailerBytes = bytes("Trailer Bytes");
    m_eventHeaderBytes = bytes("Event Header");
    m_eventTrailerBytes = bytes("Event Trailer");
    m_channels = std::max(1, file.ReadInt("Number of Channels", 1));
    m_devices = file.ReadInt("Number of Devices", 1);
    m_currentChannel = file.ReadInt("Current Channel", 0);
    m_offset = file.ReadFloat("Offset", 0.0f);
    m_scale = file.ReadFloat("Scale Factor", 1.0f);
    m_sampleRate = file.ReadFloat("Sample Rate", 100000.0f);
    m_fileName = file.ReadString("File Name", std::string());
    m_complex = file.ReadBool("Complex", false);
    LoadSettings(file);
    // Restored before UpdateLayout, so that its listeners see the true open state.
    m_open = wasOpen;
    UpdateLayout();
}

void DataSet::WriteDescriptor(const std::string& path)
{
    // The constructor loads an existing file first, so keys and sections not written here survive
    // the rewrite.
    IniFile file(path, false, DescriptorLineSize, true);
    file.CurrentSection = "Data";
    file.WriteBool("Big Endian", m_bigEndian);
    file.WriteInt("Significant Bits", m_significantBits);
    file.WriteInt("Data Polarity", m_polarity);
    file.WriteInt("Data Type", m_dataType);
    file.WriteInt("Header Bytes", m_headerBytes);
    file.WriteInt("Trailer Bytes", m_trailerBytes);
    file.WriteInt("Event Header", m_eventHeaderBytes);
    file.WriteInt("Event Trailer", m_eventTrailerBytes);
    file.WriteInt("Number of Channels", m_channels);
    file.WriteInt("Number of Devices", m_devices);
    file.WriteInt("Current Channel", m_currentChannel);
    file.WriteExactFloat("Offset", m_offset);
    file.WriteExactFloat("Scale Factor", m_scale);
    file.WriteExactFloat("Sample Rate", m_sampleRate);
    file.WriteString("File Name", m_fileName);
    file.WriteBool("Complex", m_complex);
    SaveSettings(file);
    file.Save();
}

} // namespace Corvane
