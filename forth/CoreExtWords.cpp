// CORE EXT words, with the double-number and string words scripts commonly use.

#include "forth/Compiling.h"
#include "forth/Numbers.h"

#include <algorithm>
#include <cstring>

namespace Forth {

namespace {

// Supplies the CORE EXT, double-number and string words as one table of primitives, plus the
// runtime words that compiled definitions call. AddCoreExtWords makes the runtime words first and
// keeps them in sys.rt; the immediate words of the table then compile them, followed by an inline
// cell or string that the runtime word reads through m.ip. Control structures pass tagged address
// pairs on the data stack between their opening and closing words. Some words compile entries of
// sys.rt that AddCoreWords fills in, such as branch, drop and fetch, so both functions must have
// run before a script compiles anything.
void CLit(FICL_VM* vm)
{
    Machine& m = M(vm);
    auto* p = reinterpret_cast<char*>(m.ip);
    if (!m.sys.dict.Contains(p, 1))
        Throw(-9, "Error: invalid instruction address");
    // Despite its name this counts cells: the count byte plus the characters, rounded up. With
    // eight-byte cells a count of 10 gives (1 + 10 + 7) / 8 = 2, so m.ip skips two cells.
    std::size_t bytes = (1u + static_cast<unsigned char>(p[0]) + sizeof(CELL) - 1) / sizeof(CELL);
    // The length came from the dictionary itself, so the whole padded string is checked before
    // m.ip moves past it.
    if (!m.sys.dict.Contains(p, bytes * sizeof(CELL)))
        Throw(-9, "Error: invalid instruction address");
    m.ip += bytes;
    m.PushPtr(p);
}

// Runtime part of "of". On a match both values are gone and execution runs on into the branch
// body; otherwise the tested value stays on the stack for the next "of" or for the drop that
// endcase compiles.
void OfRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    // The inline target is read first on both paths, because reading it also moves m.ip past the
    // cell to the start of the branch body.
    CELL next = m.Inline();
    m.Need(2);
    FICL_INT x2 = m.Pop();
    if (m.At(0).i == x2)
        m.Pop();
    else
        m.Jump(next);
}

// Runtime part of "to" and "is": the inline cell holds the address of the target's body, put there
// by StoreInto.
void ToRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    CELL target = m.Inline();
    m.CheckWrite(target.p, sizeof(CELL));
    static_cast<CELL*>(target.p)->i = m.Pop();
}

void FToRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    CELL target = m.Inline();
    m.CheckWrite(target.p, sizeof(CELL));
    static_cast<CELL*>(target.p)->f = m.FPop();
}

// The top value goes to the second cell, which is the layout DefineTwoCells creates and the
// interpreting path of StoreInto also writes.
void TwoToRt(FICL_VM* vm)
{
    Machine& m = M(vm);
    CELL target = m.Inline();
    m.CheckWrite(target.p, 2 * sizeof(CELL));
    m.Need(2);
    auto* body = static_cast<CELL*>(target.p);
    body[1].i = m.Pop();
    body[0].i = m.Pop();
}

// Opens a definition without a name and leaves its execution token on the stack. Semicolon closes
// it like a named one, but does not make it the dictionary head because its name length is zero.
void NoName(FICL_VM* vm)
{
    Machine& m = M(vm);
    if (m.defining)
        Throw(-29);
    m.sys.dict.Align();
    // The position and the previous last word are taken before Make changes them, so they describe
    // the dictionary without the new word.
    char* start = m.sys.dict.here;
    FICL_WORD* before = m.sys.last;
    FICL_WORD* w = m.sys.Make("", DoColon, 0, false);
    if (!w)
        Throw(-8);
    // The token must be pushed before defDepth is recorded: Semicolon demands the same depth
    // again, and the token has to be part of it.
    m.PushPtr(w);
    m.defining = w;
    m.defStart = start;
    m.lastBefore = before;
    m.defDepth = static_cast<FICL_INT>(m.Depth());
    m.state = FICL_COMPILE;
}

void TwoVariable(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Create(m.ParseNeeded(), DoCreate);
    m.Comma(CELL{.i = 0});
    m.Comma(CELL{.i = 0});
}

// Shared by 2constant and 2value. For "1 2 2constant p" the body holds 1 and then 2, so the cell
// that was on top comes second.
void DefineTwoCells(Machine& m, FICL_CODE code)
{
    m.Need(2);
    std::string_view name = m.ParseNeeded();
    FICL_INT x2 = m.Pop();
    FICL_INT x1 = m.Pop();
    m.Create(name, code);
    m.Comma(CELL{.i = x1});
    m.Comma(CELL{.i = x2});
}

void TwoConstant(FICL_VM* vm)
{
    DefineTwoCells(M(vm), DoTwoConstant);
}

// The old word is looked up before the new one is created, so "synonym x x" refers to the earlier
// x and not to itself.
void Synonym(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view name = m.ParseNeeded();
    FICL_WORD* old = m.FindNeeded(m.ParseNeeded());
    FICL_WORD* w = m.Create(name, DoSynonym);
    // The new word needs the same immediate and compile-only behaviour as the old one; the other
    // flags stay as Create set them.
    w->flags |= old->flags & (kImmediate | kCompileOnly);
    w->aux.p = old;
}

// d1 * n1 / +n2 with a triple-cell product; the quotient is truncated towards zero.
void MStarSlash(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(4);
    FICL_INT n2 = m.Pop();
    FICL_INT n1 = m.Pop();
    I128 d1 = m.PopD();
    if (n2 == 0)
        Throw(-10);
    if (n2 < 0)
        Throw(-24);
    // The work is done on magnitudes and the sign is put back at the end, which gives truncation:
    // -7 * 3 / 2 becomes 21 / 2 = 10 and then -10.
    bool negative = (d1 < 0) != (n1 < 0);
    // Negating in unsigned arithmetic also handles the most negative value, whose magnitude does
    // not fit the signed type.
    U128 a = d1 < 0 ? 0 - static_cast<U128>(d1) : static_cast<U128>(d1);
    U128 b = n1 < 0 ? 0 - static_cast<U128>(static_cast<I128>(n1)) : static_cast<U128>(n1);
    // a * b as three 64-bit limbs, high first.
    U128 low = static_cast<FICL_UNS>(a) * b;
    // Cannot overflow: the upper half of a and the whole of b are at most 2^63, so their product
    // is at most 2^126 and the carry from low still fits.
    U128 high = (a >> 64) * b + (low >> 64);
    FICL_UNS limbs[3] = {static_cast<FICL_UNS>(high >> 64), static_cast<FICL_UNS>(high),
                         static_cast<FICL_UNS>(low)};
    auto d = static_cast<FICL_UNS>(n2);
    U128 rem = 0;
    FICL_UNS q[3];
    // Long division, one 64-bit limb at a time. The remainder is below d, so cur / d is below 2^64
    // and fits its limb of q.
    for (int i = 0; i < 3; ++i) {
        U128 cur = (rem << 64) | limbs[i];
        q[i] = static_cast<FICL_UNS>(cur / d);
        rem = cur % d;
    }
    U128 quot = (static_cast<U128>(q[1]) << 64) | q[2];
    U128 limit = static_cast<U128>(1) << 127; // -2^127 is reachable only when negative
    // A non-zero top limb means the quotient needs more than 128 bits. A magnitude of exactly
    // 2^127 is allowed for a negative result alone.
    if (q[0] != 0 || quot > limit || (quot == limit && !negative))
        Throw(-11);
    m.PushD(negative ? static_cast<I128>(0 - quot) : static_cast<I128>(quot));
}

// n>r keeps the cells in stack order under their count; nr> gives them back.
void NToR(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_INT n = m.Pop();
    if (n < 0)
        Throw(-24);
    auto count = static_cast<FICL_UNS>(n);
    m.Need(count);
    // The extra cell is for the count. Room is checked before the copy, so on overflow the cells
    // are still on the data stack, though n itself has been popped.
    if (static_cast<FICL_UNS>(m.rs.base + m.rs.nCells - m.rs.sp) < count + 1)
        Throw(-5);
    // Both stacks grow upwards with sp just past the top cell, so a block copy keeps the order.
    CopyBytes(m.rs.sp, m.ds.sp - count, count * sizeof(CELL));
    m.rs.sp += count;
    m.ds.sp -= count;
    m.RPush(CELL{.i = n});
}

// The count is read in place, and both stacks are checked before either is changed. With 3 on top,
// three further cells must lie beneath it on the return stack.
void NRFrom(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.RNeed(1);
    FICL_INT n = m.rs.sp[-1].i;
    auto count = static_cast<FICL_UNS>(n);
    if (n < 0 || static_cast<FICL_UNS>(m.rs.sp - m.rs.base) - 1 < count)
        Throw(-6);
    m.Room(count + 1);
    m.rs.sp -= 1 + count;
    CopyBytes(m.ds.sp, m.rs.sp, count * sizeof(CELL));
    m.ds.sp += count;
    m.Push(n);
}

void Value(FICL_VM* vm)
{
    DefineWithCell(M(vm), DoValue);
}

// The body starts as a null pointer; "is" or "defer!" stores the action later.
void Defer(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Create(m.ParseNeeded(), DoDefer);
    m.Comma(CELL{.p = nullptr});
}

// The size is popped and tested before Create, so a negative size leaves no half-made word behind.
void BufferColon(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(1);
    std::string_view name = m.ParseNeeded();
    FICL_INT n = m.Pop();
    if (n < 0)
        Throw(-24);
    m.Create(name, DoCreate);
    m.Allot(n);
}

// Saves the dictionary position, its head and the last word in the body of the new word. They are
// read before Create, so the saved state does not include the marker itself.
void Marker(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view name = m.ParseNeeded();
    m.sys.dict.Align();
    char* here = m.sys.dict.here;
    FICL_WORD* head = m.sys.dict.head;
    FICL_WORD* last = m.sys.last;
    m.Create(name, DoMarker);
    m.Comma(CELL{.p = here});
    m.Comma(CELL{.p = head});
    m.Comma(CELL{.p = last});
}

// to / is: store into a value or deferred word, now or when the definition runs.
void StoreInto(Machine& m, FICL_UNS kind, const char* what)
{
    std::string_view name = m.ParseNeeded();
    FICL_WORD* w = m.FindNeeded(name);
    bool isFloat = w->code == kOpFValue;
    bool isDouble = w->code == kOpTwoValue;
    // "is" accepts deferred words and nothing else, while "to" accepts single, floating and double
    // values but no deferred word.
    bool ok = kind == kOpDefer ? w->code == kOpDefer : (w->code == kOpValue || isFloat || isDouble);
    if (!ok)
        Throw(-32, Cat("Error: ", name, " is not a ", what));
    CELL* body = Body(w);
    m.CheckWrite(body, isDouble ? 2 * sizeof(CELL) : sizeof(CELL));
    if (m.state != FICL_INTERPRET) {
        // When compiling, the name is resolved now: the definition gets the storing word for that
        // kind of value, followed by the body address as its inline cell. The value is popped when
        // the definition runs.
        m.CompileXt(isFloat ? m.sys.rt.fTo : isDouble ? m.sys.rt.twoTo : m.sys.rt.to);
        m.Comma(CELL{.p = body});
    } else if (isFloat) {
        body->f = m.FPop();
    } else if (isDouble) {
        m.Need(2);
        body[1].i = m.Pop();
        body[0].i = m.Pop();
    } else {
        body->i = m.Pop();
    }
}

// Turns a token from the stack or a name lookup into a deferred word. The token is checked before
// its code field is read, since a script can supply an arbitrary number.
FICL_WORD* DeferOf(Machine& m, void* xt)
{
    m.CheckXt(xt);
    auto* w = static_cast<FICL_WORD*>(xt);
    if (w->code != kOpDefer)
        Throw(-21, Cat("Error: ", NameOf(w), " is not deferred"));
    return w;
}

void ActionOf(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view name = m.ParseNeeded();
    FICL_WORD* w = DeferOf(m, m.FindNeeded(name));
    if (m.state != FICL_INTERPRET) {
        // The action may change later: compile a fetch of the current one.
        m.CompileLit(static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(Body(w))));
        m.CompileXt(m.sys.rt.fetch);
    } else {
        m.Push(Body(w)->i);
    }
}

// Reads up to the next unescaped quote and returns the text with its escapes replaced. The result
// is a new string because it can differ in length from the source: \x41 turns four characters into
// one, \m turns two into a CR and LF pair.
std::string ParseEscaped(Machine& m)
{
    std::string out;
    std::string_view rest = m.Remaining();
    std::size_t i = 0;
    // DigitValue serves bases up to 36, so digits of 16 and above are refused here.
    auto hex = [](char c) { return DigitValue(c) >= 0 && DigitValue(c) < 16 ? DigitValue(c) : -1; };
    while (i < rest.size() && rest[i] != '"') {
        char c = rest[i++];
        // A backslash as the very last character has nothing to escape and is kept as it is.
        if (c != '\\' || i >= rest.size()) {
            out += c;
            continue;
        }
        char e = rest[i++];
        switch (e) {
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'e':
            out += '\x1b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'l':
            out += '\n';
            break;
        case 'm':
            out += "\r\n";
            break;
        case 'n':
            out += '\n';
            break;
        case 'q':
            out += '"';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'z':
            out += '\0';
            break;
        case 'x':
            // Both hex digits must be present. Otherwise just the x is kept and the following
            // characters are read as ordinary text, so \x4g gives x4g.
            if (i + 1 < rest.size() && hex(rest[i]) >= 0 && hex(rest[i + 1]) >= 0) {
                out += static_cast<char>(hex(rest[i]) * 16 + hex(rest[i + 1]));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default:
            // An unknown escape stands for the character itself, which covers an escaped quote and
            // a doubled backslash.
            out += e;
            break;
        }
    }
    if (i < rest.size())
        ++i; // the closing quote
    // i counts from the start of rest, so the offset of rest within the source line is added to
    // get the new input position. Without a closing quote that position is the end of the text.
    if (m.source)
        m.toIn.u = static_cast<FICL_UNS>(rest.data() - m.source->text) + i;
    return out;
}

void ParseNameWord(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view s = m.ParseName();
    m.Room(2);
    // For an empty name the address is the current input position, with length 0.
    m.PushPtr(s.empty() ? m.Remaining().data() : s.data());
    m.PushU(s.size());
}

// The saved input: where the current line starts (a file position, or the text of a string
// source, which tells two strings apart), its line number, >IN and the source id.
constexpr FICL_INT kSavedInputCells = 4;

// Pushes line start, line number, input position and source id, then the count 4. RestoreInput
// pops them in the opposite order, so the two must change together.
void SaveInput(FICL_VM* vm)
{
    Machine& m = M(vm);
    const Source* s = m.source;
    // Room for the four values and their count is requested once, before the first push.
    m.Room(kSavedInputCells + 1);
    if (!s)
        m.Push(0);
    else if (s->file)
        m.Push(s->lineStart);
    else
        m.PushPtr(s->text);
    m.Push(s ? s->line : 0);
    m.Push(m.toIn.i);
    m.Push(m.sourceID.i);
    m.Push(kSavedInputCells);
}

// Succeeds (false) only for the input source that was saved; a file source reads the saved
// line again.
void RestoreInput(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_INT n = m.Pop();
    if (n < 0 || static_cast<FICL_UNS>(n) > m.Depth())
        Throw(-4);
    // A count other than 4 cannot come from SaveInput. The cells it announces are dropped and
    // failure is reported, while the input stays untouched.
    if (n != kSavedInputCells) {
        m.ds.sp -= n;
        m.PushFlag(true);
        return;
    }
    const FICL_INT id = m.Pop();
    const FICL_INT in = m.Pop();
    const FICL_INT line = m.Pop();
    const FICL_INT start = m.Pop();
    Source* s = m.source;
    bool restored = s && m.sourceID.i == id;
    if (restored && s->file) {
        // The file is read again just when it has moved to another line. If it is still on the
        // saved line, setting the input position back is enough.
        if (start != s->lineStart || line != s->line)
            restored = s->Reread(static_cast<long>(start), line);
    } else if (restored) {
        restored = start == static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(s->text));
    }
    if (restored)
        m.toIn.i = in;
    m.PushFlag(!restored);
}

// Copies one byte at a time from the low end, so an overlapping copy to a higher address repeats
// data: moving 3 bytes of "abcd" up by one gives "aaaa". A block copy would not guarantee this.
void CMove(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    FICL_UNS n = m.PopU();
    char* to = m.PopWritableBuffer(n);
    char* from = m.PopBuffer(n);
    for (FICL_UNS i = 0; i < n; ++i)
        to[i] = from[i];
}

// Copies from the high end down, so a block can be moved up over itself intact: moving 3 bytes of
// "abcd" up by one gives "aabc".
void CMoveUp(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(3);
    FICL_UNS n = m.PopU();
    char* to = m.PopWritableBuffer(n);
    char* from = m.PopBuffer(n);
    for (FICL_UNS i = n; i > 0; --i)
        to[i - 1] = from[i - 1];
}

void Compare(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(4);
    FICL_UNS n2 = m.PopU();
    char* s2 = m.PopBuffer(n2);
    FICL_UNS n1 = m.PopU();
    char* s1 = m.PopBuffer(n1);
    // The shared length is compared first; if it is equal, the shorter string is the smaller one,
    // so "ab" against "abc" gives -1. memcmp is skipped for length 0.
    std::size_t common = static_cast<std::size_t>(std::min(n1, n2));
    int r = common != 0 ? std::memcmp(s1, s2, common) : 0;
    if (r == 0)
        r = n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
    // memcmp promises just the sign of its result, so it is reduced to -1, 0 or 1.
    m.Push(r < 0 ? -1 : r > 0 ? 1 : 0);
}

void Search(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(4);
    FICL_UNS n2 = m.PopU();
    char* s2 = m.PopBuffer(n2);
    // The first string stays on the stack while searching, so a failed search returns it unchanged
    // under a 0.
    FICL_UNS n1 = m.At(0).u;
    char* s1 = static_cast<char*>(m.At(1).p);
    m.Check(s1, n1);
    std::string_view hay(s1, static_cast<std::size_t>(n1));
    std::size_t at = hay.find(std::string_view(s2, static_cast<std::size_t>(n2)));
    if (at == std::string_view::npos) {
        m.Push(0);
        return;
    }
    // The string is cut to start at the match: finding "ll" in "hello" moves the address by 2 and
    // leaves length 3. An empty pattern matches at offset 0.
    m.At(1).p = s1 + at;
    m.At(0).u = n1 - at;
    m.PushFlag(true);
}

// Shortens the length in place and keeps the address. Only blanks are removed, not tabs, and a
// string of blanks ends with length 0.
void MinusTrailing(FICL_VM* vm)
{
    Machine& m = M(vm);
    m.Need(2);
    FICL_UNS n = m.At(0).u;
    auto* p = static_cast<char*>(m.At(1).p);
    m.Check(p, n);
    while (n > 0 && p[n - 1] == ' ')
        --n;
    m.At(0).u = n;
}

// Pads on the left up to width: "-42" in width 5 gets two blanks. Longer text is printed whole,
// and a width of zero or less adds nothing.
void PrintRight(Machine& m, std::string text, FICL_INT width)
{
    // Checked before padding, so a huge width from a script does not become a huge string.
    if (width > kMaxFieldWidth)
        Throw(-24);
    if (width > 0 && static_cast<FICL_UNS>(width) > text.size())
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    m.Out(text, false);
}

// Shorthand for the lambdas of the table; it relies on their parameter being called vm and is
// undefined again after the table.
#define VM_ Machine& m = M(vm)

// Name, code and flags of each word, handed to BuildAll. At(0) is the top of the stack. Words with
// several operands, such as d+, ask Need for the full number before the first pop, so that a short
// stack is noticed while the operands are still in place.
const Primitive kCoreExt[] = {
    // Stack
    {"-rot",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         // 1 2 3 becomes 3 1 2.
         CELL x3 = m.At(0);
         m.At(0) = m.At(1);
         m.At(1) = m.At(2);
         m.At(2) = x3;
     },
     0},
    {"nip",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         m.At(1) = m.At(0);
         m.Pop();
     },
     0},
    {"tuck",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         m.Room(1);
         // 1 2 becomes 2 1 2: the two cells are swapped in place and the old top is pushed again.
         CELL x2 = m.At(0);
         m.At(0) = m.At(1);
         m.At(1) = x2;
         m.Push(x2.i);
     },
     0},
    {"pick",
     [](FICL_VM* vm) {
         VM_;
         // u is popped before it is compared, so it counts from the cell beneath it: 0 copies the
         // top and u must be below the remaining depth.
         FICL_UNS u = m.PopU();
         if (u >= m.Depth())
             Throw(-4);
         m.Push(m.At(u).i);
     },
     0},
    {"roll",
     [](FICL_VM* vm) {
         VM_;
         FICL_UNS u = m.PopU();
         if (u >= m.Depth())
             Throw(-4);
         CELL x = m.At(u);
         // Runs from the deep end so that a cell is read before it is overwritten. With u = 2, 1 2
         // 3 becomes 2 3 1; u = 0 changes nothing.
         for (FICL_UNS i = u; i > 0; --i)
             m.At(i) = m.At(i - 1);
         m.At(0) = x;
     },
     0},
    {"2rot",
     [](FICL_VM* vm) {
         VM_;
         m.Need(6);
         // 1 2 3 4 5 6 becomes 3 4 5 6 1 2. The deepest pair is saved because the shift overwrites
         // it first.
         CELL a = m.At(5), b = m.At(4);
         for (int i = 5; i >= 2; --i)
             m.At(static_cast<FICL_UNS>(i)) = m.At(static_cast<FICL_UNS>(i - 2));
         m.At(1) = a;
         m.At(0) = b;
     },
     0},
    {"2>r",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         // The return stack is checked before the data stack is touched.
         if (m.rs.sp + 2 > m.rs.base + m.rs.nCells)
             Throw(-5);
         CELL x2 = *--m.ds.sp;
         CELL x1 = *--m.ds.sp;
         // x1 goes first so that the pair keeps its order, which 2r> and 2r@ rely on.
         m.RPush(x1);
         m.RPush(x2);
     },
     kCompileOnly},
    {"2r>",
     [](FICL_VM* vm) {
         VM_;
         m.RNeed(2);
         m.Room(2);
         CELL x2 = m.RPop();
         CELL x1 = m.RPop();
         m.Push(x1.i);
         m.Push(x2.i);
     },
     kCompileOnly},
    {"2r@",
     [](FICL_VM* vm) {
         VM_;
         m.RNeed(2);
         m.Room(2);
         m.Push(m.rs.sp[-2].i);
         m.Push(m.rs.sp[-1].i);
     },
     kCompileOnly},

    // Arithmetic and logic
    {"<>",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT b = m.Pop();
         m.PushFlag(m.Pop() != b);
     },
     0},
    {"u>",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS b = m.PopU();
         m.PushFlag(m.PopU() > b);
     },
     0},
    {"0<>",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.Pop() != 0);
     },
     0},
    {"0>",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.Pop() > 0);
     },
     0},
    {"within",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_UNS hi = m.PopU();
         FICL_UNS lo = m.PopU();
         FICL_UNS x = m.PopU();
         // One unsigned comparison tests lo <= x < hi, and it works for signed ranges too because
         // the subtraction wraps. For 3 to 7, x = 5 gives 2 < 4, x = 7 gives 4 < 4 and x = 2 wraps
         // to a huge number. If lo equals hi, nothing is within.
         m.PushFlag(x - lo < hi - lo);
     },
     0},
    {"true", [](FICL_VM* vm) { M(vm).Push(-1); }, 0},
    {"false", [](FICL_VM* vm) { M(vm).Push(0); }, 0},

    // Double numbers
    {"d+",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         // The sum is formed unsigned so that overflow wraps around; signed overflow would be
         // undefined.
         auto b = static_cast<U128>(m.PopD());
         m.PushD(static_cast<I128>(static_cast<U128>(m.PopD()) + b));
     },
     0},
    {"d-",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         auto b = static_cast<U128>(m.PopD());
         m.PushD(static_cast<I128>(static_cast<U128>(m.PopD()) - b));
     },
     0},
    {"m+",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         // n is sign-extended to 128 bits first, so adding -1 really subtracts one.
         auto n = static_cast<U128>(static_cast<I128>(m.Pop()));
         m.PushD(static_cast<I128>(static_cast<U128>(m.PopD()) + n));
     },
     0},
    {"dnegate",
     [](FICL_VM* vm) {
         VM_;
         m.PushD(static_cast<I128>(0 - static_cast<U128>(m.PopD())));
     },
     0},
    {"dabs",
     [](FICL_VM* vm) {
         VM_;
         I128 d = m.PopD();
         // The most negative double has no positive counterpart and comes back unchanged.
         m.PushD(d < 0 ? static_cast<I128>(0 - static_cast<U128>(d)) : d);
     },
     0},
    {"d=",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         I128 b = m.PopD();
         m.PushFlag(m.PopD() == b);
     },
     0},
    {"d<",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         I128 b = m.PopD();
         m.PushFlag(m.PopD() < b);
     },
     0},
    {"du<",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         auto b = static_cast<U128>(m.PopD());
         m.PushFlag(static_cast<U128>(m.PopD()) < b);
     },
     0},
    {"d0=",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.PopD() == 0);
     },
     0},
    {"d0<",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.PopD() < 0);
     },
     0},
    {"d2*",
     [](FICL_VM* vm) {
         VM_;
         m.PushD(static_cast<I128>(static_cast<U128>(m.PopD()) << 1));
     },
     0},
    {"d2/",
     [](FICL_VM* vm) {
         VM_;
         // An arithmetic shift, so it rounds down: -3 becomes -2.
         m.PushD(m.PopD() >> 1);
     },
     0},
    {"dmax",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         I128 b = m.PopD();
         m.PushD(std::max(m.PopD(), b));
     },
     0},
    {"dmin",
     [](FICL_VM* vm) {
         VM_;
         m.Need(4);
         I128 b = m.PopD();
         m.PushD(std::min(m.PopD(), b));
     },
     0},
    {"d>s",
     [](FICL_VM* vm) {
         VM_;
         I128 d = m.PopD();
         // Keeps the low 64 bits and drops the rest, so the value survives if it fits one cell.
         m.Push(static_cast<FICL_INT>(static_cast<FICL_UNS>(static_cast<U128>(d))));
     },
     0},

    // Memory
    {"unused",
     [](FICL_VM* vm) {
         VM_;
         m.PushU(m.sys.dict.Unused());
     },
     0},
    {"pad",
     [](FICL_VM* vm) {
         VM_;
         m.PushPtr(m.pad.data());
     },
     0},
    {"erase", [](FICL_VM* vm) { Fill(M(vm), 0, false); }, 0},
    {"blank", [](FICL_VM* vm) { Fill(M(vm), ' ', false); }, 0},
    {"cmove", CMove, 0},
    {"cmove>", CMoveUp, 0},
    {"compare", Compare, 0},
    {"search", Search, 0},
    {"/string",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_UNS n = m.PopU();
         // Both subtraction and addition wrap, so a negative n moves the start back: 2 on "hello"
         // gives "llo", and -2 on that gives "hello" again.
         m.At(1).u += n;
         m.At(0).u -= n;
     },
     0},
    {"-trailing", MinusTrailing, 0},

    // Output
    {"x.",
     [](FICL_VM* vm) {
         VM_;
         // Prints in base 16 whatever m.base holds.
         PrintNumber(m, FormatUnsigned(m.PopU(), 16));
     },
     0},
    {"d.",
     [](FICL_VM* vm) {
         VM_;
         PrintNumber(m, FormatSigned(m.PopD(), Base(m)));
     },
     0},
    {".r",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT w = m.Pop();
         PrintRight(m, FormatSigned(m.Pop(), Base(m)), w);
     },
     0},
    {"u.r",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_INT w = m.Pop();
         PrintRight(m, FormatUnsigned(m.PopU(), Base(m)), w);
     },
     0},
    {"d.r",
     [](FICL_VM* vm) {
         VM_;
         m.Need(3);
         FICL_INT w = m.Pop();
         PrintRight(m, FormatSigned(m.PopD(), Base(m)), w);
     },
     0},
    {".ver", [](FICL_VM* vm) { M(vm).Out("lumo forth 3.03", true); }, 0},
    {"holds",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS n = m.PopU();
         char* p = m.PopBuffer(n);
         // Hold fills its buffer from the end towards the start, so the characters go in last to
         // first.
         for (FICL_UNS i = n; i > 0; --i)
             Hold(m, p[i - 1]);
     },
     0},
    {"hex", [](FICL_VM* vm) { vm->base = 16; }, 0},

    // Input
    {"\\", [](FICL_VM* vm) { M(vm).RestOfLine(); }, kImmediate},
    {".(",
     [](FICL_VM* vm) {
         VM_;
         m.Out(m.Parse(')'), false);
     },
     kImmediate},
    {"parse",
     [](FICL_VM* vm) {
         VM_;
         char delim = static_cast<char>(m.Pop());
         std::string_view s = m.Parse(delim);
         m.Room(2);
         m.PushPtr(s.data());
         m.PushU(s.size());
     },
     0},
    {"parse-name", ParseNameWord, 0},
    {"source-id",
     [](FICL_VM* vm) {
         VM_;
         m.Push(m.sourceID.i);
     },
     0},
    {"refill",
     [](FICL_VM* vm) {
         VM_;
         // Without an input source the result is false, and Refill is not called.
         m.PushFlag(m.source && m.source->Refill());
     },
     0},
    {"save-input", SaveInput, 0},
    {"restore-input", RestoreInput, 0},
    {"s\\\"",
     [](FICL_VM* vm) {
         VM_;
         // s is a local string, so StringLiteral gets the text into the definition or into a
         // transient buffer before this word returns.
         std::string s = ParseEscaped(m);
         StringLiteral(m, s);
     },
     kImmediate},
    {"c\"",
     [](FICL_VM* vm) {
         VM_;
         m.CompileString(m.sys.rt.cLit, m.Parse('"'));
     },
     kImmediate | kCompileOnly},

    // Defining words
    {":noname", NoName, 0},
    {"2variable", TwoVariable, 0},
    {"2constant", TwoConstant, 0},
    {"value", Value, 0},
    {"2value", [](FICL_VM* vm) { DefineTwoCells(M(vm), DoTwoValue); }, 0},
    {"synonym", Synonym, 0},
    {"m*/", MStarSlash, 0},
    {"n>r", NToR, kCompileOnly},
    {"nr>", NRFrom, kCompileOnly},
    {"sliteral",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         FICL_UNS n = m.PopU();
         char* p = m.PopBuffer(n);
         // Takes a string that exists at compile time and builds it into the definition in the
         // form s" uses.
         m.CompileString(m.sys.rt.sLit, std::string_view(p, static_cast<std::size_t>(n)));
     },
     kImmediate | kCompileOnly},
    {"to", [](FICL_VM* vm) { StoreInto(M(vm), kOpValue, "value"); }, kImmediate},
    {"defer", Defer, 0},
    {"is", [](FICL_VM* vm) { StoreInto(M(vm), kOpDefer, "deferred word"); }, kImmediate},
    {"defer@",
     [](FICL_VM* vm) {
         VM_;
         FICL_WORD* w = DeferOf(m, m.PopPtr());
         m.Push(Body(w)->i);
     },
     0},
    {"defer!",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         // The deferred word is on top, the new action beneath it. Both tokens and the body are
         // checked before the store.
         FICL_WORD* w = DeferOf(m, m.PopPtr());
         void* xt = m.PopPtr();
         m.CheckXt(xt);
         m.CheckWrite(Body(w), sizeof(CELL));
         Body(w)->p = xt;
     },
     0},
    {"action-of", ActionOf, kImmediate},
    {"buffer:", BufferColon, 0},
    {"marker", Marker, 0},
    {"compile-only",
     [](FICL_VM* vm) {
         VM_;
         m.sys.ChangeableLast()->flags |= kCompileOnly;
     },
     0},
    {"2literal",
     [](FICL_VM* vm) {
         VM_;
         m.Need(2);
         // x2 is popped first but compiled last, so that the pair has its original order when the
         // definition runs.
         FICL_INT x2 = m.Pop();
         m.CompileLit(m.Pop());
         m.CompileLit(x2);
     },
     kImmediate | kCompileOnly},
    {"[compile]",
     [](FICL_VM* vm) {
         VM_;
         // The named word is compiled even if it is immediate, where plain use would run it at
         // once.
         m.CompileXt(m.FindNeeded(m.ParseNeeded()));
     },
     kImmediate | kCompileOnly},

    // Control structures
    {"ahead",
     [](FICL_VM* vm) {
         VM_;
         // An unconditional forward jump with an open target; it carries the same tag as "if", so
         // "then" closes it.
         PushCs(m, Mark(m, m.sys.rt.branch), kOrig);
     },
     kImmediate | kCompileOnly},
    {"again",
     [](FICL_VM* vm) {
         VM_;
         CompileJump(m, m.sys.rt.branch, PopCs(m, kDest));
     },
     kImmediate | kCompileOnly},
    {"?do",
     [](FICL_VM* vm) {
         VM_;
         // Uses the same tag as "do", so loop and +loop close either one.
         PushCs(m, Mark(m, m.sys.rt.qDo), kDoSys);
     },
     kImmediate | kCompileOnly},
    {"case",
     [](FICL_VM* vm) {
         VM_;
         // The null address with its tag marks the bottom of the structure, where endcase stops.
         // PopCs lets a null address through.
         PushCs(m, nullptr, kCaseSys);
     },
     kImmediate | kCompileOnly},
    {"of",
     [](FICL_VM* vm) {
         VM_;
         PushCs(m, Mark(m, m.sys.rt.of), kOfSys);
     },
     kImmediate | kCompileOnly},
    {"endof",
     [](FICL_VM* vm) {
         VM_;
         CELL* of = PopCs(m, kOfSys);
         // The jump to the end is compiled before the "of" target is resolved, so a failed
         // comparison lands behind that jump, at the next test.
         CELL* slot = Mark(m, m.sys.rt.branch);
         Resolve(m, of);
         PushCs(m, slot, kEndofSys);
     },
     kImmediate | kCompileOnly},
    {"endcase",
     [](FICL_VM* vm) {
         VM_;
         // The drop removes the tested value when no branch matched. The jumps from endof are
         // resolved after it, because a matching "of" has already removed that value.
         m.CompileXt(m.sys.rt.drop);
         while (m.Depth() >= 2 && m.At(0).i == kEndofSys)
             Resolve(m, PopCs(m, kEndofSys));
         // Fails with -22 if something other than the opening "case" is left, such as an "of"
         // without its endof.
         PopCs(m, kCaseSys);
     },
     kImmediate | kCompileOnly},

};

#undef VM_

} // namespace

// Makes the runtime words before the table that compiles them. Returns false if one of them or the
// table could not be built.
bool AddCoreExtWords(System& sys)
{
    RuntimeWords& rt = sys.rt;
    rt.qDo = sys.MakeFixed("(?do)", kOpQDo, kCompileOnly, false);
    rt.cLit = sys.Make("(c\")", CLit, kCompileOnly, false);
    rt.of = sys.Make("(of)", OfRt, kCompileOnly, false);
    rt.to = sys.Make("(to)", ToRt, kCompileOnly, false);
    rt.fTo = sys.Make("(fto)", FToRt, kCompileOnly, false);
    rt.twoTo = sys.Make("(2to)", TwoToRt, kCompileOnly, false);
    return rt.qDo && rt.cLit && rt.of && rt.to && rt.fTo && rt.twoTo && BuildAll(sys, kCoreExt);
}

} // namespace Forth
