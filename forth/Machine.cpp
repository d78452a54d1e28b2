/*
 * Interprets Forth text: a System holds the dictionary, the table of native codes, the open files
 * and the machines, and each Machine adds its own stacks, state and chain of input sources. The
 * host's text enters through Machine::Interpret, which wraps it in a Source, takes it apart token
 * by token, and runs or compiles the word found, or else treats the token as a number. Failures
 * travel as thrown Error or Halt objects, and the outermost Interpret turns them into a return
 * code after resetting what they left behind. The built-in words must be made before System::Seal,
 * because sealing sets the fence that separates them from the program's own words and builds the
 * name index that lookups use.
 */
#include "forth/Machine.h"
#include "forth/Text.h"

#include "forth/Numbers.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Forth {

namespace {

// Gives null for a code without a text of its own; Throw then builds a generic message from the
// number.
const char* StandardMessage(FICL_INT code)
{
    switch (code) {
    case -3:
        return "Error: stack overflow";
    case -4:
        return "Error: stack underflow";
    case -5:
        return "Error: return stack overflow";
    case -6:
        return "Error: return stack underflow";
    case -7:
        return "Error: do-loops nested too deeply";
    case -8:
        return "Error: dictionary full";
    case -9:
        return "Error: invalid memory address";
    case -10:
        return "Error: division by zero";
    case -11:
        return "Error: result out of range";
    case -12:
        return "Error: argument type mismatch";
    case -13:
        return "Error: undefined word";
    case -14:
        return "Error: interpreting a compile-only word";
    case -15:
        return "Error: invalid forget";
    case -16:
        return "Error: missing name";
    case -17:
        return "Error: pictured numeric output string overflow";
    case -18:
        return "Error: parsed string overflow";
    case -19:
        return "Error: definition name too long";
    case -20:
        return "Error: write to a read-only location";
    case -21:
        return "Error: unsupported operation";
    case -22:
        return "Error: control structure mismatch";
    case -23:
        return "Error: address alignment exception";
    case -24:
        return "Error: invalid numeric argument";
    case -25:
        return "Error: return stack imbalance";
    case -26:
        return "Error: loop parameters unavailable";
    case -29:
        return "Error: compiler nesting";
    case -31:
        return "Error: >body used on a word without a body";
    case -32:
        return "Error: invalid name argument";
    case -37:
        return "Error: file I/O exception";
    case -38:
        return "Error: non-existent file";
    case -39:
        return "Error: unexpected end of file";
    case -42:
        return "Error: floating-point divide by zero";
    case -43:
        return "Error: floating-point result out of range";
    case -44:
        return "Error: float stack overflow";
    case -45:
        return "Error: float stack underflow";
    case -46:
        return "Error: floating-point invalid argument";
    case -57:
        return "Error: no character input";
    case -58:
        return "Error: unmatched [if], [else] or [then]";
    case -62:
        return "Error: close-file failed";
    case -63:
        return "Error: create-file failed";
    case -64:
        return "Error: delete-file failed";
    case -65:
        return "Error: file-position failed";
    case -66:
        return "Error: file-size failed";
    case -67:
        return "Error: file-status failed";
    case -68:
        return "Error: flush-file failed";
    case -69:
        return "Error: open-file failed";
    case -70:
        return "Error: read-file failed";
    case -71:
        return "Error: read-line failed";
    case -72:
        return "Error: rename-file failed";
    case -73:
        return "Error: reposition-file failed";
    case -74:
        return "Error: resize-file failed";
    case -75:
        return "Error: write-file failed";
    case -76:
        return "Error: write-line failed";
    default:
        return nullptr;
    }
}

// Compares by subtraction, so a huge `len` cannot wrap round and pass. With begin 1000 and size
// 16, address 1010 leaves 6 bytes: a length of 6 is accepted and 7 is not. An empty range right at
// the end is accepted too.
bool InRange(std::uintptr_t a, FICL_UNS len, const void* begin, std::size_t size)
{
    auto s = reinterpret_cast<std::uintptr_t>(begin);
    return a >= s && a - s <= size && len <= size - (a - s);
}

void DefaultTextOut(FICL_VM*, char* text, int newline)
{
    std::fputs(text, stdout);
    if (newline)
        std::fputc('\n', stdout);
    // The flush makes text without a newline, such as the prompt, appear at once.
    std::fflush(stdout);
}

} // namespace

// An empty message adds no line at all, so Recover prints nothing for it rather than a blank line.
void Throw(FICL_INT code, std::string message)
{
    Error e{code, {}};
    if (!message.empty())
        e.lines.push_back(std::move(message));
    throw e;
}

void Throw(FICL_INT code)
{
    // These two codes stay silent; Recover maps them to VM_ABORT and VM_ABORTQ.
    if (code == -1 || code == -2)
        Throw(code, std::string());
    const char* text = StandardMessage(code);
    Throw(code, text ? std::string(text) : Cat("Error: exception ", std::to_string(code)));
}

std::string Shown(std::string_view token)
{
    if (token.size() <= kShownToken)
        return std::string(token);
    return Cat(token.substr(0, kShownToken), "...");
}

// Opening a folder for reading succeeds on POSIX systems, so IncludeFile has to ask the descriptor
// itself. A failing fstat counts as "not a folder".
bool IsFolder(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Dictionary

Dictionary::Dictionary(std::size_t nCells) : cells(new CELL[nCells + 2]())
{
    // The array is two cells longer than `end` admits, so the memory just past `end` still belongs
    // to it.
    base = reinterpret_cast<char*>(cells.get());
    end = base + nCells * sizeof(CELL);
    here = base;
}

// Rounds up relative to `base` and stops at `end`, so `here` cannot pass it. With 8-byte cells an
// offset of 13 moves on by 3.
void Dictionary::Align()
{
    auto offset = static_cast<std::size_t>(here - base) % sizeof(CELL);
    if (offset != 0)
        here += std::min(sizeof(CELL) - offset, static_cast<std::size_t>(end - here));
}

// Lays out the name, then the header, then leaves `here` at the start of the body. It returns null
// when name and header do not fit, and then only the alignment has moved `here`.
FICL_WORD* Dictionary::Make(std::string_view name, FICL_UNS code, std::uint32_t flags, bool link)
{
    Align();
    // Rounds up so that at least one zero byte follows the name. With 8-byte cells a name of 7
    // characters takes 8 bytes and one of 8 takes 16.
    std::size_t nameBytes = (name.size() + sizeof(CELL)) / sizeof(CELL) * sizeof(CELL);
    std::size_t need = nameBytes + sizeof(FICL_WORD);
    if (static_cast<std::size_t>(end - here) < need)
        return nullptr;
    char* nameAt = here;
    std::memset(nameAt, 0, nameBytes);
    CopyBytes(nameAt, name.data(), name.size());
    auto* w = reinterpret_cast<FICL_WORD*>(nameAt + nameBytes);
    // Set even when the word is not put on the list, so an unlinked word still points at the word
    // that was newest when it was made.
    w->link = head;
    w->name = nameAt;
    w->nName = static_cast<std::uint32_t>(name.size());
    w->flags = kHeaderTag | (flags & kFlagMask);
    w->code = code;
    w->aux.i = 0;
    here = reinterpret_cast<char*>(Body(w));
    if (link)
        head = w;
    return w;
}

// Alignment and bounds must be settled before the header is read, since `p` may be any value a
// program produced. The tag in the upper flag bits then has to match, and the name with its
// closing zero has to lie inside the dictionary.
bool Dictionary::Sound(const void* p) const
{
    if (reinterpret_cast<std::uintptr_t>(p) % sizeof(CELL) != 0 || !Contains(p, sizeof(FICL_WORD)))
        return false;
    auto* w = static_cast<const FICL_WORD*>(p);
    return (w->flags & ~kFlagMask) == kHeaderTag && Contains(w->name, FICL_UNS{w->nName} + 1);
}

// Picks the next word of a walk. Each step has to go to a lower address, so a damaged link cannot
// make the walk circle. A null `from` marks the start of a walk, where there is no order to check
// yet.
FICL_WORD* Dictionary::Trusted(FICL_WORD* next, const FICL_WORD* from) const
{
    if (next && Sound(next) && (!from || next < from)) // links always point to older words
        return next;
    // The end of the list or a damaged link: only the program's own words can be damaged, and
    // the sealed words follow them.
    return from && from <= sealed ? nullptr : sealed;
}

namespace {

// Folds ASCII capitals first, so "DUP" and "dup" get the same hash. The cast to unsigned char
// keeps bytes above 127 from being sign-extended into the upper bits of the hash.
std::uint64_t NameHash(std::string_view name)
{
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    }
    return hash;
}

// std::less orders any two pointers, while a plain `<` gives no such promise for pointers into
// different objects.
bool Older(const void* a, const void* b)
{
    return std::less<const void*>()(a, b);
}

} // namespace

// Walks from the newest word to older ones, so a redefinition hides earlier words of the same
// name. On reaching a sealed word it hands over to the hash index. The search comparator is
// reversed because the sealed list runs from high addresses to low.
FICL_WORD* Dictionary::Find(std::string_view name) const
{
    for (FICL_WORD* w = First(); w; w = Next(w)) {
        // Once the walk reaches a word of the sealed list, the rest of it is that list.
        if (!Older(sealed, w) &&
            std::binary_search(m_sealedList.begin(), m_sealedList.end(), w,
                               [](const void* a, const void* b) { return Older(b, a); }))
            return FindSealed(name, w);
        if (SameName(NameOf(w), name))
            return w;
    }
    return nullptr;
}

// `from` is where the walk entered the sealed list; newer words are passed over, as the walk
// itself would not have met them. Of several words with one name the newest is found first,
// because IndexSealed inserts them in that order and probing moves forward from the same slot.
FICL_WORD* Dictionary::FindSealed(std::string_view name, const FICL_WORD* from) const
{
    // An empty table has no slot to stop at, so it must be ruled out before the mask is formed.
    if (m_sealedNames.empty())
        return nullptr;
    const std::uint64_t hash = NameHash(name);
    const std::size_t mask = m_sealedNames.size() - 1;
    for (std::size_t i = hash & mask; m_sealedNames[i].word; i = (i + 1) & mask) {
        const Named& n = m_sealedNames[i];
        if (n.hash == hash && !Older(from, n.word) && SameName(NameOf(n.word), name))
            return n.word;
    }
    return nullptr;
}

// Rebuilds both the ordered list and the hash table from scratch, so it can run again after more
// words are sealed. The table size is a power of two, which lets a mask replace the modulo: 5
// words give bit_ceil(10), that is 16 slots.
void Dictionary::IndexSealed()
{
    m_sealedList.clear();
    for (FICL_WORD* w = Trusted(sealed, nullptr); w; w = Next(w))
        m_sealedList.push_back(w);
    // At most half full, so that a probe ends soon at an empty slot.
    m_sealedNames.assign(m_sealedList.empty() ? 0 : std::bit_ceil(2 * m_sealedList.size()),
                         Named{});
    // With no words this wraps to all ones, but the loop below then makes no turns.
    const std::size_t mask = m_sealedNames.size() - 1;
    for (FICL_WORD* w : m_sealedList) {
        const std::uint64_t hash = NameHash(NameOf(w));
        std::size_t i = hash & mask;
        while (m_sealedNames[i].word)
            i = (i + 1) & mask;
        m_sealedNames[i] = {hash, w};
    }
}

// ---- System

System::System(std::size_t dictCells, std::size_t envCells)
    : dict(dictCells), env(envCells), started(std::chrono::steady_clock::now()),
      codes(kFixedCodes, kFixedCodes + kOpFixed)
{
    // Registers the fixed codes under their own positions, so CodeIndex returns the same number
    // for them as MakeFixed expects.
    for (FICL_UNS i = 0; i < kOpFixed; ++i)
        codeIndex.emplace(kFixedCodes[i], i);
    // A dictionary too small for a header never gets a system (the words do not fit).
    auto size = static_cast<std::uintptr_t>(dict.end - dict.base);
    // The largest byte offset at which a whole header still fits in the dictionary.
    xtSpan = size > sizeof(FICL_WORD) ? size - sizeof(FICL_WORD) : 0;
}

// The machines go first because they refer to this system. Files already closed through CloseFile
// have left the map, so none is closed twice.
System::~System()
{
    for (Machine* vm : vms)
        delete vm;
    for (auto& [id, f] : files)
        std::fclose(f);
}

// Everything below `here` becomes the system's own. ficlAddHostWords calls this a second time,
// which moves the fence up past whatever has been defined by then, program words included.
void System::Seal()
{
    fence = dict.here;
    dict.sealed = dict.head;
    dict.IndexSealed();
}

// Words store an index into `codes` instead of a function pointer, so a code field can be checked
// against the table size. The same function gets the same index each time; a full table yields
// kOpNone.
FICL_UNS System::CodeIndex(FICL_CODE code)
{
    auto it = codeIndex.find(code);
    if (it != codeIndex.end())
        return it->second;
    if (codes.size() == kMaxCodes)
        return kOpNone;
    codeIndex.emplace(code, codes.size());
    codes.push_back(code);
    return codes.size() - 1;
}

// Decides whether the code index in a header may be run. Codes below kOpKinds pass anywhere, and
// so do headers below the fence. For a higher code above the fence, where a program can write, the
// header must be one ficlBuild recorded, still with the same code.
bool System::RunnableSlow(const FICL_WORD* w) const
{
    if (env.Sound(w)) // made by the system only
        return w->code < codes.size();
    if (!dict.Sound(w) || w->code >= codes.size())
        return false;
    if (w->code < kOpKinds || reinterpret_cast<const char*>(w) < fence)
        return true;
    auto it = built.find(w);
    return it != built.end() && it->second == w->code;
}

// The soundness test has to come first, since Runnable reads the header.
bool System::IsXt(const void* p) const
{
    return (dict.Sound(p) || env.Sound(p)) && Runnable(static_cast<const FICL_WORD*>(p));
}

// Touching the sealed area with a single byte is enough. With base 1000 and fence 1400, 8 bytes at
// 1396 are read-only, while 8 bytes at 1400 are not.
bool System::ReadOnly(const void* p, FICL_UNS len) const
{
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto sealedEnd = reinterpret_cast<std::uintptr_t>(fence ? fence : dict.base);
    bool inSystem = a < sealedEnd && a + len > reinterpret_cast<std::uintptr_t>(dict.base);
    return inSystem || env.Contains(p, len);
}

// Throws -20 when there is no newest word or when it lies below the fence, so callers get a word
// that the program may alter.
FICL_WORD* System::ChangeableLast() const
{
    if (!last || !dict.Sound(last) || reinterpret_cast<char*>(last) < fence)
        Throw(-20);
    return last;
}

FICL_WORD* System::Make(std::string_view name, FICL_CODE code, std::uint32_t flags, bool link)
{
    return MakeFixed(name, CodeIndex(code), flags, link);
}

// `last` follows each word made here, linked or not, so it can differ from the dictionary's
// `head`.
FICL_WORD* System::MakeFixed(std::string_view name, FICL_UNS op, std::uint32_t flags, bool link)
{
    if (op >= codes.size())
        return nullptr;
    FICL_WORD* w = dict.Make(name, op, flags, link);
    if (w)
        last = w;
    return w;
}

// Ids count upwards and are not handed out again here, so an id kept after CloseFile does not come
// to mean another file.
FICL_INT System::OpenFile(std::FILE* f)
{
    FICL_INT id = nextFile++;
    files[id] = f;
    return id;
}

std::FILE* System::FileOf(FICL_INT id) const
{
    auto it = files.find(id);
    return it == files.end() ? nullptr : it->second;
}

// Reports failure by value, which lets the Source destructor call it without throwing. The entry
// goes even when fclose fails, because the stream cannot be used after that call.
int System::CloseFile(FICL_INT id)
{
    auto it = files.find(id);
    if (it == files.end())
        return -62;
    int rc = std::fclose(it->second);
    files.erase(it);
    return rc == 0 ? 0 : -62;
}

// An entry without a function refers to a fixed code by its `op`. Building stops at the first word
// that cannot be made, and the words before it stay.
bool BuildAll(System& sys, const Primitive* begin, const Primitive* end)
{
    for (const Primitive* p = begin; p != end; ++p)
        if (!(p->code ? sys.Make(p->name, p->code, p->flags, true)
                      : sys.MakeFixed(p->name, p->op, p->flags, true)))
            return false;
    return true;
}

// ---- Sources

Source::Source(Machine& m, std::string_view t, FICL_INT id, bool copy)
    : vm(m), prev(m.source), savedToIn(m.toIn), savedId(m.sourceID)
{
    // With a copy the caller's text may change or vanish while it is interpreted; without one it
    // must outlive this source.
    if (copy) {
        own.assign(t);
        text = own.data();
    } else {
        text = t.data();
    }
    len = t.size();
    m.source = this;
    m.toIn.u = 0;
    m.sourceID.i = id;
}

// Starts with an empty text, so Refill has to succeed before there is anything to parse.
Source::Source(Machine& m, FICL_INT fileId, std::string name, bool close)
    : vm(m), prev(m.source), savedToIn(m.toIn), savedId(m.sourceID), text(""), len(0), file(fileId),
      closeAtEnd(close), fileName(std::move(name))
{
    m.source = this;
    m.toIn.u = 0;
    m.sourceID.i = fileId;
}

// Puts back the input position saved by the constructor, so sources must be destroyed in the
// reverse order of their making. As a destructor it also runs while an error unwinds, which leaves
// the machine on the outer source.
Source::~Source()
{
    vm.source = prev;
    vm.toIn = savedToIn;
    vm.sourceID = savedId;
    if (closeAtEnd)
        vm.sys.CloseFile(file);
}

// Reads one line and makes it the current text. It returns false for a source without an open file
// and at the end of the file; an empty line is still a line, and so is a last line without a
// newline.
bool Source::Refill()
{
    std::FILE* f = file ? vm.sys.FileOf(file) : nullptr;
    if (!f)
        return false;
    own.clear();
    // Noted before any character is read, so that it marks the start of the line and suits Reread
    // as a position.
    lineStart = std::ftell(f);
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // The line is counted before throwing so that the message from InterpretFile names it. The
        // text is emptied because `own` has been refilled, and perhaps moved, since `text` was
        // set.
        if (own.size() == kMaxLine) {
            ++line;
            text = "";
            len = 0;
            Throw(-18, Cat("Error: line longer than ", std::to_string(kMaxLine), " characters"));
        }
        own += static_cast<char>(c);
    }
    if (!any)
        return false;
    if (!own.empty() && own.back() == '\r')
        own.pop_back();
    // `own` may have moved to a larger buffer while it grew, so the pointer must be taken afresh.
    text = own.data();
    len = own.size();
    vm.toIn.u = 0;
    ++line;
    return true;
}

// Goes back to an earlier line. Refill adds one to `line`, so the caller's number has to be stored
// after it. If Refill fails it may already have cleared `own`, hence the empty text.
bool Source::Reread(long position, FICL_INT number)
{
    std::FILE* f = file ? vm.sys.FileOf(file) : nullptr;
    if (!f || position < 0 || std::fseek(f, position, SEEK_SET) != 0)
        return false;
    if (!Refill()) {
        text = "";
        len = 0;
        return false;
    }
    line = number;
    return true;
}

// ---- Machine

Machine::Machine(System& s) : sys(s)
{
    pExtend = s.pExtend;
    // The stacks grow upwards and `sp` points at the next free cell, so `sp == base` means empty.
    auto init = [this](FICL_STACK& st, CELL* cells, int kind) {
        st.nCells = kStackCells;
        st.base = cells;
        st.sp = cells;
        st.pVM = this;
        st.kind = kind;
    };
    init(ds, dsCells.data(), kDataStack);
    init(rs, rsCells.data(), kReturnStack);
    init(fs, fsCells.data(), kFloatStack);
    pStack = &ds;
    rStack = &rs;
    fStack = &fs;
    sourceID.i = 0;
    state = FICL_INTERPRET;
    base = 10;
    pSys = &s;
    runningWord = nullptr;
    holdPtr = hold.data() + hold.size();
}

// The high half lies on top, the reverse of the order in which PushD stores them.
__int128 Machine::PopD()
{
    Need(2);
    FICL_UNS hi = PopU();
    FICL_UNS lo = PopU();
    return static_cast<__int128>((static_cast<unsigned __int128>(hi) << 64) | lo);
}

// Pushes the low half first. The value 5 becomes 5 with 0 on top; -1 becomes two cells with all
// bits set.
void Machine::PushD(__int128 d)
{
    Room(2);
    auto u = static_cast<unsigned __int128>(d);
    PushU(static_cast<FICL_UNS>(u));
    PushU(static_cast<FICL_UNS>(u >> 64));
}

// Accepts ranges in the dictionaries, this machine's buffers, its few exposed variables and the
// text of each active source. An empty range passes whatever the pointer is. The wrap test comes
// before the ranges are tried, so a length that runs past the top of the address space is refused.
bool Machine::Valid(const void* p, FICL_UNS len) const
{
    if (len == 0)
        return true;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a + len < a)
        return false;
    if (sys.dict.Contains(p, len) || sys.env.Contains(p, len))
        return true;
    if (InRange(a, len, hold.data(), hold.size()) || InRange(a, len, pad.data(), pad.size()) ||
        InRange(a, len, wordBuf.data(), wordBuf.size()) ||
        InRange(a, len, transient.data(), sizeof transient) ||
        InRange(a, len, &toIn, sizeof toIn) || InRange(a, len, &state, sizeof state) ||
        InRange(a, len, &base, sizeof base))
        return true;
    for (const Source* s = source; s; s = s->prev)
        if (InRange(a, len, s->text, s->len))
            return true;
    return false;
}

char* Machine::PopBuffer(FICL_UNS len)
{
    char* p = static_cast<char*>(PopPtr());
    Check(p, len);
    return p;
}

char* Machine::PopWritableBuffer(FICL_UNS len)
{
    char* p = static_cast<char*>(PopPtr());
    CheckWrite(p, len);
    return p;
}

void Machine::Out(std::string_view text, bool newline)
{
    // The output function takes a changeable, zero-terminated string, which a view cannot offer,
    // so it gets a copy.
    std::string s(text);
    OUTFUNC f = sys.textOut ? sys.textOut : DefaultTextOut;
    f(this, s.data(), newline ? 1 : 0);
}

std::string_view Machine::Remaining() const
{
    if (!source)
        return {};
    // Valid lets programs reach `toIn`, so it may hold any value. With a text of 10 characters and
    // `toIn` at 25 the rest is simply empty.
    FICL_UNS in = std::min(toIn.u, source->len);
    return {source->text + in, static_cast<std::size_t>(source->len - in)};
}

// Takes text up to the delimiter and moves `toIn` past it: for "abc def" at 0 it returns "abc" and
// leaves 4. A blank as delimiter stands for every character up to ' ', compared as unsigned so
// that bytes above 127 do not count as blanks. The view points into the source's text and is good
// only while that text stays.
std::string_view Machine::Parse(char delim)
{
    if (!source)
        return {};
    std::string_view rest = Remaining();
    std::size_t n = 0;
    auto isDelim = [delim](char c) {
        return delim == ' ' ? static_cast<unsigned char>(c) <= ' ' : c == delim;
    };
    while (n < rest.size() && !isDelim(rest[n]))
        ++n;
    toIn.u = static_cast<FICL_UNS>(rest.data() - source->text) + n + (n < rest.size() ? 1 : 0);
    return rest.substr(0, n);
}

// Skips leading delimiters, which Parse does not: on "  dup 1" it steps over two blanks, returns
// "dup" and leaves `toIn` at 6. An empty result therefore means that nothing was left.
std::string_view Machine::ParseWord(char delim)
{
    std::string_view rest = Remaining();
    std::size_t n = 0;
    auto isDelim = [delim](char c) {
        return delim == ' ' ? static_cast<unsigned char>(c) <= ' ' : c == delim;
    };
    while (n < rest.size() && isDelim(rest[n]))
        ++n;
    if (source)
        toIn.u = static_cast<FICL_UNS>(rest.data() - source->text) + n;
    return source ? Parse(delim) : std::string_view();
}

std::string_view Machine::ParseName()
{
    return ParseWord(' ');
}

std::string_view Machine::ParseNeeded()
{
    std::string_view name = ParseName();
    if (name.empty())
        Throw(-16);
    return name;
}

// Refill drops the newline, so for a file this is the whole rest of the line; in a text of several
// lines it stops at the next line break.
std::string_view Machine::RestOfLine()
{
    return source ? Parse('\n') : std::string_view();
}

// Copies the text into the next of a ring of buffers, so a result lasts only until its buffer
// comes round again. It throws -18 when the text is too long or when every buffer is being read
// from.
char* Machine::Transient(std::string_view text)
{
    if (text.size() > kTransientSize)
        Throw(-18);
    // A buffer that an input source still reads from (evaluate of an s" string) is skipped.
    auto inUse = [this](const char* buf) {
        for (const Source* s = source; s; s = s->prev)
            if (s->text >= buf && s->text < buf + kTransientSize)
                return true;
        return false;
    };
    for (std::size_t k = 0; k < transient.size(); ++k) {
        char* buf = transient[static_cast<std::size_t>(nextTransient)].data();
        nextTransient = (nextTransient + 1) % static_cast<int>(transient.size());
        if (!inUse(buf)) {
            CopyBytes(buf, text.data(), text.size());
            return buf;
        }
    }
    Throw(-18);
}

// Moves `here` forwards or, for a negative count, back. Neither case changes anything when it
// throws.
void Machine::Allot(FICL_INT bytes)
{
    Dictionary& d = sys.dict;
    if (bytes >= 0) {
        if (static_cast<FICL_UNS>(bytes) > d.Unused())
            Throw(-8);
        d.here += bytes;
        return;
    }
    // Give back no more than the newest word's body, and nothing of the system's words.
    char* floor = sys.last ? reinterpret_cast<char*>(Body(sys.last)) : d.base;
    // When no newest word is known, the floor starts at `base` and this lifts it to the fence. The
    // upper limit keeps `here - floor` from going negative in the test below.
    floor = std::clamp(floor, sys.fence ? sys.fence : d.base, d.here);
    // Negating as unsigned also works for the smallest FICL_INT, whose positive value does not fit
    // the signed type.
    FICL_UNS back = 0 - static_cast<FICL_UNS>(bytes);
    if (back > static_cast<FICL_UNS>(d.here - floor))
        Throw(-9);
    d.here -= back;
}

void Machine::Comma(CELL c)
{
    Dictionary& d = sys.dict;
    d.Align();
    if (d.Unused() < sizeof(CELL))
        Throw(-8);
    std::memcpy(d.here, &c, sizeof c);
    d.here += sizeof c;
}

void Machine::CompileLit(FICL_INT v)
{
    CompileXt(sys.rt.lit);
    Comma(CELL{.i = v});
}

// Stores the text in the definition in one of two forms: for cLit a count byte and the characters,
// otherwise a whole cell with the length and then the characters.
void Machine::CompileString(FICL_WORD* runtime, std::string_view text)
{
    CompileXt(runtime);
    Dictionary& d = sys.dict;
    std::size_t prefix = 1;
    if (runtime == sys.rt.cLit) {
        // The count has to fit in one byte.
        if (text.size() > 255)
            Throw(-18);
    } else {
        Comma(CELL{.u = text.size()});
        prefix = 0;
    }
    // Fills up to a whole cell, so the next compiled cell follows without a gap. With 8-byte
    // cells, 8 characters take 16 bytes behind a count byte but 8 bytes behind a length cell.
    std::size_t bytes = (prefix + text.size() + sizeof(CELL) - 1) / sizeof(CELL) * sizeof(CELL);
    if (d.Unused() < bytes)
        Throw(-8);
    std::memset(d.here, 0, bytes);
    if (prefix)
        d.here[0] = static_cast<char>(text.size());
    CopyBytes(d.here + prefix, text.data(), text.size());
    d.here += bytes;
}

FICL_WORD* Machine::Create(std::string_view name, FICL_CODE code)
{
    if (name.empty())
        Throw(-16);
    if (name.size() > 255)
        Throw(-19);
    FICL_WORD* w = sys.Make(name, code, 0, true);
    if (!w)
        Throw(-8);
    return w;
}

FICL_WORD* Machine::FindNeeded(std::string_view name) const
{
    FICL_WORD* w = sys.dict.Find(name);
    if (!w)
        Throw(-13, Cat(Shown(name), " not found"));
    return w;
}

void Machine::CheckXt(const void* xt) const
{
    if (!sys.IsXt(xt))
        Throw(-9, "Error: invalid execution token");
}

// Rewinds the dictionary to where the open definition began; with none open it does nothing, so
// the error paths can call it regardless.
void Machine::DiscardDefinition()
{
    if (defining) {
        sys.dict.here = defStart;
        sys.last = lastBefore;
        defining = nullptr;
    }
}

// Looks in the dictionary before trying a number, so a word named like a number hides that number.
// `state` and `base` are read anew for each token, because the word just run may have changed
// them.
void Machine::InterpretSource()
{
    for (;;) {
        std::string_view token = ParseName();
        if (token.empty())
            return;
        if (FICL_WORD* w = sys.dict.Find(token)) {
            // Immediate words fall through to Run even while compiling, which lets them act on the
            // definition being built.
            if (state != FICL_INTERPRET && !(w->flags & kImmediate)) {
                CompileXt(w);
            } else {
                if (state == FICL_INTERPRET && (w->flags & kCompileOnly))
                    Throw(-14, Cat("Error: ", token, " is compile-only"));
                Run(w);
            }
            continue;
        }
        NumberText n;
        if (ParseNumber(token, base, n)) {
            switch (n.kind) {
            case NumberText::kSingle:
                if (state != FICL_INTERPRET)
                    CompileLit(static_cast<FICL_INT>(n.value));
                else
                    Push(static_cast<FICL_INT>(n.value));
                break;
            case NumberText::kDouble:
                if (state != FICL_INTERPRET) {
                    auto u = static_cast<unsigned __int128>(n.value);
                    // Low half first, the order in which PushD places the two cells.
                    CompileLit(static_cast<FICL_INT>(static_cast<FICL_UNS>(u)));
                    CompileLit(static_cast<FICL_INT>(static_cast<FICL_UNS>(u >> 64)));
                } else {
                    PushD(n.value);
                }
                break;
            case NumberText::kFloat:
                if (state != FICL_INTERPRET) {
                    CompileXt(sys.rt.fLit);
                    Comma(CELL{.f = n.f});
                } else {
                    FPush(n.f);
                }
                break;
            }
            continue;
        }
        Throw(-13, Cat(Shown(token), " not found"));
    }
}

// Feeds the file to InterpretSource line by line; `state` carries over, so a definition may span
// lines. Each file on the way out adds its own line to the error, the innermost first. A Halt is
// not caught here and passes through.
void Machine::InterpretFile(Source& src)
{
    for (;;) {
        try {
            if (!src.Refill())
                return;
            InterpretSource();
        } catch (Error& e) {
            e.lines.push_back(
                Cat("Error loading file <", src.fileName, "> line ", std::to_string(src.line)));
            throw;
        }
    }
}

void Machine::IncludeFile(const std::string& name, bool record)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && IsFolder(fd)) {
        ::close(fd);
        Throw(-38, Cat("Error: <", name, "> is a folder"));
    }
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        Throw(-38, Cat("Error: cannot open file <", name, ">"));
    }
    // Recorded before the text runs, so the name stays on the list even if loading then fails.
    if (record && std::find(sys.required.begin(), sys.required.end(), name) == sys.required.end())
        sys.required.push_back(name);
    // From here on `src` closes the file, whether InterpretFile returns or throws.
    Source src(*this, sys.OpenFile(f), name, true);
    InterpretFile(src);
}

void Machine::ResetStacks()
{
    ds.sp = ds.base;
    rs.sp = rs.base;
    fs.sp = fs.base;
    ip = nullptr;
    holdPtr = hold.data() + hold.size();
}

// Brings the machine back to an idle state before printing the collected lines. Codes other than
// -1 and -2 all come back as VM_ERREXIT, so the host learns the details only from the text.
int Machine::Recover(const Error& e)
{
    ResetStacks();
    DiscardDefinition();
    state = FICL_INTERPRET;
    for (const std::string& line : e.lines)
        Out(line, true);
    if (e.code == -1)
        return VM_ABORT;
    if (e.code == -2)
        return VM_ABORTQ;
    return VM_ERREXIT;
}

// The outermost call catches everything listed below and returns a code. A nested call lets
// exceptions pass, so one error ends the whole chain of calls. By the time a handler runs, the
// Source objects are gone and the machine's input position is restored.
int Machine::Interpret(std::string_view text, FICL_INT id, bool prompt)
{
    if (running > 0) { // called from a word: errors unwind to the outermost call
        Source src(*this, text, id, true);
        InterpretSource();
        if (prompt && state == FICL_INTERPRET) {
            Out("", true);
            Out("ok> ", false);
        }
        return VM_OUTOFTEXT;
    }
    int rc = VM_OUTOFTEXT;
    ++running;
    try {
        Source src(*this, text, id, true);
        InterpretSource();
    } catch (const Error& e) {
        rc = Recover(e);
    } catch (const Halt& h) {
        rc = h.code;
        // Quitting clears the return stack and drops an open definition but keeps the data stack.
        // Other Halt codes leave the machine as it is.
        if (rc == VM_QUIT) {
            rs.sp = rs.base;
            ip = nullptr;
            DiscardDefinition();
            state = FICL_INTERPRET;
        }
    } catch (const std::bad_alloc&) {
        rc = Recover(Error{VM_ERREXIT, {"Error: out of memory"}});
    } catch (const std::exception& e) {
        rc = Recover(Error{VM_ERREXIT, {std::string("Error: ") + e.what()}});
    }
    nesting = 0;
    --running;
    // No prompt while a definition is still open for compiling, since more text is expected.
    if (rc == VM_OUTOFTEXT && prompt && state == FICL_INTERPRET) {
        Out("", true);
        Out("ok> ", false);
    }
    return rc;
}

// ---- Codes of the defining words

void DoColon(FICL_VM* vm)
{
    Machine& m = M(vm);
    // The caller's `ip` must be saved before the next line overwrites it.
    m.RPush(CELL{.p = m.ip});
    m.ip = Body(m.runningWord);
}

void DoCreate(FICL_VM* vm)
{
    M(vm).PushPtr(Body(vm->runningWord));
}

void DoConstant(FICL_VM* vm)
{
    M(vm).Push(Body(vm->runningWord)->i);
}

void DoTwoConstant(FICL_VM* vm)
{
    Machine& m = M(vm);
    CELL* b = Body(vm->runningWord);
    // Asks for both cells before pushing either.
    m.Room(2);
    m.Push(b[0].i);
    m.Push(b[1].i);
}

void DoFConstant(FICL_VM* vm)
{
    M(vm).FPush(Body(vm->runningWord)->f);
}

void DoValue(FICL_VM* vm)
{
    M(vm).Push(Body(vm->runningWord)->i);
}

void DoFValue(FICL_VM* vm)
{
    M(vm).FPush(Body(vm->runningWord)->f);
}

void DoTwoValue(FICL_VM* vm)
{
    DoTwoConstant(vm);
}

// A synonym runs the word its aux cell names.
void DoSynonym(FICL_VM* vm)
{
    M(vm).Execute(static_cast<FICL_WORD*>(vm->runningWord->aux.p));
}

void DoDefer(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* self = vm->runningWord;
    // A null body cell means that no word has been assigned yet.
    void* xt = Body(self)->p;
    if (!xt)
        Throw(-21, Cat("Error: ", NameOf(self), " is not set"));
    m.Execute(static_cast<FICL_WORD*>(xt));
}

// Pushes the word's body address, saves `ip` as DoColon does, then continues at the place held in
// the aux cell instead of in the body.
void DoDoes(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* self = vm->runningWord;
    m.PushPtr(Body(self));
    m.RPush(CELL{.p = m.ip});
    m.Jump(self->aux);
}

// Body of a marker: dictionary top, newest linked word and newest word before it was made.
void DoMarker(FICL_VM* vm)
{
    Machine& m = M(vm);
    CELL* b = Body(vm->runningWord);
    Dictionary& d = m.sys.dict;
    auto* here = static_cast<char*>(b[0].p);
    // The body could have been overwritten, so the stored top is tested before anything changes.
    // With the fence at 400 and `here` at 900, a stored 600 is taken, while 300 or 950 throws -15.
    if (here < m.sys.fence || here > d.here)
        Throw(-15);
    d.here = here;
    d.head = static_cast<FICL_WORD*>(b[1].p); // checked by every walk of the list
    auto* last = static_cast<FICL_WORD*>(b[2].p);
    // With null here ChangeableLast throws -20, and Allot may give back space down to the fence.
    m.sys.last = d.Sound(last) ? last : nullptr;
}

} // namespace Forth

using namespace Forth;

// ---- Programming interface

FICL_SYSTEM* ficlInitSystemEx(FICL_SYSTEM_INFO* fsi)
{
    // A null `fsi` and a zero size both select the default.
    std::size_t dictCells = fsi && fsi->nDictCells ? fsi->nDictCells : FICL_DEFAULT_DICT;
    std::size_t envCells = fsi && fsi->nEnvCells ? fsi->nEnvCells : FICL_DEFAULT_ENV;
    auto sys = std::make_unique<System>(dictCells, envCells);
    if (fsi) {
        sys->textOut = fsi->textOut;
        sys->pExtend = fsi->pExtend;
    }
    // If some words do not fit, the unique_ptr frees the half-built system on return.
    if (!AddCoreWords(*sys) || !AddCoreExtWords(*sys) || !AddToolsWords(*sys) ||
        !AddFloatWords(*sys) || !AddFileWords(*sys))
        return nullptr;
    sys->Seal();
    return sys.release();
}

FICL_SYSTEM* ficlInitSystem(int nDictCells)
{
    FICL_SYSTEM_INFO info{};
    info.size = sizeof info;
    info.nDictCells = nDictCells > 0 ? static_cast<unsigned>(nDictCells) : 0;
    return ficlInitSystemEx(&info);
}

void ficlTermSystem(FICL_SYSTEM* pSys)
{
    delete static_cast<System*>(pSys);
}

void ficlAddHostWords(FICL_SYSTEM* pSys)
{
    if (!pSys)
        return;
    auto* sys = static_cast<System*>(pSys);
    AddHostWords(*sys);
    sys->Seal();
}

// The system keeps the machine in its list and deletes it in its destructor unless ficlFreeVM did
// so first. A machine is therefore not to be used after ficlTermSystem.
FICL_VM* ficlNewVM(FICL_SYSTEM* pSys)
{
    if (!pSys)
        return nullptr;
    auto* sys = static_cast<System*>(pSys);
    auto* vm = new Machine(*sys);
    sys->vms.push_back(vm);
    return vm;
}

void ficlFreeVM(FICL_VM* pVM)
{
    if (!pVM)
        return;
    Machine& m = M(pVM);
    auto& vms = m.sys.vms;
    // Off the list before the delete, or the System destructor would delete it again.
    vms.erase(std::remove(vms.begin(), vms.end(), &m), vms.end());
    delete &m;
}

FICL_DICT* vmGetDict(FICL_VM* pVM)
{
    return pVM ? &M(pVM).sys.dict : nullptr;
}

// Returns 0 on success and 1 on failure.
int ficlBuild(FICL_SYSTEM* pSys, const char* name, FICL_CODE code, char flags)
{
    if (!pSys || !name || !*name || !code)
        return 1;
    auto* sys = static_cast<System*>(pSys);
    // A header made now would land inside the open definition.
    for (const Machine* vm : sys->vms)
        if (vm->defining)
            return 1;
    // Only these two bits are taken from the host; others are dropped silently.
    std::uint32_t f = static_cast<unsigned char>(flags) & (kImmediate | kCompileOnly);
    FICL_WORD* w = sys->Make(name, code, f, true);
    if (!w)
        return 1;
    // Above the fence RunnableSlow relies on this record before it runs a host function.
    if (reinterpret_cast<char*>(w) >= sys->fence)
        sys->built[w] = w->code;
    return 0;
}

FICL_WORD* ficlLookup(FICL_SYSTEM* pSys, const char* name)
{
    return pSys && name ? static_cast<System*>(pSys)->dict.Find(name) : nullptr;
}

int ficlDefinitionOpen(FICL_VM* pVM)
{
    return pVM && M(pVM).defining ? 1 : 0;
}

int ficlExec(FICL_VM* pVM, const char* pText)
{
    if (!pVM)
        return VM_ERREXIT;
    return M(pVM).Interpret(pText ? pText : "", 0, true);
}

int ficlExecC(FICL_VM* pVM, const char* pText, FICL_INT size)
{
    if (!pVM)
        return VM_ERREXIT;
    // A null text or a negative size is treated as empty text, which still reaches Interpret and
    // can print the prompt.
    if (!pText || size < 0)
        size = 0;
    return M(pVM).Interpret(std::string_view(pText ? pText : "", static_cast<std::size_t>(size)), 0,
                            true);
}

// Differs from ficlExec in the source id, -1 instead of 0, and in printing no prompt.
int ficlEvaluate(FICL_VM* pVM, const char* pText)
{
    if (!pVM)
        return VM_ERREXIT;
    return M(pVM).Interpret(pText ? pText : "", -1, false);
}

namespace {

// Tells whether an Interpret call is active to catch a throw. Without one the stack functions must
// not throw into the host.
bool Running(const FICL_STACK* s)
{
    return s->pVM && M(s->pVM).running > 0;
}

[[noreturn]] void StackError(const FICL_STACK* s, bool overflow)
{
    switch (s->kind) {
    case kReturnStack:
        Throw(overflow ? -5 : -6);
    case kFloatStack:
        Throw(overflow ? -44 : -45);
    default:
        Throw(overflow ? -3 : -4);
    }
}

// On an empty stack it throws while the machine runs and otherwise returns false, which the typed
// functions turn into 0.
bool Pop(FICL_STACK* s, CELL& c)
{
    if (!s)
        return false;
    if (s->sp == s->base) {
        if (Running(s))
            StackError(s, false);
        return false;
    }
    c = *--s->sp;
    return true;
}

// On a full stack it throws while the machine runs; otherwise the cell is dropped.
void Push(FICL_STACK* s, CELL c)
{
    if (!s)
        return;
    if (s->sp == s->base + s->nCells) {
        if (Running(s))
            StackError(s, true);
        return;
    }
    *s->sp++ = c;
}

// Checks a word's needs before it touches the stack. With 4 cells, a depth of 3, 2 popped and 4
// pushed, the result would be 5 and overflows. Outside a run it checks nothing.
void CheckDepth(FICL_STACK* s, int pop, int push)
{
    if (!s || !Running(s))
        return;
    auto depth = static_cast<FICL_INT>(s->sp - s->base);
    if (pop > 0 && depth < pop)
        StackError(s, false);
    if (depth - pop + push > static_cast<FICL_INT>(s->nCells))
        StackError(s, true);
}

} // namespace

FICL_INT stackPopINT(FICL_STACK* pStack)
{
    CELL c{};
    return Pop(pStack, c) ? c.i : 0;
}

void stackPushINT(FICL_STACK* pStack, FICL_INT i)
{
    Push(pStack, CELL{.i = i});
}

FICL_FLOAT stackPopFloat(FICL_STACK* pStack)
{
    CELL c{};
    return Pop(pStack, c) ? c.f : 0.0;
}

void stackPushFloat(FICL_STACK* pStack, FICL_FLOAT f)
{
    Push(pStack, CELL{.f = f});
}

int stackDepth(FICL_STACK* pStack)
{
    return pStack ? static_cast<int>(pStack->sp - pStack->base) : 0;
}

void vmCheckStack(FICL_VM* pVM, int popCells, int pushCells)
{
    if (pVM)
        CheckDepth(pVM->pStack, popCells, pushCells);
}

void vmCheckFStack(FICL_VM* pVM, int popCells, int pushCells)
{
    if (pVM)
        CheckDepth(pVM->fStack, popCells, pushCells);
}

void vmTextOut(FICL_VM* pVM, const char* text, int fNewline)
{
    if (pVM)
        M(pVM).Out(text ? text : "", fNewline != 0);
}

void vmThrowErr(FICL_VM*, const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    // Longer messages are cut to 511 characters plus the closing zero.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    Throw(VM_ERREXIT, buf);
}

// Does not return. The codes of the first group end the run as a Halt, so Recover is skipped and
// nothing is printed; the rest become an Error.
void vmThrow(FICL_VM*, int except)
{
    switch (except) {
    case VM_QUIT:
    case VM_USEREXIT:
    case VM_OUTOFTEXT:
    case VM_RESTART:
    case VM_BREAK:
    case VM_INNEREXIT:
        throw Halt{except};
    case VM_ABORT:
        Throw(-1);
    case VM_ABORTQ:
        Throw(-2);
    case VM_ERREXIT:
        // The explicit empty string selects the overload that adds no standard text.
        Throw(VM_ERREXIT, std::string());
    default:
        Throw(except);
    }
}
