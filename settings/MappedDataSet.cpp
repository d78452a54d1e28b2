#include "settings/MappedDataSet.h"

#include "platform/MappedFile.h"
#include "support/Event.h"
#include "support/FilePath.h"
#include "support/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <span>

namespace Corvane {

namespace {

constexpr std::uint64_t SizeFieldBytes = 8;
// Offsets into the view and the mapping length are 32-bit.
constexpr std::uint64_t LargestImage = 0xFFFFFFFFu;

std::uint64_t LoadLittleEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void StoreLittleEndian64(std::uint8_t* bytes, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

EventStreamDataSet::EventStreamDataSet()
{
    LayoutChanged(Mask(), SignificantBits());
}

void EventStreamDataSet::LayoutChanged(std::uint32_t, int)
{
    const std::int64_t sampleBytes = SampleBytes();
    m_skipBefore = EventHeaderBytes() + std::int64_t{CurrentChannel()} * sampleBytes;
    m_skipAfter =
        EventTrailerBytes() + sampleBytes * (std::int64_t{Channels()} - CurrentChannel() - 1);
}

void EventStreamDataSet::BeginFrame()
{
    if (IsOpen())
        Skip(static_cast<std::uint64_t>(m_skipBefore));
}

void EventStreamDataSet::EndFrame()
{
    if (IsOpen())
        Skip(static_cast<std::uint64_t>(m_skipAfter));
}

namespace {

// Puts a file that an open refused back as it was: a file it created is removed, one it grew
// is cut back to its length (nothing was written into it yet).
struct OpenUndo
{
    Platform::MappedFile* file;
    std::optional<std::uint64_t> grownFrom;
    ~OpenUndo()
    {
        if (!file)
            return;
        if (grownFrom)
            (void)file->SetLength(*grownFrom);
        file->Discard();
    }
};

} // namespace

struct MappedDataSet::Impl
{
    Platform::MappedFile file;
    std::unique_ptr<Event> changed;
};

MappedDataSet::MappedDataSet() : m_impl(std::make_unique<Impl>()) {}

MappedDataSet::~MappedDataSet()
{
    // An image left open would keep its mapping and file for the life of the process.
    ImageClose();
}

Event* MappedDataSet::ChangeEvent() const
{
    return m_impl->changed.get();
}

std::string MappedDataSet::MappingName(const std::string& path)
{
    std::string name = "Mapped";
    for (const char c : FilePath(path).ToString())
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + "Mapped";
}

bool MappedDataSet::ImageOpen()
{
    const std::string name = MappingName(FileName());
    m_impl->changed = std::make_unique<Event>(true, false);
    // The file itself is the shared object: every process that maps it sees the same pages, so
    // there is never an open mapping to look up by name.
    Log().LogUInt64("MappedDataSet::ImageOpen(): pImpl->hMapped", 0, 10);

    // A set only read opens a read-only file as it is: it never grows it nor takes disk for it.
    const bool writable = CreateNew || !ReadOnly;
    // Kept only once mapped: a refused open leaves the file as it found it (see OpenUndo).
    Platform::MappedFile file;
    OpenUndo undo{&file, std::nullopt};
    std::uint64_t length = 0;
    using Access = Platform::MappedFile::Access;
    if (!file.Open(NativePath(FileName()), writable ? Access::Write : Access::Read, CreateNew) ||
        !file.Length(length))
        return false;
    // The requested size stays until the image is mapped.
    std::uint64_t size = m_imageSize;
    if (!writable || (!CreateNew && length >= size)) {
        size = length;
    } else if (length < size) {
        // Only ever grown: shrinking a file that another process has mapped would fault it.
        if (size > LargestImage || !file.SetLength(size))
            return false;
        undo.grownFrom = length;
        SeekSample(0);
    } else {
        SeekSample(0);
    }
    Log().LogUInt64("MappedDataSet::ImageOpen()1: FSize", size, 10);

    const std::uint64_t mapped = size;
    if (mapped > LargestImage || !file.Map(mapped))
        return false;
    undo.file = nullptr;
    m_imageSize = size;
    m_impl->file = std::move(file);
    m_view = m_impl->file.View();

    UpdateLayout();
    if (CreateNew) {
        std::memset(m_view, 0xFF, mapped);
        if (mapped >= SizeFieldBytes)
            StoreLittleEndian64(m_view, m_imageSize);
    } else {
        // The stored size of a damaged or foreign file may exceed what is mapped.
        std::uint8_t stored[SizeFieldBytes];
        if (m_impl->file.Read(0, stored))
            m_imageSize = std::min(LoadLittleEndian64(stored), mapped);
        m_impl->changed->Reset();
    }
    Log().LogUInt64("MappedDataSet::ImageOpen()2: FSize", m_imageSize, 10);
    SeekSample(0);
    return true;
}

void MappedDataSet::ImageClose()
{
    if (!m_view)
        return;
    m_impl->file.Close();
    m_view = nullptr;
    m_position = 0;
    Log().LogUInt64("MappedDataSet::ImageOpen()3: FSize", m_imageSize, 10);
}

void MappedDataSet::SetPosition(std::uint64_t offset)
{
    m_position = offset;
    ReportParseProgress(m_position);
}

void MappedDataSet::ImageSize(std::uint64_t bytes)
{
    Log().LogUInt64("MappedDataSet::ImageSize: ", bytes, 10);
    m_imageSize = bytes;
}

void MappedDataSet::FlushImage()
{
    m_impl->file.Sync();
}

void MappedDataSet::Skip(std::uint64_t bytes)
{
    m_position += bytes;
    ReportParseProgress(m_position);
}

bool MappedDataSet::ElementFits() const
{
    const std::uint64_t limit = std::min(m_imageSize, m_impl->file.MappedBytes());
    const auto bytes = static_cast<std::uint64_t>(ElementBytes());
    return m_position <= limit && limit - m_position >= bytes;
}

void MappedDataSet::ReadRaw(Sample& part)
{
    if (!m_view || !ElementFits())
        return;
    const int bytes = ElementBytes();
    std::uint8_t element[4] = {};
    if (!m_impl->file.Read(m_position, std::span(element, static_cast<std::size_t>(bytes))))
        return;
    SwapElementBytes(element);
    std::uint32_t raw = 0;
    for (int i = 0; i < bytes; ++i)
        raw |= static_cast<std::uint32_t>(element[i]) << (8 * i);
    part.SetRaw(raw);
    part.SetType(DataType());
    m_position += static_cast<std::uint64_t>(bytes);
    ReportParseProgress(m_position);
}

void MappedDataSet::WriteRaw(Sample& part)
{
    if (!m_view || ReadOnly || !m_impl->file.Writable() || !ElementFits() ||
        !m_impl->changed->Set())
        return;
    const int bytes = ElementBytes();
    std::uint8_t element[4];
    for (int i = 0; i < 4; ++i)
        element[i] = static_cast<std::uint8_t>(part.Raw() >> (8 * i));
    SwapElementBytes(element);
    std::uint32_t swapped = 0;
    for (int i = 0; i < 4; ++i)
        swapped |= static_cast<std::uint32_t>(element[i]) << (8 * i);
    part.SetRaw(swapped);
    std::memcpy(m_view + m_position, element, static_cast<std::size_t>(bytes));
    m_position += static_cast<std::uint64_t>(bytes);
    ReportParseProgress(m_position);
}

} // namespace Corvane
