#pragma once

#include "settings/BinaryFile.h"
#include "streaming/Buffer.h"
#include "support/EventHandler.h"

#include <cstdint>
#include <string>

namespace Corvane {

// Progress of a data file towards its byte limit, in percent (0 to 100).
class ProgressEvent : public Tether::NotifyEvent
{
public:
    explicit ProgressEvent(int percent = 0) : m_percent(percent) {}
    int Percent() const { return m_percent; }

private:
    int m_percent;
};

// Fired before a data file is created; carries the length of its file name.
class StartBufferEvent : public Tether::NotifyEvent
{
public:
    explicit StartBufferEvent(std::uint64_t value = 0) : m_value(value) {}
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value;
};

// Writes packets into a raw file of little-endian 32-bit words: per packet its header, data and
// trailer words, nothing else. Optionally stops at a byte limit, reporting progress towards it,
// and gathers packets into 256 KiB chunks before they reach the disk. Not locked: one thread
// uses a writer at a time.
class DataFileWriter
{
public:
    Tether::EventHandler<ProgressEvent> OnProgress;
    Tether::EventHandler<StartBufferEvent> OnStartBuffer;
    Tether::EventHandler<Tether::NotifyEvent> OnClose;

    DataFileWriter();
    // Copies take the settings, the counters, the staged words (shared until written) and the
    // file's place, never an open file; of the pins only OnProgress's binding is copied.
    DataFileWriter(const DataFileWriter& other);
    // An open file is closed first (staged words written, OnClose fired).
    DataFileWriter& operator=(const DataFileWriter& other);
    ~DataFileWriter();

    void SetFileName(const std::string& name) { m_file.SetFileName(name); }
    std::string FileName() const { return m_file.FileName(); }
    // Byte limit of the file; 0 means none.
    void SetLimit(std::uint64_t bytes) { m_limit = bytes; }
    std::uint64_t Limit() const { return m_limit; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // When set, raw writes are not clipped at the limit. Every Write sets it.
    void SetAllowOverrun(bool allow) { m_allowOverrun = allow; }
    bool AllowOverrun() const { return m_allowOverrun; }
    void SetWriteThrough(bool writeThrough) { m_file.SetWriteThrough(writeThrough); }
    bool WriteThrough() const { return m_file.WriteThrough(); }
    void SetWriteCoalesce(bool coalesce) { m_coalesce = coalesce; }
    bool WriteCoalesce() const { return m_coalesce; }
    // Bytes that reached the file since the last Open; kept after Close.
    std::uint64_t BytesWritten() const { return m_bytesWritten; }

    // Creates the file (throws OstrelException "Unable to create file" when it cannot) and
    // pre-sizes it to the limit. False when a file is open or no name is set.
    bool Open();
    // Writes the staged words and closes; false when no file was open or when any write since
    // Open, the staged words or the close failed (each failure is traced with the file name and
    // the OS reason).
    // OnClose fires once per Open.
    bool Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    // The OS error number of the last create, write or close that failed (BinaryFile::LastError).
    int LastError() const { return m_file.LastError(); }

    // False when the file is not open, writing is disabled, or not every byte reached the file
    // (traced with the file name and the OS reason).
    bool WriteBytes(const void* bytes, std::uint32_t count);
    bool WriteWords(const std::uint32_t* words, int count);
    // The buffer's data words only.
    bool WriteData(const Buffer& buffer);
    // One whole packet: header, data, trailer.
    bool Write(const Buffer& buffer);

private:
    // WriteBytes in pieces that fit its count, while the file stays open.
    bool WriteLong(const void* bytes, std::uint64_t count);
    bool WriteDirect(const Buffer& buffer);
    bool WriteCoalesced(const Buffer& buffer);
    void CopyFrom(const DataFileWriter& other);
    void ReportFailure(const char* what) const;

    std::uint64_t m_bytesWritten = 0;
    std::uint64_t m_limit = 0;
    bool m_enabled = true;
    bool m_allowOverrun = false;
    bool m_coalesce = true;
    std::uint64_t m_pendingWords = 0;
    // Where the pending words start in the staging area: 0 between calls.
    std::uint64_t m_pendingOffset = 0;
    Buffer m_staging;
    BinaryFile m_file;
    bool m_limitReported = false; // OnProgress 100 fired for this file
    bool m_closing = false;
    bool m_writeFailed = false; // some bytes since Open never reached the file
};

} // namespace Corvane
