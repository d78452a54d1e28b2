#include "settings/BinaryFile.h"

#include "support/FileSystem.h"
#include "support/OstrelException.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/types.h>
#include <unistd.h>

namespace Corvane {

struct BinaryFile::Record
{
    std::FILE* stream = nullptr;
    std::string path;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    // Bytes from the start that were written here, or held data when an existing file was
    // opened; a pre-size's gap after them is none of them.
    std::uint64_t filled = 0;
    int error = 0; // errno of the last failed write or close
    // The file's first bytes as written, up to `size`: a file found not to start with them has
    // been cut short under the writer.
    std::array<std::uint8_t, 64> head{};
};

BinaryFile::BinaryFile() : m_file(std::make_unique<Record>()) {}

BinaryFile::BinaryFile(const std::string& path) : BinaryFile()
{
    m_file->path = path;
}

BinaryFile::BinaryFile(const BinaryFile& other) : BinaryFile()
{
    m_file->path = other.m_file->path;
    m_file->position = other.m_file->position;
    m_file->size = other.m_file->size;
}

BinaryFile& BinaryFile::operator=(const BinaryFile& other)
{
    if (this != &other) {
        Close(); // flushes what the old stream still buffers
        m_file->path = other.m_file->path;
        m_file->position = other.m_file->position;
        m_file->size = other.m_file->size;
    }
    return *this;
}

BinaryFile::~BinaryFile()
{
    Close();
}

void BinaryFile::SetFileName(const std::string& path)
{
    m_file->path = path;
}

std::string BinaryFile::FileName() const
{
    return m_file->path;
}

namespace {

// The stream's length: its position at the end.
std::uint64_t MeasureSize(std::FILE* stream)
{
    ::fseeko(stream, 0, SEEK_END);
    std::clearerr(stream);
    const off_t end = ::ftello(stream);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

} // namespace

void BinaryFile::ReadHead(Record& file)
{
    file.head.fill(0);
    const int fd = ::fileno(file.stream);
    const ssize_t got = ::pread(fd, file.head.data(), file.head.size(), 0);
    (void)got; // what could not be read stays zero, as a hole reads
    // Its data as they were: up to a hole it had.
    const off_t hole = file.size > 0 ? ::lseek(fd, 0, SEEK_HOLE) : 0;
    file.filled = hole < 0 ? file.size : std::min(file.size, static_cast<std::uint64_t>(hole));
}

bool BinaryFile::Create()
{
    if (IsOpen())
        return false;
    const auto path = NativePath(m_file->path);
    // Only a file (or a link, which is replaced, not its target) gives way: never a folder.
    std::error_code error;
    const auto kind = std::filesystem::symlink_status(path, error).type();
    if (kind == std::filesystem::file_type::regular)
        std::remove(path.c_str()); // a folder that refuses it leaves the file to be cut in place
    else if (kind == std::filesystem::file_type::symlink) {
        // Opened, a link that stays would take the new file's words into its target.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            m_file->error = errno;
            throw OstrelException("Unable to create file");
        }
    } else if (kind != std::filesystem::file_type::not_found) {
        // A path that cannot be looked at says why.
        m_file->error = kind == std::filesystem::file_type::none && error ? error.value() : EISDIR;
        throw OstrelException("Unable to create file");
    }
    m_file->stream = std::fopen(path.c_str(), "w+be");
    if (!m_file->stream) {
        m_file->error = errno;
        throw OstrelException("Unable to create file");
    }
    // Unbuffered: a write's result tells what reached the file, not what a buffer took.
    std::setvbuf(m_file->stream, nullptr, _IONBF, 0);
    m_file->error = 0;
    ::fseeko(m_file->stream, 0, SEEK_SET);
    m_file->position = 0;
    m_file->size = 0;
    m_file->filled = 0;
    m_file->head.fill(0);
    return true;
}

bool BinaryFile::OpenRead()
{
    if (IsOpen())
        return false;
    m_file->stream = std::fopen(NativePath(m_file->path).c_str(), "rbe");
    if (!m_file->stream)
        throw OstrelException("Unable to open file");
    m_file->size = MeasureSize(m_file->stream);
    ReadHead(*m_file);
    ::fseeko(m_file->stream, 0, SEEK_SET);
    m_file->position = 0;
    return true;
}

bool BinaryFile::OpenAppend()
{
    if (IsOpen())
        return false;
    m_file->stream = std::fopen(NativePath(m_file->path).c_str(), "r+be");
    if (!m_file->stream)
        throw OstrelException("Unable to append file");
    std::setvbuf(m_file->stream, nullptr, _IONBF, 0);
    m_file->error = 0;
    m_file->size = MeasureSize(m_file->stream);
    ReadHead(*m_file);
    ::fseeko(m_file->stream, 0, SEEK_END);
    m_file->position = m_file->size;
    return true;
}

bool BinaryFile::Close()
{
    if (!IsOpen())
        return true;
    const bool closed = std::fclose(m_file->stream) == 0;
    if (!closed)
        m_file->error = errno;
    m_file->stream = nullptr;
    m_file->position = 0;
    m_file->size = 0;
    m_file->filled = 0;
    return closed;
}

std::uint64_t BinaryFile::Read(void* buffer, std::uint32_t count)
{
    if (!IsOpen())
        return 0;
    const auto done = std::fread(buffer, 1, count, m_file->stream);
    m_file->position += done;
    return done;
}

std::uint64_t BinaryFile::Write(const void* data, std::uint32_t count)
{
    if (!IsOpen())
        return 0;
    const auto done = std::fwrite(data, 1, count, m_file->stream);
    if (done < count) {
        m_file->error = errno;
        std::clearerr(m_file->stream);
    }
    auto& head = m_file->head;
    if (m_file->position < head.size())
        std::memcpy(head.data() + m_file->position, data,
                    std::min<std::uint64_t>(done, head.size() - m_file->position));
    // Written from the start on without a gap.
    if (m_file->position <= m_file->filled)
        m_file->filled = std::max(m_file->filled, m_file->position + done);
    m_file->position += done;
    if (m_file->position > m_file->size)
        m_file->size = m_file->position;
    return done;
}

bool BinaryFile::Seek(std::int64_t offset)
{
    if (!IsOpen() || offset < 0)
        return false;
    const bool sought = ::fseeko(m_file->stream, static_cast<off_t>(offset), SEEK_SET) == 0;
    m_file->position = static_cast<std::uint64_t>(offset);
    return sought;
}

bool BinaryFile::Truncate(std::uint64_t length)
{
    if (!IsOpen() || std::fflush(m_file->stream) != 0 ||
        ::ftruncate(::fileno(m_file->stream), static_cast<off_t>(length)) != 0)
        return false;
    m_file->size = length;
    m_file->filled = std::min(m_file->filled, length);
    auto& head = m_file->head;
    std::fill(head.begin() +
                  static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length, head.size())),
              head.end(), 0);
    return Seek(static_cast<std::int64_t>(length));
}

bool BinaryFile::PreSize(std::uint64_t length)
{
    bool ok = true;
    if (IsOpen() && length != 0) {
        // Past the data written, the byte that sets the length leaves a gap, none of them.
        const std::uint8_t zero = 0;
        ok = Seek(static_cast<std::int64_t>(length - 1)) && Write(&zero, 1) == 1;
    }
    m_file->size = length;
    return ok;
}

std::uint64_t BinaryFile::Position() const
{
    return m_file->position;
}

std::uint64_t BinaryFile::Size() const
{
    return m_file->size;
}

int BinaryFile::LastError() const
{
    return m_file->error;
}

bool BinaryFile::IsOpen() const
{
    return m_file->stream != nullptr;
}

Platform::OpenFileFate BinaryFile::Fate() const
{
    if (!IsOpen())
        return {};
    // What was written into it: a file found shorter has been cut under the writer.
    const auto& head = m_file->head;
    const Platform::WrittenExtent written{
        m_file->size, m_file->filled,
        std::span(head.data(), std::min<std::uint64_t>(m_file->filled, head.size()))};
    return Platform::FateOfOpenFile(::fileno(m_file->stream), NativePath(m_file->path), written);
}

bool BinaryFile::SizeAsWritten() const
{
    return !IsOpen() || Platform::HasSize(::fileno(m_file->stream), m_file->size);
}

Platform::FileDescriptor BinaryFile::Duplicate() const
{
    if (!IsOpen())
        return {};
    return Platform::FileDescriptor(::fcntl(::fileno(m_file->stream), F_DUPFD_CLOEXEC, 0));
}

} // namespace Corvane
