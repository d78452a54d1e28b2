#pragma once

// Helpers shared by the CORE and CORE EXT words: number output and the control-flow entries
// kept on the data stack while a definition is compiled.

#include "forth/Machine.h"
#include "forth/Text.h"

#include <cstring>
#include <string>

namespace Forth {

// Control-flow entries on the data stack while compiling: an address and one of these tags.
constexpr FICL_INT kOrig = 0x4F726967;
constexpr FICL_INT kDest = 0x44657374;
constexpr FICL_INT kDoSys = 0x446F5379;
constexpr FICL_INT kCaseSys = 0x43617365;
constexpr FICL_INT kOfSys = 0x4F665379;
constexpr FICL_INT kEndofSys = 0x456E6466;

using U128 = unsigned __int128;
using I128 = __int128;

inline unsigned Base(const Machine& m)
{
    if (m.base < 2 || m.base > 36)
        Throw(-24, Cat("Error: invalid number base ", std::to_string(m.base)));
    return static_cast<unsigned>(m.base);
}

// constant, value: parses a name and defines it with `code`; its body is the popped cell.
inline void DefineWithCell(Machine& m, FICL_CODE code)
{
    m.Need(1);
    std::string_view name = m.ParseNeeded();
    FICL_INT v = m.Pop();
    m.Create(name, code);
    m.Comma(CELL{.i = v});
}

inline void PrintNumber(Machine& m, std::string text)
{
    m.Out(text + ' ', false);
}

inline void Hold(Machine& m, char c)
{
    if (m.holdPtr <= m.hold.data())
        Throw(-17);
    *--m.holdPtr = c;
}

inline void PushCs(Machine& m, void* addr, FICL_INT tag)
{
    m.Room(2);
    m.PushPtr(addr);
    m.Push(tag);
}

inline CELL* PopCs(Machine& m, FICL_INT tag)
{
    m.Need(2);
    if (m.At(0).i != tag)
        Throw(-22);
    m.Pop();
    auto* p = static_cast<CELL*>(m.PopPtr());
    if (p && !m.sys.IsCode(p))
        Throw(-22);
    return p;
}

inline CELL* Here(Machine& m)
{
    m.sys.dict.Align();
    return reinterpret_cast<CELL*>(m.sys.dict.here);
}

// Compiles `runtime` with an empty target cell and returns that cell.
inline CELL* Mark(Machine& m, FICL_WORD* runtime)
{
    m.CompileXt(runtime);
    m.Comma(CELL{.p = nullptr});
    return reinterpret_cast<CELL*>(m.sys.dict.here) - 1;
}

inline void Resolve(Machine& m, CELL* slot)
{
    slot->p = Here(m);
}

inline void CompileJump(Machine& m, FICL_WORD* runtime, CELL* target)
{
    m.CompileXt(runtime);
    m.Comma(CELL{.p = target});
}

inline void StringLiteral(Machine& m, std::string_view text)
{
    if (m.state != FICL_INTERPRET) {
        m.CompileString(m.sys.rt.sLit, text);
        return;
    }
    char* buf = m.Transient(text);
    m.Room(2);
    m.PushPtr(buf);
    m.PushU(text.size());
}

inline void Fill(Machine& m, int c, bool withArg)
{
    m.Need(withArg ? 3 : 2);
    if (withArg)
        c = static_cast<int>(m.Pop());
    FICL_UNS n = m.PopU();
    char* p = m.PopWritableBuffer(n);
    FillBytes(p, c, static_cast<std::size_t>(n));
}

} // namespace Forth
