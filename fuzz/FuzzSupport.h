#pragma once

// Helpers shared by the fuzz entry points.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace Fuzz {

// A folder of its own for the whole run, removed at exit: on the memory file system when there
// is one (the settings and registry entry points flush every file they save), else in the
// temporary folder.
class Scratch
{
public:
    static const std::string& Path()
    {
        static Scratch scratch;
        return scratch.m_path;
    }
    static std::string File(const std::string& name) { return Path() + "/" + name; }

private:
    Scratch()
    {
        std::error_code error;
        const std::filesystem::path memory = "/dev/shm";
        const auto folder =
            std::filesystem::is_directory(memory, error) && ::access("/dev/shm", W_OK) == 0
                ? memory
                : std::filesystem::temp_directory_path();
        auto pattern = (folder / "lumo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string m_path;
};

// Writes the bytes as a fresh file (a new inode, so caches keyed by the file see a change).
inline void WriteFresh(const std::string& path, std::string_view bytes)
{
    const std::string temp = path + ".fuzz-new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            std::abort();
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0)
        std::abort();
}

// The file's bytes; a missing file reads as empty.
inline std::string ReadWhole(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[8192];
    while (true) {
        const auto n = ::read(fd, block, sizeof block);
        if (n > 0)
            text.append(block, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

// Takes structured values off the front of the input; past its end everything reads as 0.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    std::size_t Left() const { return m_size - m_at; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t Word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t{Byte()} << (8 * i);
        return value;
    }
    // Up to `count` bytes as they are.
    std::string_view Bytes(std::size_t count)
    {
        count = std::min(count, Left());
        std::string_view out(reinterpret_cast<const char*>(m_data + m_at), count);
        m_at += count;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace Fuzz
