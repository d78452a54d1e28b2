// The inner interpreter and the primitives it runs in place.

#include "forth/Machine.h"

#include <utility>

namespace Forth {

namespace {

using I128 = __int128;

template <FICL_UNS Op> void Fixed(Machine& m);

template <> void Fixed<kOpLit>(Machine& m)
{
    m.Push(m.Inline().i);
}

template <> void Fixed<kOpFLit>(Machine& m)
{
    m.FPush(m.Inline().f);
}

template <> void Fixed<kOpBranch>(Machine& m)
{
    m.Jump(m.Inline());
}

template <> void Fixed<kOpZeroBranch>(Machine& m)
{
    CELL target = m.Inline();
    if (m.Pop() == 0)
        m.Jump(target);
}

template <> void Fixed<kOpDo>(Machine& m)
{
    CELL exit = m.Inline();
    m.Need(2);
    CELL index = *--m.ds.sp;
    CELL limit = *--m.ds.sp;
    m.RPush(exit);
    m.RPush(limit);
    m.RPush(index);
}

template <> void Fixed<kOpQDo>(Machine& m)
{
    CELL exit = m.Inline();
    m.Need(2);
    CELL index = *--m.ds.sp;
    CELL limit = *--m.ds.sp;
    if (index.u == limit.u) {
        m.Jump(exit);
        return;
    }
    m.RPush(exit);
    m.RPush(limit);
    m.RPush(index);
}

template <> void Fixed<kOpLoop>(Machine& m)
{
    CELL back = m.Inline();
    m.RNeed(3);
    FICL_UNS index = m.rs.sp[-1].u + 1;
    if (index == m.rs.sp[-2].u) {
        m.rs.sp -= 3;
    } else {
        m.rs.sp[-1].u = index;
        m.Jump(back);
    }
}

template <> void Fixed<kOpPlusLoop>(Machine& m)
{
    CELL back = m.Inline();
    FICL_INT n = m.Pop();
    m.RNeed(3);
    FICL_UNS index = m.rs.sp[-1].u;
    // The loop ends when the index crosses the boundary between limit-1 and limit.
    I128 offset = static_cast<FICL_INT>(index - m.rs.sp[-2].u);
    bool done = n >= 0 ? (offset < 0 && offset + n >= 0) : (offset >= 0 && offset + n < 0);
    if (done) {
        m.rs.sp -= 3;
    } else {
        m.rs.sp[-1].u = index + static_cast<FICL_UNS>(n);
        m.Jump(back);
    }
}

template <> void Fixed<kOpExit>(Machine& m)
{
    CELL c = m.RPop();
    if (c.p)
        m.Jump(c);
    else
        m.ip = nullptr;
}

template <> void Fixed<kOpDup>(Machine& m)
{
    m.Need(1);
    m.Push(m.At(0).i);
}

template <> void Fixed<kOpDrop>(Machine& m)
{
    m.Pop();
}

template <> void Fixed<kOpSwap>(Machine& m)
{
    m.Need(2);
    std::swap(m.At(0), m.At(1));
}

template <> void Fixed<kOpOver>(Machine& m)
{
    m.Need(2);
    m.Push(m.At(1).i);
}

template <> void Fixed<kOpPlus>(Machine& m)
{
    m.Need(2);
    FICL_UNS b = m.PopU();
    m.At(0).u += b;
}

template <> void Fixed<kOpMinus>(Machine& m)
{
    m.Need(2);
    FICL_UNS b = m.PopU();
    m.At(0).u -= b;
}

template <> void Fixed<kOpOnePlus>(Machine& m)
{
    m.Need(1);
    m.At(0).u += 1;
}

template <> void Fixed<kOpOneMinus>(Machine& m)
{
    m.Need(1);
    m.At(0).u -= 1;
}

template <> void Fixed<kOpLess>(Machine& m)
{
    m.Need(2);
    FICL_INT b = m.Pop();
    m.At(0).i = m.At(0).i < b ? -1 : 0;
}

template <> void Fixed<kOpI>(Machine& m)
{
    if (m.rs.sp - m.rs.base < 3)
        Throw(-26);
    m.Push(m.rs.sp[-1].i);
}

template <> void Fixed<kOpFetch>(Machine& m)
{
    m.Need(1);
    m.At(0).i = m.LoadAt<FICL_INT>(m.At(0).p);
}

template <> void Fixed<kOpStore>(Machine& m)
{
    m.Need(2);
    void* p = m.PopPtr();
    m.StoreAt<FICL_INT>(p, m.Pop());
}

template <> void Fixed<kOpCFetch>(Machine& m)
{
    m.Need(1);
    m.Check(m.At(0).p, 1);
    m.At(0).i = *static_cast<unsigned char*>(m.At(0).p);
}

template <> void Fixed<kOpCStore>(Machine& m)
{
    m.Need(2);
    char* p = m.PopWritableBuffer(1);
    *p = static_cast<char>(m.Pop());
}

template <> void Fixed<kOpTwoStar>(Machine& m)
{
    m.Need(1);
    m.At(0).u <<= 1;
}

template <> void Fixed<kOpFPlus>(Machine& m)
{
    m.FNeed(2);
    double b = m.FPop();
    m.fs.sp[-1].f += b;
}

template <FICL_UNS Op> void InPlace(FICL_VM* vm)
{
    Fixed<Op>(M(vm));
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

#define FIXED_CASE(op)                                                                             \
    case op:                                                                                       \
        Fixed<op>(*this);                                                                          \
        return;

void Machine::Perform(FICL_WORD* w)
{
    runningWord = w;
    switch (w->code) {
    case kOpColon:
        RPush(CELL{.p = ip});
        ip = Body(w);
        return;
        FIXED_CASE(kOpLit)
        FIXED_CASE(kOpFLit)
        FIXED_CASE(kOpBranch)
        FIXED_CASE(kOpZeroBranch)
        FIXED_CASE(kOpDo)
        FIXED_CASE(kOpQDo)
        FIXED_CASE(kOpLoop)
        FIXED_CASE(kOpPlusLoop)
        FIXED_CASE(kOpExit)
        FIXED_CASE(kOpDup)
        FIXED_CASE(kOpDrop)
        FIXED_CASE(kOpSwap)
        FIXED_CASE(kOpOver)
        FIXED_CASE(kOpPlus)
        FIXED_CASE(kOpMinus)
        FIXED_CASE(kOpOnePlus)
        FIXED_CASE(kOpOneMinus)
        FIXED_CASE(kOpLess)
        FIXED_CASE(kOpI)
        FIXED_CASE(kOpFetch)
        FIXED_CASE(kOpStore)
        FIXED_CASE(kOpCFetch)
        FIXED_CASE(kOpCStore)
        FIXED_CASE(kOpTwoStar)
        FIXED_CASE(kOpFPlus)
    default:
        sys.codes[w->code](this);
    }
}

#undef FIXED_CASE

void Machine::Execute(FICL_WORD* w)
{
    CheckXt(w);
    NestingGuard guard(*this);
    Perform(w);
}

void Machine::Run(FICL_WORD* w)
{
    CheckXt(w);
    NestingGuard guard(*this);
    CELL* saved = ip;
    ip = nullptr;
    Perform(w);
    while (ip) {
        auto* next = static_cast<FICL_WORD*>(Inline().p);
        if (!sys.Runnable(next))
            Throw(-9, "Error: invalid execution token");
        Perform(next);
    }
    ip = saved;
}

} // namespace Forth
