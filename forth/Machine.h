#pragma once

// Internals of the interpreter shared by the word sets.

#include "forth/ficl.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A dictionary entry. The NUL-terminated name sits in the cells just before the header; the
// body (parameter field) follows it.
struct FICL_WORD
{
    FICL_WORD* link; // previous word of the list
    const char* name;
    std::uint32_t nName;
    std::uint32_t flags; // word flags, with a tag in the upper half that marks real headers
    FICL_UNS code;       // index into the system's table of codes (see System::codes)
    CELL aux;            // does> code of a child of create
};

struct FICL_DICT
{
};
struct FICL_SYSTEM
{
};

namespace Forth {

constexpr std::uint32_t kImmediate = 1;
constexpr std::uint32_t kCompileOnly = 2;
constexpr std::uint32_t kFlagMask = 0xFFFF;
constexpr std::uint32_t kHeaderTag = 0x7A5E0000;

// Codes with a fixed place in the code table. First the kinds of word a program makes: only
// these may stand in a header the program can write. Then the primitives the inner interpreter
// runs in place.
enum FixedCode : FICL_UNS {
    kOpColon,
    kOpCreate,
    kOpConstant,
    kOpTwoConstant,
    kOpFConstant,
    kOpValue,
    kOpFValue,
    kOpDefer,
    kOpDoes,
    kOpMarker,
    kOpTwoValue,
    kOpSynonym,
    kOpKinds,
    kOpLit = kOpKinds,
    kOpFLit,
    kOpBranch,
    kOpZeroBranch,
    kOpDo,
    kOpQDo,
    kOpLoop,
    kOpPlusLoop,
    kOpExit,
    kOpDup,
    kOpDrop,
    kOpSwap,
    kOpOver,
    kOpPlus,
    kOpMinus,
    kOpOnePlus,
    kOpOneMinus,
    kOpLess,
    kOpI,
    kOpFetch,
    kOpStore,
    kOpCFetch,
    kOpCStore,
    kOpTwoStar,
    kOpFPlus,
    kOpFixed,
    kOpNone = ~FICL_UNS{0},
};
// Most codes a system registers (so the inner interpreter can index a table by any code).
constexpr FICL_UNS kMaxCodes = 4096;
// The codes of the fixed places, in order.
extern const FICL_CODE kFixedCodes[kOpFixed];

constexpr FICL_UNS kStackCells = FICL_DEFAULT_STACK;
constexpr int kMaxNesting = 200; // nested runs of the interpreter (evaluate, catch, execute)
constexpr std::size_t kTransientSize = 1024;
constexpr std::size_t kPadSize = 256;
constexpr std::size_t kHoldSize = 256;
constexpr std::size_t kMaxFloatPrecision = 17;
// Widest padding spaces and .r print; more is taken for a mistyped operand.
constexpr FICL_INT kMaxFieldWidth = 65536;
constexpr std::size_t kShownToken = 80; // longest token an error line shows whole
// Longest line load reads and system shows; a longer one is an error.
constexpr std::size_t kMaxLine = 65536;

enum StackKind { kDataStack, kReturnStack, kFloatStack };

// Abandons the running text; CATCH sees `code`. The lines are printed when nothing catches it.
struct Error
{
    FICL_INT code;
    std::vector<std::string> lines;
};

// quit and bye: unwind to the caller of ficlExec past every CATCH.
struct Halt
{
    int code;
};

[[noreturn]] void Throw(FICL_INT code, std::string message);
// Throws `code` with its standard message.
[[noreturn]] void Throw(FICL_INT code);

// Byte copies and fills that accept empty ranges at any address (the program may hand over a
// null address with a zero length).
inline void CopyBytes(void* to, const void* from, std::size_t n)
{
    if (n != 0)
        std::memmove(to, from, n);
}
inline void FillBytes(void* to, int c, std::size_t n)
{
    if (n != 0)
        std::memset(to, c, n);
}

inline CELL* Body(FICL_WORD* w)
{
    return reinterpret_cast<CELL*>(w + 1);
}
inline std::string_view NameOf(const FICL_WORD* w)
{
    return {w->name, w->nName};
}
inline bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct Dictionary : FICL_DICT
{
    explicit Dictionary(std::size_t nCells);

    std::unique_ptr<CELL[]> cells; // two spare cells past `end` keep body reads of a word
                                   // made right at the end inside the allocation
    char* base;
    char* end;
    char* here;
    FICL_WORD* head = nullptr;   // newest linked word
    FICL_WORD* sealed = nullptr; // newest word of the read-only part (see System::Seal)

    bool Contains(const void* p, FICL_UNS len) const
    {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        auto s = reinterpret_cast<std::uintptr_t>(base);
        auto size = static_cast<std::uintptr_t>(end - base);
        return a >= s && a - s <= size && len <= size - (a - s);
    }
    // A header that can be trusted: inside, tagged, with its name inside.
    bool Sound(const void* p) const;
    // The word list, newest first. A damaged link (the program may overwrite its own words)
    // goes on with the sealed words, which it cannot overwrite.
    FICL_WORD* First() const { return Trusted(head, nullptr); }
    FICL_WORD* Next(const FICL_WORD* w) const { return Trusted(w->link, w); }
    FICL_UNS Unused() const { return static_cast<FICL_UNS>(end - here); }
    void Align();
    // A header for `name`; null when the dictionary is full. Unlinked words are found by
    // nobody until linked.
    FICL_WORD* Make(std::string_view name, FICL_UNS code, std::uint32_t flags, bool link);
    FICL_WORD* Find(std::string_view name) const;
    // Indexes the list from `sealed` down, which nobody can change any more, for Find.
    void IndexSealed();

private:
    FICL_WORD* Trusted(FICL_WORD* next, const FICL_WORD* from) const;
    // The newest indexed word named `name` that is `from` or older.
    FICL_WORD* FindSealed(std::string_view name, const FICL_WORD* from) const;

    struct Named
    {
        std::uint64_t hash = 0; // of the name with case folded
        FICL_WORD* word = nullptr;
    };
    std::vector<FICL_WORD*> m_sealedList; // the list from `sealed` on, newest first
    // m_sealedList by name hash, open addressing with linear probing; entries were made newest
    // first, so a probe meets the words of one name newest first.
    std::vector<Named> m_sealedNames;
};

struct Machine;

// Runtime words that compiled code refers to; they have no entry in the word list.
struct RuntimeWords
{
    FICL_WORD* lit;
    FICL_WORD* twoLit;
    FICL_WORD* fLit;
    FICL_WORD* branch;
    FICL_WORD* zeroBranch;
    FICL_WORD* doDo;
    FICL_WORD* qDo;
    FICL_WORD* loop;
    FICL_WORD* plusLoop;
    FICL_WORD* semi;
    FICL_WORD* sLit;
    FICL_WORD* cLit;
    FICL_WORD* dotQuote;
    FICL_WORD* abortQuote;
    FICL_WORD* does;
    FICL_WORD* of;
    FICL_WORD* to; // stores into the body address that follows
    FICL_WORD* fTo;
    FICL_WORD* twoTo;
    FICL_WORD* compileComma;
    FICL_WORD* drop;
    FICL_WORD* fetch;
};

// Codes of the defining words (recognised by see, to, is, >body).
void DoColon(FICL_VM* vm);
void DoCreate(FICL_VM* vm);
void DoConstant(FICL_VM* vm);
void DoTwoConstant(FICL_VM* vm);
void DoFConstant(FICL_VM* vm);
void DoValue(FICL_VM* vm);
void DoFValue(FICL_VM* vm);
void DoDefer(FICL_VM* vm);
void DoDoes(FICL_VM* vm);
void DoMarker(FICL_VM* vm);
void DoTwoValue(FICL_VM* vm);
void DoSynonym(FICL_VM* vm);

struct System : FICL_SYSTEM
{
    System(std::size_t dictCells, std::size_t envCells);
    ~System();

    void* pExtend = nullptr;
    OUTFUNC textOut = nullptr;
    Dictionary dict;
    Dictionary env;
    FICL_WORD* last = nullptr; // newest word made, linked or not
    char* fence = nullptr;     // below: the system's words, read-only to programs
    std::uintptr_t xtSpan = 0; // highest offset of a header in the dictionary
    RuntimeWords rt{};
    std::vector<Machine*> vms;
    std::map<FICL_INT, std::FILE*> files;
    FICL_INT nextFile = 1;
    std::vector<std::string> required; // files INCLUDED and REQUIRED have included
    std::chrono::steady_clock::time_point started;
    // Every primitive a header may name, by index; the fixed codes come first.
    std::vector<FICL_CODE> codes;
    std::map<FICL_CODE, FICL_UNS> codeIndex;
    // Primitives built through the programming interface after the system was sealed: their
    // headers sit in memory the program can write, so the code they may run is kept here.
    std::map<const FICL_WORD*, FICL_UNS> built;

    void Seal();                        // makes everything made so far read-only to programs
    FICL_UNS CodeIndex(FICL_CODE code); // registers a new code; kOpNone when the table is full
    // A header that may run: sound, and naming a code its place allows. Kept cheap for the
    // inner interpreter; unusual cases go to the slow path.
    bool Runnable(const FICL_WORD* w) const
    {
        auto offset =
            reinterpret_cast<std::uintptr_t>(w) - reinterpret_cast<std::uintptr_t>(dict.base);
        if (offset % sizeof(CELL) == 0 && offset <= xtSpan &&
            (w->flags & ~kFlagMask) == kHeaderTag &&
            (w->code < kOpKinds ||
             (w->code < codes.size() && reinterpret_cast<const char*>(w) < fence)))
            return true;
        return RunnableSlow(w);
    }
    bool RunnableSlow(const FICL_WORD* w) const;
    bool IsXt(const void* p) const;
    bool ReadOnly(const void* p, FICL_UNS len) const;
    // The newest word, for immediate and does>; a system word cannot be changed.
    FICL_WORD* ChangeableLast() const;
    bool IsCode(const void* p) const // a cell address inside the dictionary
    {
        return reinterpret_cast<std::uintptr_t>(p) % sizeof(CELL) == 0 &&
               dict.Contains(p, sizeof(CELL));
    }
    FICL_WORD* Make(std::string_view name, FICL_CODE code, std::uint32_t flags, bool link);
    FICL_WORD* MakeFixed(std::string_view name, FICL_UNS op, std::uint32_t flags, bool link);
    FICL_INT OpenFile(std::FILE* f);
    std::FILE* FileOf(FICL_INT id) const;
    int CloseFile(FICL_INT id);
};

// A primitive of a word set table.
struct Primitive
{
    const char* name;
    FICL_CODE code; // null: the fixed code `op`
    std::uint32_t flags;
    FICL_UNS op = kOpNone;
};
bool BuildAll(System& sys, const Primitive* begin, const Primitive* end);
template <std::size_t N> bool BuildAll(System& sys, const Primitive (&table)[N])
{
    return BuildAll(sys, table, table + N);
}

// One input source: console text, an evaluated string or a file read line by line. Sources
// nest on the C++ stack; the destructor restores the enclosing one.
struct Source
{
    Source(Machine& vm, std::string_view text, FICL_INT id, bool copy);
    Source(Machine& vm, FICL_INT fileId, std::string name, bool closeAtEnd);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Refill(); // next line of a file source; false at its end and for other sources
    // Reads the line that starts at `position` of a file source again, as line number `number`.
    [[nodiscard]] bool Reread(long position, FICL_INT number);

    Machine& vm;
    Source* prev;
    CELL savedToIn;
    CELL savedId;
    const char* text;
    FICL_UNS len;
    std::string own;
    FICL_INT file = 0;
    bool closeAtEnd = false;
    FICL_INT line = 0;
    long lineStart = 0; // file position of the current line
    std::string fileName;
};

struct Machine : FICL_VM
{
    explicit Machine(System& sys);

    System& sys;
    FICL_STACK ds{}, rs{}, fs{};
    std::array<CELL, kStackCells> dsCells{}, rsCells{}, fsCells{};
    CELL* ip = nullptr;
    CELL toIn{};
    Source* source = nullptr;
    int running = 0;               // ficlExec/ficlEvaluate calls in progress
    int nesting = 0;               // nested runs of the inner interpreter
    FICL_WORD* defining = nullptr; // colon definition being compiled
    char* defStart = nullptr;
    FICL_WORD* lastBefore = nullptr;
    FICL_INT defDepth = 0;
    FICL_UNS precision = 15;
    char* holdPtr = nullptr;
    std::array<char, kHoldSize> hold{};
    std::array<char, kPadSize> pad{};
    std::array<char, 260> wordBuf{};
    std::array<std::array<char, kTransientSize>, 4> transient{};
    int nextTransient = 0;

    // Data stack.
    void Need(FICL_UNS n) const
    {
        if (static_cast<FICL_UNS>(ds.sp - ds.base) < n)
            Throw(-4);
    }
    void Room(FICL_UNS n) const
    {
        if (static_cast<FICL_UNS>(ds.base + ds.nCells - ds.sp) < n)
            Throw(-3);
    }
    FICL_UNS Depth() const { return static_cast<FICL_UNS>(ds.sp - ds.base); }
    FICL_INT Pop()
    {
        Need(1);
        return (--ds.sp)->i;
    }
    FICL_UNS PopU() { return static_cast<FICL_UNS>(Pop()); }
    void* PopPtr() { return reinterpret_cast<void*>(Pop()); }
    void Push(FICL_INT v)
    {
        Room(1);
        (ds.sp++)->i = v;
    }
    void PushU(FICL_UNS v) { Push(static_cast<FICL_INT>(v)); }
    void PushPtr(const void* p) { Push(static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(p))); }
    void PushFlag(bool b) { Push(b ? -1 : 0); }
    // Cell n below the top (0: top); the caller checked the depth.
    CELL& At(FICL_UNS n) { return ds.sp[-1 - static_cast<std::ptrdiff_t>(n)]; }
    // Double cells: the high cell is on top.
    __int128 PopD();
    void PushD(__int128 d);

    // Return stack.
    void RPush(CELL c)
    {
        if (rs.sp == rs.base + rs.nCells)
            Throw(-5);
        *rs.sp++ = c;
    }
    CELL RPop()
    {
        if (rs.sp == rs.base)
            Throw(-6);
        return *--rs.sp;
    }
    void RNeed(FICL_UNS n) const
    {
        if (static_cast<FICL_UNS>(rs.sp - rs.base) < n)
            Throw(-6);
    }

    // Float stack.
    FICL_FLOAT FPop()
    {
        if (fs.sp == fs.base)
            Throw(-45);
        return (--fs.sp)->f;
    }
    void FPush(FICL_FLOAT f)
    {
        if (fs.sp == fs.base + fs.nCells)
            Throw(-44);
        (fs.sp++)->f = f;
    }
    void FNeed(FICL_UNS n) const
    {
        if (static_cast<FICL_UNS>(fs.sp - fs.base) < n)
            Throw(-45);
    }

    // Memory the program may touch: the dictionaries, this VM's buffers and variables and the
    // current input sources. Anything else abandons the line.
    bool Valid(const void* p, FICL_UNS len) const;
    void Check(const void* p, FICL_UNS len) const
    {
        if (!Valid(p, len))
            Throw(-9);
    }
    void CheckWrite(const void* p, FICL_UNS len) const
    {
        Check(p, len);
        if (sys.ReadOnly(p, len))
            Throw(-20);
    }
    // A value read from, or written to, memory checked as for @ and !.
    template <typename T> T LoadAt(const void* p) const
    {
        Check(p, sizeof(T));
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename T> void StoreAt(void* p, T v) const
    {
        CheckWrite(p, sizeof v);
        std::memcpy(p, &v, sizeof v);
    }
    char* PopBuffer(FICL_UNS len);         // pops an address and checks `len` bytes there
    char* PopWritableBuffer(FICL_UNS len); // the same for bytes the word will change

    void Out(std::string_view text, bool newline);

    // Parsing of the current source.
    std::string_view Parse(char delim);     // up to delim (consumed); skips nothing
    std::string_view ParseName();           // next blank-delimited name, empty at the end
    std::string_view ParseWord(char delim); // skips leading delimiters
    std::string_view RestOfLine();
    std::string_view ParseNeeded(); // a name; a missing one abandons the line
    std::string_view Remaining() const;
    char* Transient(std::string_view text); // copies text to a transient buffer

    // Compiling.
    void Allot(FICL_INT bytes);
    void Comma(CELL c); // aligned
    void CompileXt(FICL_WORD* w) { Comma(CELL{.p = w}); }
    void CompileLit(FICL_INT v);
    void CompileString(FICL_WORD* runtime, std::string_view text);
    FICL_WORD* Create(std::string_view name, FICL_CODE code);
    FICL_WORD* FindNeeded(std::string_view name) const; // not found abandons the line
    void CheckXt(const void* xt) const;
    void DiscardDefinition();
    CELL Inline() // next cell of compiled code
    {
        if (!sys.IsCode(ip))
            Throw(-9, "Error: invalid instruction address");
        return *ip++;
    }
    void Jump(const CELL& target)
    {
        auto* p = static_cast<CELL*>(target.p);
        if (!sys.IsCode(p))
            Throw(-9, "Error: invalid instruction address");
        ip = p;
    }

    // Executing.
    void Execute(FICL_WORD* w); // runs w in the current thread of code (execute, defer)
    void Run(FICL_WORD* w);     // runs w to its end
    void Loop();                // the inner interpreter: runs the code at ip until it returns
    void InterpretSource();
    int Interpret(std::string_view text, FICL_INT id, bool prompt);
    void InterpretFile(Source& src);
    // Opens the named file and interprets it; throws -38 when it does not open or is a folder.
    // `record`: REQUIRED then takes the file as loaded.
    void IncludeFile(const std::string& name, bool record);
    int Recover(const Error& e);
    void ResetStacks();
};

inline Machine& M(FICL_VM* vm)
{
    return *static_cast<Machine*>(vm);
}

// Scope of one nested run; too deep a nesting abandons the line.
class NestingGuard
{
public:
    explicit NestingGuard(Machine& vm) : vm_(vm)
    {
        if (vm_.nesting >= kMaxNesting)
            Throw(-5, "Error: nesting too deep");
        ++vm_.nesting;
    }
    ~NestingGuard() { --vm_.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    Machine& vm_;
};

bool IsFolder(int fd);
// A token as an error line shows it: a long one is cut.
std::string Shown(std::string_view token);

bool AddCoreWords(System& sys);
bool AddCoreExtWords(System& sys);
bool AddToolsWords(System& sys);
bool AddFloatWords(System& sys);
bool AddFileWords(System& sys);
bool AddHostWords(System& sys);

} // namespace Forth
