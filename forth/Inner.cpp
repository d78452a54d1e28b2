// The inner interpreter and the primitives it runs in place.
//
// The loop keeps the instruction pointer and the data and return stack pointers in a Regs value
// of its own and writes them back before anything else runs (a primitive from the code table, a
// slow check, or the end of the loop). An error leaves them unwritten: CATCH restores its own
// copies and the outermost call resets the stacks.

#include "forth/Machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <utility>

namespace Forth {

namespace {

using I128 = __int128;

[[noreturn, gnu::noinline, gnu::cold]] void BadAddress()
{
    Throw(-9, "Error: invalid instruction address");
}

[[noreturn, gnu::noinline, gnu::cold]] void BadToken()
{
    Throw(-9, "Error: invalid execution token");
}

// The registers of the inner interpreter and the bounds they are checked against. The stacks
// are the machine's own arrays (see the Machine constructor), so their bounds cost no register.
struct Regs
{
    CELL* ip;
    CELL* sp;
    CELL* rp;
    Machine& m;
    std::uintptr_t dictBase;
    std::uintptr_t lastCell;   // offset of the last whole cell of the dictionary
    std::uintptr_t lastCodeAt; // index of that cell
    std::uintptr_t lastXtAt;   // index of the last cell a header may start at
    const char* fence;

    explicit Regs(Machine& machine)
        : ip(machine.ip), sp(machine.ds.sp), rp(machine.rs.sp), m(machine),
          dictBase(reinterpret_cast<std::uintptr_t>(machine.sys.dict.base)),
          lastCell(static_cast<std::uintptr_t>(machine.sys.dict.end - machine.sys.dict.base) -
                   sizeof(CELL)),
          fence(machine.sys.fence)
    {
        Spans();
    }
    void Spans()
    {
        lastCodeAt = lastCell / sizeof(CELL);
        lastXtAt = (lastCell - (sizeof(FICL_WORD) - sizeof(CELL))) / sizeof(CELL);
    }
    void Save(Machine& to) const
    {
        to.ip = ip;
        to.ds.sp = sp;
        to.rs.sp = rp;
    }
    // Everything is read again after a call out of the loop, so that nothing of the loop
    // stays live across the call: the compiler then keeps it all in registers.
    void Load(const Machine& from)
    {
        ip = from.ip;
        sp = from.ds.sp;
        rp = from.rs.sp;
        dictBase = reinterpret_cast<std::uintptr_t>(from.sys.dict.base);
        lastCell =
            static_cast<std::uintptr_t>(from.sys.dict.end - from.sys.dict.base) - sizeof(CELL);
        fence = from.sys.fence;
        Spans();
    }

    CELL* Sp0() const { return m.dsCells.data(); }
    CELL* SpMax() const { return m.dsCells.data() + kStackCells; }
    CELL* Rp0() const { return m.rsCells.data(); }
    CELL* RpMax() const { return m.rsCells.data() + kStackCells; }
    CELL* Fp0() const { return m.fsCells.data(); }
    CELL* FpMax() const { return m.fsCells.data() + kStackCells; }

    [[gnu::always_inline]] bool IsCode(const void* p) const
    {
        // A misaligned offset rotates into the high bits.
        return std::rotr(reinterpret_cast<std::uintptr_t>(p) - dictBase, 3) <= lastCodeAt;
    }
    // Next cell of code, unchecked. ip is always cell-aligned and at most one cell past the
    // dictionary's end: every assignment to it either checks (Jump) or moves by whole cells
    // from an aligned place, a token is only run when it names a header inside the dictionary
    // (so the cell it came from was inside), and each run primitive takes at most one cell
    // after it this way. The two zero cells past the end then stop a run that falls off the
    // end: the token read there is refused.
    [[gnu::always_inline]] CELL Inline() { return *ip++; }
    [[gnu::always_inline]] void Jump(CELL target)
    {
        if (!IsCode(target.p))
            BadAddress();
        ip = static_cast<CELL*>(target.p);
    }
    [[gnu::always_inline]] void Need(std::ptrdiff_t n) const
    {
        if (sp - Sp0() < n)
            Throw(-4);
    }
    [[gnu::always_inline]] void Room(std::ptrdiff_t n) const
    {
        if (SpMax() - sp < n)
            Throw(-3);
    }
    [[gnu::always_inline]] void RNeed(std::ptrdiff_t n) const
    {
        if (rp - Rp0() < n)
            Throw(-6);
    }
    [[gnu::always_inline]] void RRoom(std::ptrdiff_t n) const
    {
        if (RpMax() - rp < n)
            Throw(-5);
    }
    [[gnu::always_inline]] void FNeed(std::ptrdiff_t n) const
    {
        if (m.fs.sp - Fp0() < n)
            Throw(-45);
    }
    [[gnu::always_inline]] void FRoom(std::ptrdiff_t n) const
    {
        if (FpMax() - m.fs.sp < n)
            Throw(-44);
    }
    [[gnu::always_inline]] void Push(FICL_INT v)
    {
        Room(1);
        (sp++)->i = v;
    }
    [[gnu::always_inline]] FICL_INT Pop()
    {
        Need(1);
        return (--sp)->i;
    }
    // Bytes the program may read or write; the common case (the program's own dictionary
    // space) is decided here, the rest by the machine.
    [[gnu::always_inline]] void CheckRead(const void* p, FICL_UNS len)
    {
        auto offset = reinterpret_cast<std::uintptr_t>(p) - dictBase;
        if (offset > lastCell + sizeof(CELL) - len) {
            Save(m);
            m.Check(p, len);
            Load(m);
        }
    }
    [[gnu::always_inline]] void CheckWrite(const void* p, FICL_UNS len)
    {
        auto offset = reinterpret_cast<std::uintptr_t>(p) - dictBase;
        if (offset > lastCell + sizeof(CELL) - len || static_cast<const char*>(p) < fence) {
            Save(m);
            m.CheckWrite(p, len);
            Load(m);
        }
    }
};

template <FICL_UNS Op> [[gnu::always_inline]] inline void Fixed(Machine& m, Regs& r);

template <> [[gnu::always_inline]] inline void Fixed<kOpLit>(Machine&, Regs& r)
{
    r.Room(1);
    *r.sp = r.Inline();
    ++r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpFLit>(Machine&, Regs& r)
{
    r.FRoom(1);
    *r.m.fs.sp = r.Inline();
    ++r.m.fs.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpBranch>(Machine&, Regs& r)
{
    r.Jump(r.Inline());
}

template <> [[gnu::always_inline]] inline void Fixed<kOpZeroBranch>(Machine&, Regs& r)
{
    CELL target = r.Inline();
    if (r.Pop() == 0)
        r.Jump(target);
}

template <> [[gnu::always_inline]] inline void Fixed<kOpDo>(Machine&, Regs& r)
{
    CELL exit = r.Inline();
    r.Need(2);
    r.RRoom(3);
    r.rp[0] = exit;
    r.rp[1] = r.sp[-2]; // limit
    r.rp[2] = r.sp[-1]; // index
    r.rp += 3;
    r.sp -= 2;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpQDo>(Machine&, Regs& r)
{
    CELL exit = r.Inline();
    r.Need(2);
    CELL index = r.sp[-1];
    CELL limit = r.sp[-2];
    if (index.u == limit.u) {
        r.sp -= 2;
        r.Jump(exit);
        return;
    }
    r.RRoom(3);
    r.rp[0] = exit;
    r.rp[1] = limit;
    r.rp[2] = index;
    r.rp += 3;
    r.sp -= 2;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpLoop>(Machine&, Regs& r)
{
    CELL back = r.Inline();
    r.RNeed(3);
    FICL_UNS index = r.rp[-1].u + 1;
    if (index == r.rp[-2].u) {
        r.rp -= 3;
    } else {
        r.rp[-1].u = index;
        r.Jump(back);
    }
}

template <> [[gnu::always_inline]] inline void Fixed<kOpPlusLoop>(Machine&, Regs& r)
{
    CELL back = r.Inline();
    FICL_INT n = r.Pop();
    r.RNeed(3);
    FICL_UNS index = r.rp[-1].u;
    // The loop ends when the index crosses the boundary between limit-1 and limit.
    I128 offset = static_cast<FICL_INT>(index - r.rp[-2].u);
    bool done = n >= 0 ? (offset < 0 && offset + n >= 0) : (offset >= 0 && offset + n < 0);
    if (done) {
        r.rp -= 3;
    } else {
        r.rp[-1].u = index + static_cast<FICL_UNS>(n);
        r.Jump(back);
    }
}

template <> [[gnu::always_inline]] inline void Fixed<kOpExit>(Machine&, Regs& r)
{
    r.RNeed(1);
    CELL c = *--r.rp;
    if (c.p)
        r.Jump(c);
    else
        r.ip = nullptr;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpDup>(Machine&, Regs& r)
{
    r.Need(1);
    r.Room(1);
    *r.sp = r.sp[-1];
    ++r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpDrop>(Machine&, Regs& r)
{
    r.Need(1);
    --r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpSwap>(Machine&, Regs& r)
{
    r.Need(2);
    std::swap(r.sp[-1], r.sp[-2]);
}

template <> [[gnu::always_inline]] inline void Fixed<kOpOver>(Machine&, Regs& r)
{
    r.Need(2);
    r.Room(1);
    *r.sp = r.sp[-2];
    ++r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpPlus>(Machine&, Regs& r)
{
    r.Need(2);
    r.sp[-2].u += r.sp[-1].u;
    --r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpMinus>(Machine&, Regs& r)
{
    r.Need(2);
    r.sp[-2].u -= r.sp[-1].u;
    --r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpOnePlus>(Machine&, Regs& r)
{
    r.Need(1);
    r.sp[-1].u += 1;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpOneMinus>(Machine&, Regs& r)
{
    r.Need(1);
    r.sp[-1].u -= 1;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpLess>(Machine&, Regs& r)
{
    r.Need(2);
    r.sp[-2].i = r.sp[-2].i < r.sp[-1].i ? -1 : 0;
    --r.sp;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpI>(Machine&, Regs& r)
{
    if (r.rp - r.Rp0() < 3)
        Throw(-26);
    r.Push(r.rp[-1].i);
}

template <> [[gnu::always_inline]] inline void Fixed<kOpFetch>(Machine&, Regs& r)
{
    r.Need(1);
    void* p = r.sp[-1].p;
    r.CheckRead(p, sizeof(CELL));
    std::memcpy(&r.sp[-1].i, p, sizeof(CELL));
}

template <> [[gnu::always_inline]] inline void Fixed<kOpStore>(Machine&, Regs& r)
{
    r.Need(2);
    void* p = r.sp[-1].p;
    r.CheckWrite(p, sizeof(CELL));
    std::memcpy(p, &r.sp[-2].i, sizeof(CELL));
    r.sp -= 2;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpCFetch>(Machine&, Regs& r)
{
    r.Need(1);
    void* p = r.sp[-1].p;
    r.CheckRead(p, 1);
    r.sp[-1].i = *static_cast<unsigned char*>(p);
}

template <> [[gnu::always_inline]] inline void Fixed<kOpCStore>(Machine&, Regs& r)
{
    r.Need(2);
    void* p = r.sp[-1].p;
    r.CheckWrite(p, 1);
    *static_cast<char*>(p) = static_cast<char>(r.sp[-2].i);
    r.sp -= 2;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpTwoStar>(Machine&, Regs& r)
{
    r.Need(1);
    r.sp[-1].u <<= 1;
}

template <> [[gnu::always_inline]] inline void Fixed<kOpFPlus>(Machine&, Regs& r)
{
    r.FNeed(2);
    CELL*& fp = r.m.fs.sp;
    fp[-2].f += fp[-1].f;
    --fp;
}

// Entries of the code table: the same primitives run from outside the loop.
template <FICL_UNS Op> void InPlace(FICL_VM* vm)
{
    Machine& m = M(vm);
    // Run by execute, ip may be anything: the loop's guarantee for Inline must be made here.
    constexpr bool kTakesCell = Op == kOpLit || Op == kOpFLit || Op == kOpBranch ||
                                Op == kOpZeroBranch || Op == kOpDo || Op == kOpQDo ||
                                Op == kOpLoop || Op == kOpPlusLoop;
    if (kTakesCell && !m.sys.IsCode(m.ip))
        BadAddress();
    Regs r(m);
    Fixed<Op>(m, r);
    r.Save(m);
}

} // namespace

const FICL_CODE kFixedCodes[kOpFixed] = {
    DoColon,
    DoCreate,
    DoConstant,
    DoTwoConstant,
    DoFConstant,
    DoValue,
    DoFValue,
    DoDefer,
    DoDoes,
    DoMarker,
    DoTwoValue,
    DoSynonym,
    InPlace<kOpLit>,
    InPlace<kOpFLit>,
    InPlace<kOpBranch>,
    InPlace<kOpZeroBranch>,
    InPlace<kOpDo>,
    InPlace<kOpQDo>,
    InPlace<kOpLoop>,
    InPlace<kOpPlusLoop>,
    InPlace<kOpExit>,
    InPlace<kOpDup>,
    InPlace<kOpDrop>,
    InPlace<kOpSwap>,
    InPlace<kOpOver>,
    InPlace<kOpPlus>,
    InPlace<kOpMinus>,
    InPlace<kOpOnePlus>,
    InPlace<kOpOneMinus>,
    InPlace<kOpLess>,
    InPlace<kOpI>,
    InPlace<kOpFetch>,
    InPlace<kOpStore>,
    InPlace<kOpCFetch>,
    InPlace<kOpCStore>,
    InPlace<kOpTwoStar>,
    InPlace<kOpFPlus>,
};

void Machine::Execute(FICL_WORD* w)
{
    CheckXt(w);
    NestingGuard guard(*this);
    runningWord = w;
    sys.codes[w->code](this);
}

namespace {

// Jump targets by code: the fixed codes have their own, every other code runs from the table.
std::array<const void*, kMaxCodes> LabelTable(std::initializer_list<const void*> fixed,
                                              const void* other)
{
    std::array<const void*, kMaxCodes> table;
    table.fill(other);
    std::copy(fixed.begin(), fixed.end(), table.begin());
    return table;
}

} // namespace

// Threaded dispatch (a GNU extension): each primitive ends with its own copy of the fetch, the
// check of the token and the jump, which lets the processor predict each jump on its own; the
// optimizer is told not to merge the copies. The function holds no object that unwinding would
// have to destroy. Clang has no such switch.
#if defined(__clang__)
#define LUMO_NO_CROSSJUMPING
#else
#define LUMO_NO_CROSSJUMPING [[gnu::optimize("no-crossjumping")]]
#endif
LUMO_NO_CROSSJUMPING void Machine::Loop()
{
    Regs r(*this);
    FICL_WORD* next = nullptr;
    FICL_UNS code = 0;

#define OP(op) &&op_##op
    static const auto kLabels = LabelTable(
        {
            OP(kOpColon),      OP(kOpCreate), OP(kOpConstant), OP(kOpOther),    OP(kOpOther),
            OP(kOpConstant),   OP(kOpOther),  OP(kOpOther),    OP(kOpOther),    OP(kOpOther),
            OP(kOpOther),      OP(kOpOther),  OP(kOpLit),      OP(kOpFLit),     OP(kOpBranch),
            OP(kOpZeroBranch), OP(kOpDo),     OP(kOpQDo),      OP(kOpLoop),     OP(kOpPlusLoop),
            OP(kOpExit),       OP(kOpDup),    OP(kOpDrop),     OP(kOpSwap),     OP(kOpOver),
            OP(kOpPlus),       OP(kOpMinus),  OP(kOpOnePlus),  OP(kOpOneMinus), OP(kOpLess),
            OP(kOpI),          OP(kOpFetch),  OP(kOpStore),    OP(kOpCFetch),   OP(kOpCStore),
            OP(kOpTwoStar),    OP(kOpFPlus),
        },
        OP(kOpOther));
#undef OP
    static_assert(kOpValue == 5 && kOpConstant == 2 && kOpFPlus == kOpFixed - 1);

    // System::Runnable, with the bounds at hand.
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        next = static_cast<FICL_WORD*>(r.Inline().p);                                              \
        /* a misaligned offset rotates into the high bits */                                       \
        auto cells = std::rotr(reinterpret_cast<std::uintptr_t>(next) - r.dictBase, 3);            \
        if (cells <= r.lastXtAt && (next->flags >> 16) == (kHeaderTag >> 16) &&                    \
            ((code = next->code) < kOpKinds || reinterpret_cast<const char*>(next) < r.fence))     \
            goto* kLabels[code]; /* below kMaxCodes: set by the system */                          \
        goto slow;                                                                                 \
    } while (false)
#define FIXED(op)                                                                                  \
    op_##op : Fixed<op>(*this, r);                                                                 \
    DISPATCH();

    DISPATCH();

slow : {
    r.Save(*this);
    bool runnable = sys.RunnableSlow(next);
    r.Load(*this);
    if (!runnable)
        BadToken();
}
    code = next->code;
    goto* kLabels[code];

op_kOpColon:
    r.RRoom(1);
    (r.rp++)->p = r.ip;
    r.ip = Body(next);
    DISPATCH();
op_kOpCreate:
    r.Push(static_cast<FICL_INT>(reinterpret_cast<std::intptr_t>(Body(next))));
    DISPATCH();
op_kOpConstant: // and kOpValue
    r.Push(Body(next)->i);
    DISPATCH();
op_kOpExit:
    Fixed<kOpExit>(*this, r);
    if (!r.ip)
        goto done;
    DISPATCH();
    FIXED(kOpLit)
    FIXED(kOpFLit)
    FIXED(kOpBranch)
    FIXED(kOpZeroBranch)
    FIXED(kOpDo)
    FIXED(kOpQDo)
    FIXED(kOpLoop)
    FIXED(kOpPlusLoop)
    FIXED(kOpDup)
    FIXED(kOpDrop)
    FIXED(kOpSwap)
    FIXED(kOpOver)
    FIXED(kOpPlus)
    FIXED(kOpMinus)
    FIXED(kOpOnePlus)
    FIXED(kOpOneMinus)
    FIXED(kOpLess)
    FIXED(kOpI)
    FIXED(kOpFetch)
    FIXED(kOpStore)
    FIXED(kOpCFetch)
    FIXED(kOpCStore)
    FIXED(kOpTwoStar)
    FIXED(kOpFPlus)
op_kOpOther:
    r.Save(*this);
    runningWord = next;
    sys.codes[code](this);
    r.Load(*this);
    if (!r.ip)
        goto done;
    DISPATCH();

#undef FIXED
#undef DISPATCH
done:
    r.Save(*this);
}

void Machine::Run(FICL_WORD* w)
{
    CheckXt(w);
    NestingGuard guard(*this);
    CELL* saved = ip;
    ip = nullptr;
    runningWord = w;
    sys.codes[w->code](this);
    if (ip)
        Loop();
    ip = saved;
}

} // namespace Forth
