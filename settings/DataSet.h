#pragma once

#include "settings/Sample.h"
#include "support/EventHandler.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class IniProtocol;

// How far a parse of a data set has come. A handler bound without hand-off may set Cancel.
class ParseProgressEvent : public Tether::Event
{
public:
    ParseProgressEvent() = default;
    ParseProgressEvent(int percent, bool cancel) : Percent(percent), Cancel(cancel) {}

    int Percent = 0;
    bool Cancel = false;
};

// One typed item found in a data set.
class DatasetIncident
{
public:
    enum Kinds { Alert = 0, Ovrania = 1, Ovra = 2, Vita = 3 };

    virtual ~DatasetIncident() = default;

    virtual std::string KindName() const;
    // Kind name, " " and the offset.
    virtual std::string ShortText() const;
    // Kind name, a line break and the offset.
    virtual std::string LineText() const;

    // Same position, kind and tag.
    bool operator==(const DatasetIncident& other) const;

    std::uint64_t Offset = 0;
    std::uint32_t Tag = 0;
    std::uint32_t Values32[3] = {};
    std::uint64_t Values64[2] = {};
    std::uint64_t Position = 0;
    std::uint64_t MoreValues64[2] = {};
    bool Flag = false;
    std::vector<std::uint32_t> Words;
    std::int32_t Kind = Alert;
};

// A file of samples: header bytes, frames, trailer bytes. A frame is an event header, one sample
// per channel and an event trailer; a sample is one element, or a real and an imaginary one
// when complex. Storage classes supply the element access.
class DataSet
{
public:
    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // Layout. Each setter updates the derived layout and fires OnChange unless it rejects the
    // value.
    void SetDataType(int type);
    void SetSignificantBits(int bits); // clamped to 0..32
    void SetScale(float scale);
    void SetOffset(float offset);
    void SetPolarity(int polarity);
    void SetComplex(bool complex);
    void SetHeaderBytes(int bytes); // negative values are ignored
    void SetTrailerBytes(int bytes);
    void SetEventHeaderBytes(int bytes);
    void SetEventTrailerBytes(int bytes);
    // Counts below 1 keep the count; the current channel is lowered into range either way.
    void SetChannels(int channels);
    // Taken only when inside 0..channels - 1.
    void SetCurrentChannel(int channel);
    void SetDevices(int devices);
    void SetBigEndian(bool bigEndian);
    void SetSampleRate(float rate) { m_sampleRate = rate; }
    virtual void SetFileName(const std::string& path);
    // Requests an image of `bytes` bytes from the storage.
    void Resize(std::uint64_t bytes);

    int DataType() const { return m_dataType; }
    int SignificantBits() const { return m_significantBits; }
    float Scale() const { return m_scale; }
    float Offset() const { return m_offset; }
    int Polarity() const { return m_polarity; }
    bool IsComplex() const { return m_complex; }
    int HeaderBytes() const { return m_headerBytes; }
    int TrailerBytes() const { return m_trailerBytes; }
    int EventHeaderBytes() const { return m_eventHeaderBytes; }
    int EventTrailerBytes() const { return m_eventTrailerBytes; }
    int Channels() const { return m_channels; }
    int CurrentChannel() const { return m_currentChannel; }
    int Devices() const { return m_devices; }
    bool IsBigEndian() const { return m_bigEndian; }
    float SampleRate() const { return m_sampleRate; }
    const std::string& FileName() const { return m_fileName; }
    int SampleBytes() const { return m_sampleBytes; }
    int ElementBytes() const { return m_elementBytes; }
    int FrameBytes() const { return m_frameBytes; }
    std::uint32_t Mask() const { return m_mask; }
    int Shift() const { return m_shift; }

    // Opening asks the storage and keeps its answer; closing closes it.
    void SetOpen(bool open);
    bool IsOpen() const { return m_open; }

    virtual std::uint64_t ImageSize() const = 0;
    // Whole frames between header and trailer; 0 without frame bytes.
    std::uint64_t SampleCount() const;
    int PartsPerSample() const { return m_complex ? 2 : 1; }
    int ValuesPerFrame() const { return PartsPerSample() * m_channels; }

    // Sample access on the current channel; nothing happens while closed.
    void SeekSample(std::uint64_t index);
    ComplexSample ReadSample();
    ComplexSample ReadSampleAt(std::uint64_t index);
    // Stores each part's raw bits unconverted.
    void WriteSample(const ComplexSample& sample);
    void WriteSampleAt(std::uint64_t index, const ComplexSample& sample);
    void Flush();
    void Advance(std::uint64_t bytes);

    // Reverses the first element-bytes bytes when the data is big-endian.
    void SwapElementBytes(std::uint8_t* bytes) const;

    // Fires OnParseProgress when the percent for `position` differs from the last one reported
    // by any data set; returns the handler's cancel answer, false when nothing was fired.
    bool ReportParseProgress(std::uint64_t position);
    bool ParseCancelled() const { return m_parseCancelled; }

    std::vector<DatasetIncident>& Incidents() { return m_incidents; }
    // By position, then kind, then offset.
    void SortIncidents();

    // The "Data" section of a descriptor file. Reading sets every missing key to its default.
    void ReadDescriptor(const std::string& path);
    void WriteDescriptor(const std::string& path);

    Tether::EventHandler<ParseProgressEvent> OnParseProgress;
    Tether::EventHandler<Tether::NotifyEvent> OnChange;
    // Writes are refused by the storage while set.
    bool ReadOnly = true;

protected:
    virtual bool ImageOpen() = 0;
    virtual void ImageClose() = 0;
    virtual void LayoutChanged(std::uint32_t mask, int significantBits) = 0;
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual void ReadElement(Sample& part) = 0;
    virtual void WriteElement(Sample& part) = 0;
    virtual void SetPosition(std::uint64_t offset) = 0;
    virtual void ImageSize(std::uint64_t bytes) = 0;
    virtual void FlushImage() = 0;
    virtual void Skip(std::uint64_t bytes) = 0;
    virtual void LoadSettings(IniProtocol& /*file*/) {}
    virtual void SaveSettings(IniProtocol& /*file*/) {}

    // Recomputes the derived layout, tells the storage and fires OnChange.
    void UpdateLayout();
    TraceLog& Log() { return m_log; }

private:
    void ComputeLayout();
    // Takes a byte count that is not negative; negative ones are ignored.
    void SetByteCount(int& field, int bytes);

    std::vector<DatasetIncident> m_incidents;
    bool m_open = false;
    std::int32_t m_headerBytes = 0;
    std::int32_t m_trailerBytes = 0;
    std::int32_t m_eventHeaderBytes = 0;
    std::int32_t m_eventTrailerBytes = 0;
    std::int32_t m_channels = 1;
    std::int32_t m_devices = 1;
    std::int32_t m_currentChannel = 0;
    std::int32_t m_dataType = SampleType::Integer;
    std::int32_t m_significantBits = 16;
    float m_offset = 0.0f;
    float m_scale = 1.0f;
    std::int32_t m_polarity = 1;
    std::int32_t m_sampleBytes = 0;
    std::int32_t m_elementBytes = 0;
    std::int32_t m_frameBytes = 0;
    std::uint32_t m_mask = 0;
    bool m_bigEndian = false;
    float m_sampleRate = 100000.0f;
    std::string m_fileName;
    bool m_complex = false;
    TraceLog m_log{true, 5};
    bool m_parseCancelled = false;
    std::int32_t m_shift = 0;
};

} // namespace Corvane
