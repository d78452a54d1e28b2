#include "settings/DataFileWriter.h"

#include "platform/Os.h"

#include "streaming/BlockCopy.h"
#include "support/TraceLog.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Corvane {

namespace {

constexpr std::uint64_t StagingWords = 16777216; // 64 MiB
constexpr std::uint64_t ChunkWords = 65536;      // 256 KiB per file write
constexpr std::uint64_t MaxPieceBytes = 1u << 30;

void CopyRun(const std::uint32_t* source, std::uint32_t* destination, std::uint64_t count)
{
    while (count > 0) {
        const auto piece = std::min<std::uint64_t>(count, INT_MAX);
        FastCopy32(source, destination, static_cast<int>(piece));
        source += piece;
        destination += piece;
        count -= piece;
    }
}

} // namespace

DataFileWriter::DataFileWriter() : m_staging(StagingWords, 0, 0) {}

DataFileWriter::DataFileWriter(const DataFileWriter& other)
{
    CopyFrom(other);
}

DataFileWriter& DataFileWriter::operator=(const DataFileWriter& other)
{
    if (this != &other) {
        // The open file gets its staged words and its OnClose before it is let go.
        (void)Close();
        CopyFrom(other);
        m_allowOverrun = other.m_allowOverrun;
    }
    return *this;
}

void DataFileWriter::CopyFrom(const DataFileWriter& other)
{
    m_limit = other.m_limit;
    m_enabled = other.m_enabled;
    m_coalesce = other.m_coalesce;
    m_bytesWritten = other.m_bytesWritten;
    m_pendingWords = other.m_pendingWords;
    m_pendingOffset = 0;
    m_staging = other.m_staging;
    m_file = other.m_file;
    m_limitReported = other.m_limitReported;
    OnProgress.Disconnect();
    if (const auto* binding = other.OnProgress.Binding())
        OnProgress.Connect(binding->Clone(&OnProgress));
}

DataFileWriter::~DataFileWriter()
{
    (void)Close();
}

void DataFileWriter::ReportFailure(const char* what) const
{
    TraceLog(true, 0).Log("Data file " + m_file.FileName() + " " + what + ": " +
                          Platform::ErrorText(m_file.LastError()));
}

bool DataFileWriter::Open()
{
    if (m_file.IsOpen() || m_file.FileName().empty())
        return false;
    OnStartBuffer.Fire(StartBufferEvent(m_file.FileName().size()));
    if (!m_file.Create())
        return false;
    if (m_limit != 0 && !m_file.PreSize(m_limit))
        ReportFailure("not pre-sized"); // only a hint to the file system; writing goes on
    m_file.Seek(0);
    m_bytesWritten = 0;
    m_pendingWords = 0; // words staged for an earlier file are dropped
    m_pendingOffset = 0;
    m_limitReported = false;
    m_writeFailed = false;
    OnProgress.Fire(ProgressEvent(0));
    return true;
}

bool DataFileWriter::Close()
{
    if (!m_file.IsOpen())
        return false;
    bool ok = true;
    if (m_pendingWords > 0) {
        const auto count = m_pendingWords;
        m_pendingWords = 0;
        m_closing = true; // reaching the limit here must not close again
        ok = WriteLong(m_staging.DataArray().Words() + m_pendingOffset, count * 4);
        m_closing = false;
    }
    if (!m_file.Close()) {
        ReportFailure("not closed");
        ok = false;
    }
    OnClose.Fire(Tether::NotifyEvent());
    return ok && !m_writeFailed;
}

bool DataFileWriter::WriteBytes(const void* bytes, std::uint32_t count)
{
    if (!m_file.IsOpen() || !m_enabled || count == 0)
        return false;
    std::uint64_t size = count;
    if (m_limit != 0 && !m_allowOverrun && m_bytesWritten + size > m_limit) {
        // A limit lowered below what is written already clips to nothing and ends the file.
        size = m_bytesWritten < m_limit ? m_limit - m_bytesWritten : 0;
    }
    if (size > 0) {
        const auto written = m_file.Write(bytes, static_cast<std::uint32_t>(size));
        m_bytesWritten += written;
        if (written != size) {
            m_writeFailed = true;
            ReportFailure("not written");
            return false;
        }
    }
    if (m_limit == 0)
        return true;
    if (m_bytesWritten >= m_limit) {
        if (!m_limitReported) {
            m_limitReported = true;
            OnProgress.Fire(ProgressEvent(100));
        }
        return m_closing ? true : Close();
    }
    OnProgress.Fire(ProgressEvent(static_cast<int>(m_bytesWritten * 100.0 / m_limit)));
    return true;
}

bool DataFileWriter::WriteWords(const std::uint32_t* words, int count)
{
    return count > 0 && WriteLong(words, static_cast<std::uint64_t>(count) * 4);
}

bool DataFileWriter::WriteLong(const void* bytes, std::uint64_t count)
{
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < count && m_file.IsOpen();) {
        const auto piece = std::min<std::uint64_t>(count - done, MaxPieceBytes);
        ok = WriteBytes(at + done, static_cast<std::uint32_t>(piece));
        done += piece;
    }
    return ok;
}

bool DataFileWriter::WriteData(const Buffer& buffer)
{
    return WriteWords(buffer.DataArray().Words(), static_cast<int>(buffer.DataSizeInWords()));
}

bool DataFileWriter::Write(const Buffer& buffer)
{
    return m_coalesce ? WriteCoalesced(buffer) : WriteDirect(buffer);
}

bool DataFileWriter::WriteDirect(const Buffer& buffer)
{
    m_allowOverrun = true;
    bool ok = WriteBytes(buffer.HeaderArray().Words(),
                         static_cast<std::uint32_t>(buffer.HeaderSizeInBytes()));
    ok = WriteData(buffer) && ok;
    if (buffer.TrailerSizeInWords() > 0)
        ok = WriteBytes(buffer.TrailerArray().Words(),
                        static_cast<std::uint32_t>(buffer.TrailerSizeInBytes())) &&
             ok;
    return ok;
}

bool DataFileWriter::WriteCoalesced(const Buffer& buffer)
{
    // Nothing is staged that could never reach a file.
    if (!m_file.IsOpen() || !m_enabled)
        return false;
    const auto header = buffer.HeaderSizeInWords();
    const auto data = buffer.DataSizeInWords();
    const auto trailer = buffer.TrailerSizeInWords();
    const auto total = m_pendingWords + header + data + trailer;

    auto& staging = m_staging.DataArray();
    staging.MakeUnique();
    if (staging.Size() < total) {
        SharedWordArray grown(total);
        CopyRun(staging.Words(), grown.Words(), m_pendingWords);
        staging = std::move(grown);
    }
    auto* at = staging.Words() + m_pendingWords;
    CopyRun(buffer.HeaderArray().Words(), at, header);
    CopyRun(buffer.DataArray().Words(), at + header, data);
    CopyRun(buffer.TrailerArray().Words(), at + header + data, trailer);
    m_allowOverrun = true;

    const auto remainder = total % ChunkWords;
    const auto chunk = total - remainder;
    m_pendingWords = total;
    if (chunk == 0)
        return true;

    // A chunk that reaches the limit closes the file, and that close writes the words staged
    // after the part written so far. Chunks go out in pieces only when they are enormous.
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < chunk && m_file.IsOpen();) {
        const auto piece = std::min<std::uint64_t>(chunk - done, MaxPieceBytes / 4);
        m_pendingOffset = done + piece;
        m_pendingWords = total - m_pendingOffset;
        ok = WriteBytes(staging.Words() + done, static_cast<std::uint32_t>(piece * 4));
        done += piece;
    }
    m_pendingOffset = 0;
    if (m_file.IsOpen()) {
        m_pendingWords = remainder;
        if (remainder > 0)
            std::memmove(staging.Words(), staging.Words() + chunk, remainder * 4);
    }
    return ok;
}

} // namespace Corvane
