#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

// A file of raw bytes over a buffered C stream that remembers its path, its position and its
// size. Open failures throw OstrelException; every other failure is a false or zero result.
// Offsets and sizes are 64-bit throughout, so files past 2 GiB seek, pre-size and measure.
class BinaryFile
{
public:
    BinaryFile();
    explicit BinaryFile(const std::string& path);
    // Copies take the path, position and size, never the stream.
    BinaryFile(const BinaryFile& other);
    BinaryFile& operator=(const BinaryFile& other);
    ~BinaryFile();

    void SetFileName(const std::string& path);
    std::string FileName() const;

    // A new empty file for reading and writing; an existing file is removed first, anything
    // else of that name (a folder) is refused. Files opened for writing are unbuffered: Write
    // returns the bytes that reached the file.
    bool Create();
    bool OpenRead();
    // Reading and writing without truncation, positioned at the end.
    bool OpenAppend();
    bool Close();

    std::uint64_t Read(void* buffer, std::uint32_t count);
    std::uint64_t Write(const void* data, std::uint32_t count);
    // From the start of the file; negative offsets are refused.
    bool Seek(std::int64_t offset);
    // Cuts an open file to `length` bytes and moves to its end. False when it cannot be cut;
    // LastError keeps the error of the write that failed before.
    [[nodiscard]] bool Truncate(std::uint64_t length);
    // Makes an open file at least `length` bytes long by writing one zero byte at its end; the
    // gap reads as zeros (and stays sparse where the file system allows it). False when that
    // byte could not be written.
    bool PreSize(std::uint64_t length);

    // The OS error number of the last create, write or close that failed; 0 when none failed
    // since the file was opened.
    int LastError() const;

    std::uint64_t Position() const;
    std::uint64_t Size() const;
    bool IsOpen() const;
    // What became of the open file at its path: still there, removed, replaced, renamed, or,
    // wherever it is, changed: shorter or longer than what was written into it (a pre-size
    // included), not starting with its first bytes, or a hole where bytes were written. A closed
    // file is in place.
    Platform::OpenFileFate Fate() const;
    // Another descriptor of the open file, which it outlives: where the file goes can be told
    // after Close. None when no file is open.
    Platform::FileDescriptor Duplicate() const;
    // The open file is as long as it was made here: a check cheap enough before every write that
    // sees a file cut or made longer under the writer. True for a closed file.
    bool SizeAsWritten() const;

    // There is no write-through mode; the setting is accepted and ignored.
    void SetWriteThrough(bool) {}
    bool WriteThrough() const { return false; }

private:
    struct Record;
    // Takes the first bytes of a file opened as it was, and how far it holds data.
    static void ReadHead(Record& file);
    std::unique_ptr<Record> m_file;
};

} // namespace Corvane
