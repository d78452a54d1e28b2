// CORE words, with CATCH and THROW.

#include "forth/Compiling.h"
#include "forth/Numbers.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>

namespace Forth {

namespace {

// Supplies the CORE words, the runtime words behind literals, strings, branches and loops, and the
// answers to environment queries. Compiling words append a runtime word plus inline cells to the
// open definition; when that definition runs, the runtime word reads those cells through m.ip and
// moves past them. Colon opens a definition, the control words leave tagged addresses on the data
// stack, and Semicolon closes it once the stack is back at its starting depth. Errors leave
// through Throw, and Catch turns them back into a number on the stack. AddCoreWords builds
// everything and fills sys.rt, which the CORE EXT words use as well.
FICL_INT Wrap(FICL_UNS u)
{
    return static_cast<FICL_INT>(u);
}

// Divides a double by a cell, truncating towards zero: -7 / 2 gives quotient -3 and remainder -1.
// The 128-bit quotient is range-checked before it is narrowed, so the smallest cell divided by -1
// ends in -11. The caller must have excluded the smallest 128-bit value divided by -1.
void SymmetricDivide(I128 n, FICL_INT d, FICL_INT& rem, FICL_INT& quot)
{
    if (d == 0)
        Throw(-10);
    I128 q = n / d;
    I128 r = n % d;
    if (q > INT64_MAX || q < INT64_MIN)
        Throw(-11);
    quot = static_cast<FICL_INT>(q);
    rem = static_cast<FICL_INT>(r);
}

// Guards the one case in which the 128-bit division itself overflows, -2^127 / -1, and leaves the
// rest to SymmetricDivide.
void SafeDivide(I128 n, FICL_INT d, FICL_INT& rem, FICL_INT& quot)
{
    I128 minimum = static_cast<I128>(static_cast<U128>(1) << 127);
    if (d == -1 && n == minimum)
        Throw(-11);
    SymmetricDivide(n, d, rem, quot);
}

// Divides rounding down, so that the remainder takes the sign of the divisor: -7 / 2 gives -4 and
// 1, 7 / -2 gives -4 and -1.
void FlooredDivide(I128 n, FICL_INT d, FICL_INT& rem, FICL_INT& quot)
{
    I128 minimum = static_cast<I128>(static_cast<U128>(1) << 127);
    if (d == 0)
        Throw(-10);
    if (d == -1 && n == minimum)
        Throw(-11);
    I128 q = n / d;
    I128 r = n % d;
    // C++ truncates, which differs from rounding down just when there is a remainder whose sign is
    // not that of d. Then the quotient moves down by one and the remainder by d, so q * d + r is
    // still n.
    if (r != 0 && ((r < 0) != (d < 0))) {
        q -= 1;
        r += d;
    }
    // Tested after the correction, which can itself push the quotient out of range: -(2^64 + 1) /
    // 2 truncates to -2^63, which fits, and rounds down to one less, which does not.
    if (q > INT64_MAX || q < INT64_MIN)
        Throw(-11);
    quot = static_cast<FICL_INT>(q);
    rem = static_cast<FICL_INT>(r);
}

// An open definition is enough even when [ has switched to interpreting in the middle of it.
void NeedDefinition(const Machine& m)
{
    if (m.state == FICL_INTERPRET && !m.defining)
        Throw(-14);
}

// Reads a string compiled into a definition: a length cell, then the characters padded to whole
// cells. The returned view points into the dictionary, and m.ip is left at the next instruction.
std::string_view InlineString(Machine& m)
{
    FICL_UNS n = m.Inline().u;
    auto* p = reinterpret_cast<char*>(m.ip);
    // With eight-byte cells a length of 10 is padded to 16, so m.ip advances by two cells.
    FICL_UNS bytes = (n + sizeof(CELL) - 1) / sizeof(CELL) * sizeof(CELL);
    // The first test catches a damaged length so large that the rounding wraps: with n = 2^64 - 1
    // the sum wraps to 6 and bytes becomes 0.
    if (n > bytes || !m.sys.dict.Contains(p, bytes))
        Throw(-9, "Error: invalid instruction address");
    m.ip += bytes / sizeof(CELL);
    return {p, static_cast<std::size_t>(n)};
}

void SLit(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view s = InlineString(m);
    m.Room(2);
    m.PushPtr(s.data());
    m.PushU(s.size());
}

void DotQuoteRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Out(InlineString(m), false);
}

void AbortQuoteRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    // The string is read even when the flag turns out to be zero, because that is what moves m.ip
    // past the text.
    std::string_view s = InlineString(m);
    if (m.Pop() != 0)
        Throw(-2, std::string(s));
}

// Runs inside a defining word, at the point where does> stood. It makes the newest word continue
// at the code that follows, then leaves the defining word so that this code is not run now.
void DoesRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* w = m.sys.ChangeableLast();
    w->code = kOpDoes;
    w->aux.p = m.ip;
    kFixedCodes[kOpExit](vm);
}

// Opens a named definition and switches to compiling. It is Semicolon that makes the word the
// dictionary head; "recurse" reaches the unfinished word through m.defining.
void Colon(FICL_VM* vm)
{
    Machine& m = M(vm);
    if (m.defining)
        Throw(-29);
    std::string_view name = m.ParseNeeded();
    if (name.size() > 255)
        Throw(-19);
    m.sys.dict.Align();
    // Taken before Make, so that start and before describe the dictionary without the new word.
    char* start = m.sys.dict.here;
    FICL_WORD* before = m.sys.last;
    FICL_WORD* w = m.sys.Make(name, DoColon, 0, false);
    if (!w)
        Throw(-8);
    m.defining = w;
    m.defStart = start;
    m.lastBefore = before;
    // Semicolon compares the stack with this depth to detect unbalanced control structures.
    m.defDepth = static_cast<FICL_INT>(m.Depth());
    m.state = FICL_COMPILE;
}

void Semicolon(FICL_VM* vm)
{
    Machine& m = M(vm);
    if (!m.defining)
        Throw(-22);
    // An "if" without "then", for instance, leaves an address and a tag, two cells too many. The
    // test comes first, so the definition stays open on failure.
    if (static_cast<FICL_INT>(m.Depth()) != m.defDepth)
        Throw(-22);
    m.CompileXt(m.sys.rt.semi);
    // A definition from :noname has an empty name and is reached through its token instead of a
    // search.
    if (m.defining->nName > 0)
        m.sys.dict.head = m.defining;
    m.defining = nullptr;
    m.state = FICL_INTERPRET;
}

void CreateWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Create(m.ParseNeeded(), DoCreate);
}

void Variable(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Create(m.ParseNeeded(), DoCreate);
    m.Comma(CELL{.i = 0});
}

void Constant(FICL_VM* vm)
{
    DefineWithCell(M(vm), DoConstant);
}

// Delays what a word does until the definition being compiled is run. An immediate word is simply
// compiled. For an ordinary word its token is compiled as a literal followed by "compile,", so
// that running the new definition appends the word to whatever is being compiled then.
void Postpone(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* w = m.FindNeeded(m.ParseNeeded());
    if (w->flags & kImmediate) {
        m.CompileXt(w);
    } else {
        m.CompileLit(static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(w)));
        m.CompileXt(m.sys.rt.compileComma);
    }
}

void Tick(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.PushPtr(m.FindNeeded(m.ParseNeeded()));
}

// Looks the word up while compiling and builds its token in as a literal, whereas ' looks it up
// when it is run.
void BracketTick(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* w = m.FindNeeded(m.ParseNeeded());
    m.CompileLit(static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(w)));
}

// Looks up a counted string. A found word gives its token with 1 if it is immediate and -1 if not;
// otherwise the string's address comes back with 0.
void Find(FICL_VM* vm)
{
    Machine& m = M(vm);
    auto* p = static_cast<char*>(m.PopPtr());
    // The count byte is checked by itself first, since it must be read to know how much more to
    // check.
    m.Check(p, 1);
    auto n = static_cast<unsigned char>(p[0]);
    m.Check(p, 1u + n);
    FICL_WORD* w = m.sys.dict.Find(std::string_view(p + 1, n));
    if (!w) {
        m.PushPtr(p);
        m.Push(0);
        return;
    }
    m.PushPtr(w);
    m.Push(w->flags & kImmediate ? 1 : -1);
}

void Paren(FICL_VM* vm)
{
    Machine& m = M(vm);
    for (;;) {
        std::string_view rest = m.Remaining();
        std::size_t close = rest.find(')');
        if (!m.source)
            return;
        // Remaining starts at the current position, so its offset in the line is added to the
        // index found in it.
        auto at = static_cast<FICL_UNS>(rest.data() - m.source->text);
        if (close != std::string_view::npos) {
            m.toIn.u = at + close + 1;
            return;
        }
        // The rest of the line is consumed before the next one is requested. A string source has
        // no next line, so there an unclosed comment simply ends with the text.
        m.toIn.u = at + rest.size();
        // A comment in a file may go on over the following lines.
        if (!m.source || !m.source->file || !m.source->Refill())
            return;
    }
}

// Copies the parsed word into m.wordBuf as a counted string. The buffer is shared, so the next use
// of the word overwrites the result.
void WordWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    char delim = static_cast<char>(m.Pop());
    std::string_view s = m.ParseWord(delim);
    // The length has to fit the single count byte. At the limit the buffer needs 257 bytes: the
    // count, 255 characters and the blank.
    if (s.size() > 255)
        Throw(-18);
    m.wordBuf[0] = static_cast<char>(s.size());
    CopyBytes(m.wordBuf.data() + 1, s.data(), s.size());
    // A blank follows the text but is not included in the count.
    m.wordBuf[1 + s.size()] = ' ';
    m.PushPtr(m.wordBuf.data());
}

void Evaluate(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(2);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    // The string source is a local object, so it exists just while InterpretSource works on it,
    // also when that ends with an exception.
    Source src(m, std::string_view(p, static_cast<std::size_t>(n)), -1, false);
    m.InterpretSource();
}

// Moves the lowest digit of an unsigned double into the hold buffer and leaves the quotient.
// Digits appear right to left: 255 in base 16 holds F and leaves 15, and the next call holds the
// second F.
void NumberSign(FICL_VM* vm)
{
    Machine& m = M(vm);
    unsigned base = Base(m);
    auto ud = static_cast<U128>(m.PopD());
    auto digit = static_cast<unsigned>(ud % base);
    Hold(m, static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    m.PushD(static_cast<I128>(ud / base));
}

void NumberSignS(FICL_VM* vm)
{
    Machine& m = M(vm);
    // The test comes after the digit, so zero still produces "0". Both cells of the quotient must
    // be zero before it stops.
    do {
        NumberSign(vm);
    } while (m.At(0).u != 0 || m.At(1).u != 0);
}

// Continues a conversion from the double passed in and stops at the first character that is not a
// digit in the current base. From 0 in base 10, "12x" gives 12 with the address at x and length 1.
// Large numbers wrap around at 128 bits.
void ToNumber(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(4);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    auto ud = static_cast<U128>(m.PopD());
    unsigned base = Base(m);
    while (n > 0) {
        int d = DigitValue(*p);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            break;
        ud = ud * base + static_cast<unsigned>(d);
        ++p;
        --n;
    }
    m.PushD(static_cast<I128>(ud));
    m.PushPtr(p);
    m.PushU(n);
}

// Runs a word and reports how it ended: 0 on top of its results, or the error code. On an error
// the three stack pointers return to their position after the token was popped. The depth is
// restored, not the contents, so cells the word has overwritten keep their new values.
void Catch(FICL_VM* vm)
{
    Machine& m = M(vm);
    void* xt = m.PopPtr();
    m.CheckXt(xt);
    CELL* ds = m.ds.sp;
    CELL* fs = m.fs.sp;
    CELL* rs = m.rs.sp;
    CELL* ip = m.ip;
    try {
        m.Run(static_cast<FICL_WORD*>(xt));
    } catch (const Error& e) {
        m.ds.sp = ds;
        m.fs.sp = fs;
        m.rs.sp = rs;
        // The failed word may have left m.ip inside another definition; without this the caller
        // would not resume where it was.
        m.ip = ip;
        m.Push(e.code);
        return;
    }
    m.Push(0);
}

// Zero is popped and ignored, so the result of a successful catch can be passed straight on.
void ThrowWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_INT code = m.Pop();
    if (code != 0)
        Throw(code);
}

// Looks the name up in the separate dictionary sys.env. A known name runs its word, which pushes
// the answer, and true goes on top; an unknown name gives just 0.
void EnvironmentQuery(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(2);
    FICL_UNS n = m.PopU();
    char* p = m.PopBuffer(n);
    FICL_WORD* w = m.sys.env.Find(std::string_view(p, static_cast<std::size_t>(n)));
    if (!w) {
        m.Push(0);
        return;
    }
    m.Run(w);
    m.PushFlag(true);
}

void Move(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    FICL_UNS n = m.PopU();
    char* to = m.PopWritableBuffer(n);
    char* from = m.PopBuffer(n);
    CopyBytes(to, from, static_cast<std::size_t>(n));
}

// Prints in pieces of up to 256 blanks from one shared string: 600 becomes 256, 256 and 88. Zero
// or a negative count prints nothing, and too large a count is refused before output starts.
void Spaces(Machine& m, FICL_INT n)
{
    static const std::string kBlanks(256, ' ');
    if (n > kMaxFieldWidth)
        Throw(-24);
    while (n > 0) {
        FICL_INT chunk = std::min<FICL_INT>(n, 256);
        m.Out(std::string_view(kBlanks.data(), static_cast<std::size_t>(chunk)), false);
        n -= chunk;
    }
}

// Builds a constant directly in the environment dictionary. The space for the body is checked
// separately after Make, then the value is written and here moves past it.
bool EnvConstant(System& sys, const char* name, FICL_INT value)
{
    FICL_WORD* w = sys.env.Make(name, kOpConstant, 0, true);
    if (!w || sys.env.Unused() < sizeof(CELL))
        return false;
    Body(w)->i = value;
    sys.env.here += sizeof(CELL);
    return true;
}

// Takes the low cell first. The high cell goes second, as in the bodies DefineTwoCells writes,
// where the second cell holds the value from the top of the stack.
bool EnvTwoConstant(System& sys, const char* name, FICL_UNS lo, FICL_UNS hi)
{
    FICL_WORD* w = sys.env.Make(name, kOpTwoConstant, 0, true);
    if (!w || sys.env.Unused() < 2 * sizeof(CELL))
        return false;
    Body(w)[0].u = lo;
    Body(w)[1].u = hi;
    sys.env.here += 2 * sizeof(CELL);
    return true;
}

bool EnvFConstant(System& sys, const char* name, double value)
{
    FICL_WORD* w = sys.env.Make(name, kOpFConstant, 0, true);
    if (!w || sys.env.Unused() < sizeof(CELL))
        return false;
    Body(w)->f = value;
    sys.env.here += sizeof(CELL);
    return true;
}

bool AddEnvironment(System& sys)
{
    const auto stack = static_cast<FICL_INT>(kStackCells);
    return EnvConstant(sys, "/COUNTED-STRING", 255) &&
           EnvConstant(sys, "/HOLD", static_cast<FICL_INT>(kHoldSize)) &&
           EnvConstant(sys, "/PAD", static_cast<FICL_INT>(kPadSize)) &&
           EnvConstant(sys, "ADDRESS-UNIT-BITS", 8) && EnvConstant(sys, "FLOORED", 0) &&
           EnvConstant(sys, "MAX-CHAR", 255) && EnvConstant(sys, "MAX-N", INT64_MAX) &&
           EnvConstant(sys, "MAX-U", -1) &&
           EnvTwoConstant(sys, "MAX-D", ~FICL_UNS{0}, static_cast<FICL_UNS>(INT64_MAX)) &&
           EnvTwoConstant(sys, "MAX-UD", ~FICL_UNS{0}, ~FICL_UNS{0}) &&
           EnvConstant(sys, "RETURN-STACK-CELLS", stack) &&
           EnvConstant(sys, "STACK-CELLS", stack) && EnvConstant(sys, "FLOATING-STACK", stack) &&
           EnvConstant(sys, "FLOATING", -1) && EnvFConstant(sys, "MAX-FLOAT", DBL_MAX);
}

#define VM_ Machine& m = M(vm)

// Entries with a null function give an operation number in the fourth field instead; the others
// supply their own code. At(0) is the top of the stack.
const Primitive kCore[] = {
    // Stack
    {"drop", nullptr, 0, kOpDrop},
    {"dup", nullptr, 0, kOpDup},
    {"?dup",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         if (m.At(0).i)
             m.Push(m.At(0).i);
     },
     0},
    {"swap", nullptr, 0, kOpSwap},
    {"over", nullptr, 0, kOpOver},
    {"rot",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         // 1 2 3 becomes 2 3 1.
         CELL x1 = m.At(2);
         m.At(2) = m.At(1);
         m.At(1) = m.At(0);
         m.At(0) = x1;
     },
     0},
    {"2drop",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         m.ds.sp -= 2;
     },
     0},
    {"2dup",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         m.Room(2);
         // Both cells are copied before the first push, because a push shifts what At(0) and At(1)
         // refer to.
         CELL a = m.At(1), b = m.At(0);
         m.Push(a.i);
         m.Push(b.i);
     },
     0},
    {"2swap",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         // 1 2 3 4 becomes 3 4 1 2.
         std::swap(m.At(0), m.At(2));
         std::swap(m.At(1), m.At(3));
     },
     0},
    {"2over",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         m.Room(2);
         CELL a = m.At(3), b = m.At(2);
         m.Push(a.i);
         m.Push(b.i);
     },
     0},
    {"depth",
     [](FICL_VM* vm) {
         VM_;
         // The depth is taken before the push, so the result does not count itself.
         m.PushU(m.Depth());
     },
     0},
    {">r",
     [](FICL_VM* vm) {
         VM_;
         m.RPush(CELL{.i = m.Pop()});
     },
     kCompileOnly},
    {"r>",
     [](FICL_VM* vm) {
         VM_;
         m.Room(1);
         m.Push(m.RPop().i);
     },
     kCompileOnly},
    {"r@",
     [](FICL_VM* vm) {
         VM_;
         m.RNeed(1);
         m.Push(m.rs.sp[-1].i);
     },
     kCompileOnly},

    // Arithmetic and logic
    {"+", nullptr, 0, kOpPlus},
    {"-", nullptr, 0, kOpMinus},
    {"*",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         // Multiplied unsigned so that overflow wraps; the low 64 bits are the same for signed
         // operands.
         m.At(0).u *= b;
     },
     0},
    {"/",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT d = m.Pop(), r, q;
         // The cell is widened to a double, so the shared range check also covers the smallest
         // cell divided by -1.
         SafeDivide(m.Pop(), d, r, q);
         m.Push(q);
     },
     0},
    {"mod",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT d = m.Pop(), r, q;
         SafeDivide(m.Pop(), d, r, q);
         // The remainder has the sign of the dividend: -7 mod 2 is -1.
         m.Push(r);
     },
     0},
    {"/mod",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT d = m.Pop(), r, q;
         SafeDivide(m.Pop(), d, r, q);
         m.Push(r);
         m.Push(q);
     },
     0},
    {"*/",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_INT d = m.Pop(), r, q;
         FICL_INT b = m.Pop();
         // The product is kept in 128 bits, so it may exceed a cell as long as the quotient fits:
         // 2^62 * 4 / 8 gives 2^61.
         SafeDivide(static_cast<I128>(m.Pop()) * b, d, r, q);
         m.Push(q);
     },
     0},
    {"*/mod",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_INT d = m.Pop(), r, q;
         FICL_INT b = m.Pop();
         SafeDivide(static_cast<I128>(m.Pop()) * b, d, r, q);
         m.Push(r);
         m.Push(q);
     },
     0},
    {"fm/mod",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_INT d = m.Pop(), r, q;
         // The same operands as sm/rem but rounded down: -7 and 2 leave remainder 1 and quotient
         // -4, where sm/rem leaves -1 and -3.
         FlooredDivide(m.PopD(), d, r, q);
         m.Push(r);
         m.Push(q);
     },
     0},
    {"sm/rem",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_INT d = m.Pop(), r, q;
         SafeDivide(m.PopD(), d, r, q);
         m.Push(r);
         m.Push(q);
     },
     0},
    {"um/mod",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_UNS d = m.PopU();
         auto ud = static_cast<U128>(m.PopD());
         if (d == 0)
             Throw(-10);
         U128 q = ud / d;
         // The quotient must fit one unsigned cell, so dividing 2^64 by 1 ends in -11.
         if (q > ~FICL_UNS{0})
             Throw(-11);
         m.PushU(static_cast<FICL_UNS>(ud % d));
         m.PushU(static_cast<FICL_UNS>(q));
     },
     0},
    {"m*",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.PushD(static_cast<I128>(m.Pop()) * b);
     },
     0},
    {"um*",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.PushD(static_cast<I128>(static_cast<U128>(m.PopU()) * b));
     },
     0},
    {"1+", nullptr, 0, kOpOnePlus},
    {"1-", nullptr, 0, kOpOneMinus},
    {"2*", nullptr, 0, kOpTwoStar},
    {"2/",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         // Rounds down, unlike division by 2: -3 becomes -2 here and -1 with /.
         m.At(0).i >>= 1;
     },
     0},
    {"abs",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         // Negated unsigned, so the smallest cell, which has no positive counterpart, stays as it
         // is instead of overflowing.
         if (m.At(0).i < 0)
             m.At(0).u = 0 - m.At(0).u;
     },
     0},
    {"negate",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).u = 0 - m.At(0).u;
     },
     0},
    {"min",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.At(0).i = std::min(m.At(0).i, b);
     },
     0},
    {"max",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.At(0).i = std::max(m.At(0).i, b);
     },
     0},
    {"and",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.At(0).u &= b;
     },
     0},
    {"or",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.At(0).u |= b;
     },
     0},
    {"xor",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.At(0).u ^= b;
     },
     0},
    {"invert",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).u = ~m.At(0).u;
     },
     0},
    {"lshift",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS n = m.PopU();
         // C++ leaves a shift by 64 or more undefined, so those counts give 0 explicitly.
         m.At(0).u = n >= 64 ? 0 : m.At(0).u << n;
     },
     0},
    {"rshift",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS n = m.PopU();
         m.At(0).u = n >= 64 ? 0 : m.At(0).u >> n;
     },
     0},
    {"=",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.PushFlag(m.Pop() == b);
     },
     0},
    {"<", nullptr, 0, kOpLess},
    {">",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.PushFlag(m.Pop() > b);
     },
     0},
    {"u<",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.PushFlag(m.PopU() < b);
     },
     0},
    {"0=",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.Pop() == 0);
     },
     0},
    {"0<",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.Pop() < 0);
     },
     0},
    {"s>d",
     [](FICL_VM* vm) {
         VM_;
         FICL_INT n = m.Pop();
         // The conversion to 128 bits extends the sign, so -1 stays -1 as a double.
         m.PushD(n);
     },
     0},
    {"cell+",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).u += sizeof(CELL);
     },
     0},
    {"cells",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).u *= sizeof(CELL);
     },
     0},
    {"char+",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.At(0).u += 1;
     },
     0},
    {"chars", [](FICL_VM* vm) { M(vm).Need(1); }, 0},
    {"aligned",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         // Rounds up to a cell boundary, which works because the cell size is a power of two: with
         // eight-byte cells 13 becomes 16 and 16 stays 16.
         m.At(0).u = (m.At(0).u + sizeof(CELL) - 1) & ~FICL_UNS{sizeof(CELL) - 1};
     },
     0},

    // Memory
    {"!", nullptr, 0, kOpStore},
    {"@", nullptr, 0, kOpFetch},
    {"+!",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         void* p = m.PopPtr();
         FICL_UNS n = m.PopU();
         m.StoreAt<FICL_INT>(p, Wrap(static_cast<FICL_UNS>(m.LoadAt<FICL_INT>(p)) + n));
     },
     0},
    {"c!", nullptr, 0, kOpCStore},
    {"c@", nullptr, 0, kOpCFetch},
    {"2!",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         auto* p = static_cast<char*>(m.PopPtr());
         // Both cells are checked before the first is written, so a bad address cannot cause half
         // a store.
         m.CheckWrite(p, 2 * sizeof(CELL));
         // The top value goes to the lower address. 2@ reads the pair back the same way; this is
         // the opposite of the order in the bodies of 2constant and 2value.
         m.StoreAt<FICL_INT>(p, m.Pop());
         m.StoreAt<FICL_INT>(p + sizeof(CELL), m.Pop());
     },
     0},
    {"2@",
     [](FICL_VM* vm) {
         VM_;
         auto* p = static_cast<char*>(m.PopPtr());
         m.Check(p, 2 * sizeof(CELL));
         m.Room(2);
         m.Push(m.LoadAt<FICL_INT>(p + sizeof(CELL)));
         m.Push(m.LoadAt<FICL_INT>(p));
     },
     0},
    {",",
     [](FICL_VM* vm) {
         VM_;
         FICL_INT v = m.Pop();
         if (m.sys.dict.Unused() < sizeof v)
             Throw(-8);
         // Copied bytewise because "c," can leave here at an address that is not aligned for a
         // cell.
         std::memcpy(m.sys.dict.here, &v, sizeof v);
         m.sys.dict.here += sizeof v;
     },
     0},
    {"c,",
     [](FICL_VM* vm) {
         VM_;
         FICL_INT v = m.Pop();
         if (m.sys.dict.Unused() < 1)
             Throw(-8);
         *m.sys.dict.here++ = static_cast<char>(v);
     },
     0},
    {"here",
     [](FICL_VM* vm) {
         VM_;
         m.PushPtr(m.sys.dict.here);
     },
     0},
    {"allot",
     [](FICL_VM* vm) {
         VM_;
         m.Allot(m.Pop());
     },
     0},
    {"align", [](FICL_VM* vm) { M(vm).sys.dict.Align(); }, 0},
    {"fill", [](FICL_VM* vm) { Fill(M(vm), 0, true); }, 0},
    {"move", Move, 0},
    {"count",
     [](FICL_VM* vm) {
         VM_;
         auto* p = static_cast<unsigned char*>(m.PopPtr());
         m.Check(p, 1);
         m.Room(2);
         // 1 byte was checked, the count itself; the characters are checked by the word that uses
         // them, as "type" does through PopBuffer.
         m.PushPtr(p + 1);
         m.Push(*p);
     },
     0},

    // Output
    {".",
     [](FICL_VM* vm) {
         VM_;
         PrintNumber(m, FormatSigned(m.Pop(), Base(m)));
     },
     0},
    {"u.",
     [](FICL_VM* vm) {
         VM_;
         PrintNumber(m, FormatUnsigned(m.PopU(), Base(m)));
     },
     0},
    {"emit",
     [](FICL_VM* vm) {
         VM_;
         char c = static_cast<char>(m.Pop());
         m.Out(std::string_view(&c, 1), false);
     },
     0},
    {"type",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS n = m.PopU();
         char* p = m.PopBuffer(n);
         m.Out(std::string_view(p, static_cast<std::size_t>(n)), false);
     },
     0},
    {"cr", [](FICL_VM* vm) { M(vm).Out("", true); }, 0},
    {"space", [](FICL_VM* vm) { M(vm).Out(" ", false); }, 0},
    {"spaces",
     [](FICL_VM* vm) {
         VM_;
         Spaces(m, m.Pop());
     },
     0},
    {"bl", [](FICL_VM* vm) { M(vm).Push(' '); }, 0},
    {"<#",
     [](FICL_VM* vm) {
         VM_;
         // Starts at the end of the buffer, since Hold moves the pointer down. This must come
         // before #, hold or sign.
         m.holdPtr = m.hold.data() + m.hold.size();
     },
     0},
    {"#", NumberSign, 0},
    {"#s", NumberSignS, 0},
    {"#>",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         // The rest of the number is no longer needed; it is replaced by the address and length of
         // the text between holdPtr and the end of the buffer.
         m.ds.sp -= 2;
         m.PushPtr(m.holdPtr);
         m.Push(m.hold.data() + m.hold.size() - m.holdPtr);
     },
     0},
    {"hold",
     [](FICL_VM* vm) {
         VM_;
         Hold(m, static_cast<char>(m.Pop()));
     },
     0},
    {"sign",
     [](FICL_VM* vm) {
         VM_;
         if (m.Pop() < 0)
             Hold(m, '-');
     },
     0},
    {">number", ToNumber, 0},
    {"base",
     [](FICL_VM* vm) {
         VM_;
         // Scripts may store a number of their choice here, so Base checks the range whenever the
         // base is used.
         m.PushPtr(&m.base);
     },
     0},
    {"decimal", [](FICL_VM* vm) { vm->base = 10; }, 0},

    // Input
    {"key", [](FICL_VM*) { Throw(-57); }, 0},
    {"accept", // no character input: the end of the input at once
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT n = m.Pop();
         // Nothing is read, but the buffer is still taken and checked; a negative size counts as
         // 0.
         m.PopWritableBuffer(n > 0 ? static_cast<FICL_UNS>(n) : 0);
         m.Push(0);
     },
     0},
    {"(", Paren, kImmediate},
    {"word", WordWord, 0},
    {"char",
     [](FICL_VM* vm) {
         VM_;
         // Through unsigned char, so bytes above 127 give 128 to 255 and not negative numbers.
         m.Push(static_cast<unsigned char>(m.ParseNeeded()[0]));
     },
     0},
    {"[char]",
     [](FICL_VM* vm) {
         VM_;
         m.CompileLit(static_cast<unsigned char>(m.ParseNeeded()[0]));
     },
     kImmediate | kCompileOnly},
    {"source",
     [](FICL_VM* vm) {
         VM_;
         m.Room(2);
         m.PushPtr(m.source ? m.source->text : nullptr);
         m.PushU(m.source ? m.source->len : 0);
     },
     0},
    {">in",
     [](FICL_VM* vm) {
         VM_;
         m.PushPtr(&m.toIn);
     },
     0},
    {"evaluate", Evaluate, 0},
    {"s\"",
     [](FICL_VM* vm) {
         VM_;
         StringLiteral(m, m.Parse('"'));
     },
     kImmediate},
    {".\"",
     [](FICL_VM* vm) {
         VM_;
         std::string_view s = m.Parse('"');
         // Immediate in both states: inside a definition the text is compiled for later, otherwise
         // it is printed at once.
         if (m.state != FICL_INTERPRET)
             m.CompileString(m.sys.rt.dotQuote, s);
         else
             m.Out(s, false);
     },
     kImmediate},
    {"abort\"",
     [](FICL_VM* vm) {
         VM_;
         m.CompileString(m.sys.rt.abortQuote, m.Parse('"'));
     },
     kImmediate | kCompileOnly},

    // Defining words
    {":", Colon, 0},
    {";", Semicolon, kImmediate | kCompileOnly},
    {"create", CreateWord, 0},
    {"variable", Variable, 0},
    {"constant", Constant, 0},
    {"does>",
     [](FICL_VM* vm) {
         VM_;
         NeedDefinition(m);
         m.CompileXt(m.sys.rt.does);
     },
     kImmediate | kCompileOnly},
    {"immediate",
     [](FICL_VM* vm) {
         VM_;
         m.sys.ChangeableLast()->flags |= kImmediate;
     },
     0},
    {"recurse",
     [](FICL_VM* vm) {
         VM_;
         if (!m.defining)
             Throw(-22);
         // Compiles the open definition itself through m.defining, without a name search, so it
         // works in a :noname definition too.
         m.CompileXt(m.defining);
     },
     kImmediate | kCompileOnly},
    {"[", [](FICL_VM* vm) { vm->state = FICL_INTERPRET; }, kImmediate},
    {"]", [](FICL_VM* vm) { vm->state = FICL_COMPILE; }, 0},
    {"state",
     [](FICL_VM* vm) {
         VM_;
         m.PushPtr(&m.state);
     },
     0},
    {"literal",
     [](FICL_VM* vm) {
         VM_;
         m.CompileLit(m.Pop());
     },
     kImmediate | kCompileOnly},
    {"postpone", Postpone, kImmediate | kCompileOnly},
    {"compile,",
     [](FICL_VM* vm) {
         VM_;
         void* xt = m.PopPtr();
         m.CheckXt(xt);
         m.CompileXt(static_cast<FICL_WORD*>(xt));
     },
     0},
    {"'", Tick, 0},
    {"[']", BracketTick, kImmediate | kCompileOnly},
    {"find", Find, 0},
    {"execute",
     [](FICL_VM* vm) {
         VM_;
         m.Execute(static_cast<FICL_WORD*>(m.PopPtr()));
     },
     0},
    {">body",
     [](FICL_VM* vm) {
         VM_;
         m.Need(1);
         m.CheckXt(m.At(0).p);
         m.At(0).p = Body(static_cast<FICL_WORD*>(m.At(0).p));
     },
     0},
    {"exit", nullptr, kCompileOnly, kOpExit},

    // Control structures
    {"if",
     [](FICL_VM* vm) {
         VM_;
         // Leaves the empty target cell for "else" or "then" to fill in.
         PushCs(m, Mark(m, m.sys.rt.zeroBranch), kOrig);
     },
     kImmediate | kCompileOnly},
    {"else",
     [](FICL_VM* vm) {
         VM_;
         CELL* orig = PopCs(m, kOrig);
         // The jump over the else part is compiled before the "if" target is resolved, so a false
         // condition lands behind that jump.
         CELL* slot = Mark(m, m.sys.rt.branch);
         Resolve(m, orig);
         PushCs(m, slot, kOrig);
     },
     kImmediate | kCompileOnly},
    {"then",
     [](FICL_VM* vm) {
         VM_;
         Resolve(m, PopCs(m, kOrig));
     },
     kImmediate | kCompileOnly},
    {"begin",
     [](FICL_VM* vm) {
         VM_;
         PushCs(m, Here(m), kDest);
     },
     kImmediate | kCompileOnly},
    {"until",
     [](FICL_VM* vm) {
         VM_;
         CompileJump(m, m.sys.rt.zeroBranch, PopCs(m, kDest));
     },
     kImmediate | kCompileOnly},
    {"while",
     [](FICL_VM* vm) {
         VM_;
         // The forward exit is put beneath the loop start, because "repeat" first needs the start
         // for its jump back and then the exit.
         CELL* dest = PopCs(m, kDest);
         PushCs(m, Mark(m, m.sys.rt.zeroBranch), kOrig);
         PushCs(m, dest, kDest);
     },
     kImmediate | kCompileOnly},
    {"repeat",
     [](FICL_VM* vm) {
         VM_;
         CompileJump(m, m.sys.rt.branch, PopCs(m, kDest));
         // Resolved after the backward jump, so a failed "while" continues behind the whole loop.
         Resolve(m, PopCs(m, kOrig));
     },
     kImmediate | kCompileOnly},
    {"do",
     [](FICL_VM* vm) {
         VM_;
         // The open cell receives the address behind the loop, which "leave" later finds on the
         // return stack.
         PushCs(m, Mark(m, m.sys.rt.doDo), kDoSys);
     },
     kImmediate | kCompileOnly},
    {"loop",
     [](FICL_VM* vm) {
         VM_;
         CELL* slot = PopCs(m, kDoSys);
         // slot is the cell holding the exit address, so slot + 1 is the first instruction of the
         // body. The exit is resolved afterwards and thus lies behind this jump.
         CompileJump(m, m.sys.rt.loop, slot + 1);
         Resolve(m, slot);
     },
     kImmediate | kCompileOnly},
    {"+loop",
     [](FICL_VM* vm) {
         VM_;
         CELL* slot = PopCs(m, kDoSys);
         CompileJump(m, m.sys.rt.plusLoop, slot + 1);
         Resolve(m, slot);
     },
     kImmediate | kCompileOnly},
    {"i", nullptr, kCompileOnly, kOpI},
    {"j",
     [](FICL_VM* vm) {
         VM_;
         // A running loop keeps three cells on the return stack, so a second loop around it means
         // at least six. The fourth cell from the top is the outer loop's index.
         if (m.rs.sp - m.rs.base < 6)
             Throw(-26);
         m.Push(m.rs.sp[-4].i);
     },
     kCompileOnly},
    {"leave",
     [](FICL_VM* vm) {
         VM_;
         if (m.rs.sp - m.rs.base < 3)
             Throw(-26);
         // The lowest of the loop's three cells is the exit address; it is read before the three
         // are removed.
         CELL exit = m.rs.sp[-3];
         m.rs.sp -= 3;
         m.Jump(exit);
     },
     kCompileOnly},
    {"unloop",
     [](FICL_VM* vm) {
         VM_;
         if (m.rs.sp - m.rs.base < 3)
             Throw(-26);
         // Removes the loop's cells without jumping, which is needed before "exit" inside a loop,
         // since the return address lies beneath them.
         m.rs.sp -= 3;
     },
     kCompileOnly},

    // System
    {"quit", [](FICL_VM*) { throw Halt{VM_QUIT}; }, 0},
    {"abort", [](FICL_VM*) { Throw(-1); }, 0},
    {"catch", Catch, 0},
    {"throw", ThrowWord, 0},
    {"environment?", EnvironmentQuery, 0},
};

#undef VM_

// Makes a compile-only runtime word from a function; the overload below does the same for an
// operation number.
FICL_WORD* Runtime(System& sys, const char* name, FICL_CODE code)
{
    return sys.Make(name, code, kCompileOnly, false);
}

FICL_WORD* Runtime(System& sys, const char* name, FICL_UNS op)
{
    return sys.MakeFixed(name, op, kCompileOnly, false);
}

} // namespace

// Creates the runtime words first, then the table and the environment answers, and returns false
// as soon as one stage fails.
bool AddCoreWords(System& sys)
{
    RuntimeWords& rt = sys.rt;
    rt.lit = Runtime(sys, "(lit)", kOpLit);
    rt.fLit = Runtime(sys, "(flit)", kOpFLit);
    rt.branch = Runtime(sys, "(branch)", kOpBranch);
    rt.zeroBranch = Runtime(sys, "(0branch)", kOpZeroBranch);
    rt.doDo = Runtime(sys, "(do)", kOpDo);
    rt.loop = Runtime(sys, "(loop)", kOpLoop);
    rt.plusLoop = Runtime(sys, "(+loop)", kOpPlusLoop);
    rt.semi = Runtime(sys, "(;)", kOpExit);
    rt.sLit = Runtime(sys, "(s\")", SLit);
    rt.dotQuote = Runtime(sys, "(.\")", DotQuoteRt);
    rt.abortQuote = Runtime(sys, "(abort\")", AbortQuoteRt);
    rt.does = Runtime(sys, "(does>)", DoesRt);
    if (!rt.lit || !rt.fLit || !rt.branch || !rt.zeroBranch || !rt.doDo || !rt.loop ||
        !rt.plusLoop || !rt.semi || !rt.sLit || !rt.dotQuote || !rt.abortQuote || !rt.does)
        return false;
    if (!BuildAll(sys, kCore) || !AddEnvironment(sys))
        return false;
    // These three are ordinary words from the table, so they can be looked up only after BuildAll
    // has succeeded. Postpone, endcase and action-of compile them.
    rt.compileComma = sys.dict.Find("compile,");
    rt.drop = sys.dict.Find("drop");
    rt.fetch = sys.dict.Find("@");
    return true;
}

} // namespace Forth
