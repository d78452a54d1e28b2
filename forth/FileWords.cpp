// File-access words. File ids are small numbers into the system's table of open files, so a
// wrong id gives an error code instead of touching memory.

#include "forth/Machine.h"
#include "forth/Text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Forth {

namespace {

// Gives Forth programs words to open, read, write, measure and load files through C stdio streams.
// An open yields a file id, which later words pop and turn back into a stream with PopFile. The
// file operations take their arguments off the stack first and then push results with a code on
// top, 0 for success and negative for failure. Reads and writes share one position per stream. The
// table at the end ties word names to handlers, and AddFileWords installs it.
constexpr FICL_INT kReadOnly = 1;
constexpr FICL_INT kWriteOnly = 2;
constexpr FICL_INT kReadWrite = 3;
constexpr FICL_INT kBinary = 4;

// The length is on top with the address beneath it. Copying into a std::string supplies the
// terminating NUL that the system calls need, since the Forth string carries only a count.
std::string PopName(Machine& m)
{
    m.Need(2);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    return std::string(p, static_cast<std::size_t>(n));
}

void PushD(Machine& m, FICL_UNS v)
{
    m.PushD(static_cast<__int128>(v));
}

// Opens by descriptor first so that folders can be turned away and close-on-exec set before a
// stream exists. Pushes the file id and 0, or 0 and an error code.
void Open(Machine& m, bool create)
{
    m.Need(3);
    // The mask drops the kBinary bit, so it has no effect on opening: r/w with bin is 3 | 4 = 7,
    // and 7 & 3 gives 3 again.
    FICL_INT fam = m.Pop() & 3;
    std::string name = PopName(m);
    int flags = fam == kReadOnly ? O_RDONLY : fam == kWriteOnly ? O_WRONLY : O_RDWR;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    // Saved at once because the close and fdopen calls below may change errno.
    int err = errno;
    if (fd >= 0 && IsFolder(fd)) {
        ::close(fd);
        fd = -1;
    }
    std::FILE* f = nullptr;
    if (fd >= 0) {
        // The mode has to agree with the flags given to open. Here "w" does not empty the file, as
        // fdopen never truncates; only O_TRUNC above does that.
        f = ::fdopen(fd, fam == kReadOnly ? "r" : fam == kWriteOnly ? "w" : "r+");
        if (!f)
            ::close(fd);
    }
    m.Room(2);
    if (!f) {
        m.Push(0);
        m.Push(!create && err == ENOENT ? -38 : create ? -63 : -69);
        return;
    }
    m.Push(m.sys.OpenFile(f));
    m.Push(0);
}

std::FILE* PopFile(Machine& m)
{
    return m.sys.FileOf(m.Pop());
}

// A short read is not an error: with 5 bytes left and a request for 8, it pushes 5 and 0. At the
// end of the file it pushes 0 and 0.
void ReadFile(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    std::FILE* f = PopFile(m);
    FICL_UNS n = m.PopU();
    char* p = m.PopWritableBuffer(n);
    if (!f) {
        m.Push(0);
        m.Push(-70);
        return;
    }
    std::fseek(f, 0, SEEK_CUR); // allows reading after writing
    std::size_t got = std::fread(p, 1, static_cast<std::size_t>(n), f);
    m.PushU(got);
    m.Push(std::ferror(f) ? -70 : 0);
}

// Pushes the length, a flag and a code. The flag separates an empty line (0, true) from the end of
// the file (0, false). The terminator is consumed but not stored, so "ab\r\n" gives length 2. If
// the buffer fills first, the rest of the line, terminator included, stays for the next call.
void ReadLine(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    std::FILE* f = PopFile(m);
    FICL_UNS n = m.PopU();
    char* p = m.PopWritableBuffer(n);
    m.Room(3);
    if (!f) {
        m.Push(0);
        m.Push(0);
        m.Push(-71);
        return;
    }
    std::fseek(f, 0, SEEK_CUR);
    FICL_UNS got = 0;
    int c = EOF;
    bool any = false;
    // The loop below never runs for a zero-length buffer, so one character is peeked and put back
    // to set the flag.
    if (n == 0 && (c = std::fgetc(f)) != EOF) { // no room, but not at the end
        std::ungetc(c, f);
        any = true;
    }
    while (got < n && (c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Only a CR directly followed by LF ends the line. A lone CR is stored as data, and the
        // character after it is put back.
        if (c == '\r') {
            int next = std::fgetc(f);
            if (next == '\n')
                break;
            if (next != EOF)
                std::ungetc(next, f);
        }
        p[got++] = static_cast<char>(c);
    }
    if (std::ferror(f)) {
        m.Push(0);
        m.Push(0);
        m.Push(-71);
        return;
    }
    m.PushU(got);
    m.PushFlag(any);
    m.Push(0);
}

// Success means stdio accepted every byte; buffered data may still fail to reach the disk at a
// later flush or close.
void Write(Machine& m, bool line)
{
    m.Need(3);
    std::FILE* f = PopFile(m);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    FICL_INT fail = line ? -76 : -75;
    if (!f) {
        m.Push(fail);
        return;
    }
    std::fseek(f, 0, SEEK_CUR); // allows writing after reading
    bool ok = std::fwrite(p, 1, static_cast<std::size_t>(n), f) == n;
    if (line)
        ok = ok && std::fputc('\n', f) != EOF;
    m.Push(ok ? 0 : fail);
}

void FilePosition(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::FILE* f = PopFile(m);
    off_t pos = f ? ::ftello(f) : -1;
    PushD(m, pos < 0 ? 0 : static_cast<FICL_UNS>(pos));
    m.Push(pos < 0 ? -65 : 0);
}

void Reposition(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    std::FILE* f = PopFile(m);
    __int128 pos = m.PopD();
    // The range is tested on the 128-bit value before narrowing, otherwise 2^64 would wrap to 0
    // and seek to the start.
    bool ok =
        f && pos >= 0 && pos <= INT64_MAX && ::fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
    m.Push(ok ? 0 : -73);
}

void FileSize(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::FILE* f = PopFile(m);
    struct stat st
    {
    };
    // Flushing first makes the size include bytes still held in the stream's buffer.
    bool ok = f && std::fflush(f) == 0 && ::fstat(::fileno(f), &st) == 0;
    PushD(m, ok ? static_cast<FICL_UNS>(st.st_size) : 0);
    m.Push(ok ? 0 : -66);
}

void ResizeFile(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    std::FILE* f = PopFile(m);
    __int128 size = m.PopD();
    // Pending writes go out before the cut; flushed afterwards, they could make the file grow
    // again.
    bool ok = f && size >= 0 && size <= INT64_MAX && std::fflush(f) == 0 &&
              ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
    m.Push(ok ? 0 : -74);
}

void FileStatus(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string name = PopName(m);
    struct stat st
    {
    };
    bool ok = ::stat(name.c_str(), &st) == 0;
    m.Room(2);
    m.Push(ok ? static_cast<FICL_INT>(st.st_mode) : 0);
    m.Push(ok ? 0 : -67);
}

// Compares names as exact strings, so two spellings of one path do not match each other.
void Required(Machine& m, const std::string& name)
{
    auto& done = m.sys.required;
    if (std::find(done.begin(), done.end(), name) == done.end())
        m.IncludeFile(name, true);
}

// Expects the enclosing handler's parameter to be called vm.
#define VM_ Machine& m = M(vm)

const Primitive kFile[] = {
    {"r/o", [](FICL_VM* vm) { M(vm).Push(kReadOnly); }, 0},
    {"w/o", [](FICL_VM* vm) { M(vm).Push(kWriteOnly); }, 0},
    {"r/w", [](FICL_VM* vm) { M(vm).Push(kReadWrite); }, 0},
    {"bin",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).i |= kBinary;
     },
     0},
    {"open-file", [](FICL_VM* vm) { Open(M(vm), false); }, 0},
    {"create-file", [](FICL_VM* vm) { Open(M(vm), true); }, 0},
    {"close-file",
     [](FICL_VM* vm) {
         VM_;
         m.Push(m.sys.CloseFile(m.Pop()));
     },
     0},
    {"read-file", ReadFile, 0},
    {"read-line", ReadLine, 0},
    {"write-file", [](FICL_VM* vm) { Write(M(vm), false); }, 0},
    {"write-line", [](FICL_VM* vm) { Write(M(vm), true); }, 0},
    {"file-position", FilePosition, 0},
    {"reposition-file", Reposition, 0},
    {"file-size", FileSize, 0},
    {"resize-file", ResizeFile, 0},
    {"flush-file",
     [](FICL_VM* vm) {
         VM_;
         std::FILE* f = PopFile(m);
         m.Push(f && std::fflush(f) == 0 ? 0 : -68);
     },
     0},
    {"delete-file",
     [](FICL_VM* vm) {
         VM_;
         std::string name = PopName(m);
         m.Push(::unlink(name.c_str()) == 0 ? 0 : -64);
     },
     0},
    {"rename-file",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         // The new name is on top of the stack, so it is popped before the old one.
         std::string to = PopName(m);
         std::string from = PopName(m);
         m.Push(std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -72);
     },
     0},
    {"file-status", FileStatus, 0},
    {"include-file",
     [](FICL_VM* vm) {
         VM_;
         FICL_INT id = m.Pop();
         // Unlike the words that push a code, a bad id here throws, before a Source is built on
         // it.
         if (!m.sys.FileOf(id))
             Throw(-37);
         Source src(m, id, Cat("file ", std::to_string(id)), true);
         m.InterpretFile(src);
     },
     0},
    {"included",
     [](FICL_VM* vm) {
         VM_;
         m.IncludeFile(PopName(m), true);
     },
     0},
    {"include",
     [](FICL_VM* vm) {
         VM_;
         m.IncludeFile(std::string(m.ParseNeeded()), true);
     },
     0},
    {"required",
     [](FICL_VM* vm) {
         VM_;
         Required(m, PopName(m));
     },
     0},
    {"require",
     [](FICL_VM* vm) {
         VM_;
         Required(m, std::string(m.ParseNeeded()));
     },
     0},
};

#undef VM_

} // namespace

bool AddFileWords(System& sys)
{
    return BuildAll(sys, kFile);
}

} // namespace Forth
