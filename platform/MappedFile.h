#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Platform {

// A file and, once mapped, its first bytes shared with every other process that maps the same
// file. Closing (or destroying) unmaps and closes.
class MappedFile
{
public:
    enum class Access {
        Read,  // a read-only file and mapping, taking no disk
        Write, // read and write; a mapping takes its blocks on the disk
    };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens `path` (native form), creating it when `create` is set (for writing only) and it is
    // missing. False when it cannot be opened; a file already open is closed first.
    [[nodiscard]] bool Open(const std::string& path, Access access, bool create = false);
    void Close();
    // Closes, and removes the file when this open created it.
    void Discard();
    bool IsOpen() const { return m_fd >= 0; }
    bool Writable() const { return m_writable; }

    // The file's length in bytes; false when it cannot be read.
    [[nodiscard]] bool Length(std::uint64_t& bytes) const;
    // Sets the file's length (grows it with zeros); only while nothing is mapped.
    [[nodiscard]] bool SetLength(std::uint64_t bytes);

    // Maps the first `bytes` (not 0). A writable file is mapped for reading and writing with its
    // blocks on the disk taken, so that no write through the view can meet a full disk; false
    // when they cannot be mapped or the disk has no room for them (errno says why).
    [[nodiscard]] bool Map(std::uint64_t bytes);
    // Written through only when writable.
    std::uint8_t* View() const { return m_view; }
    std::uint64_t MappedBytes() const { return m_mappedBytes; }
    // Copies mapped bytes at `offset`; false when they lie outside the mapping or the file.
    [[nodiscard]] bool Read(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    // Writes the mapped pages to the file and waits for it.
    bool Sync();

private:
    void Unmap();

    int m_fd = -1;
    bool m_writable = false;
    bool m_created = false;
    std::string m_path;
    std::uint8_t* m_view = nullptr;
    std::uint64_t m_mappedBytes = 0;
};

} // namespace Platform
