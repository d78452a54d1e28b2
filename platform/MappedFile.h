#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// A file opened for reading and writing and, once mapped, its first bytes shared with every
// other process that maps the same file. Closing (or destroying) unmaps and closes.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens `path` (native form), creating it when `create` is set and it is missing. False when
    // it cannot be opened; a file already open is closed first.
    [[nodiscard]] bool Open(const std::string& path, bool create);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The file's length in bytes; false when it cannot be read.
    [[nodiscard]] bool Length(std::uint64_t& bytes) const;
    // Sets the file's length (grows it with zeros); only while nothing is mapped.
    [[nodiscard]] bool SetLength(std::uint64_t bytes);

    // Maps the first `bytes` (not 0) for reading and writing, with their blocks on the disk taken,
    // so that no write through the view can meet a full disk; false when they cannot be mapped or
    // the disk has no room for them (errno says why).
    [[nodiscard]] bool Map(std::uint64_t bytes);
    std::uint8_t* View() const { return m_view; }
    std::uint64_t MappedBytes() const { return m_mappedBytes; }
    // Writes the mapped pages to the file and waits for it.
    bool Sync();

private:
    void Unmap();

    int m_fd = -1;
    std::uint8_t* m_view = nullptr;
    std::uint64_t m_mappedBytes = 0;
};

} // namespace Platform
