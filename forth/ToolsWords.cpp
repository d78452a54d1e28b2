// Programming tools: stack and dictionary display, decompiler, memory dump, forget and
// conditional interpretation.

#include "forth/Machine.h"
#include "forth/Numbers.h"
#include "forth/Text.h"

namespace Forth {

namespace {

// A base outside 2 to 36 has no digit characters, and 0 would divide by zero while formatting, so
// such a base falls back to decimal.
std::string CellText(const Machine& m, FICL_INT v)
{
    unsigned base = m.base >= 2 && m.base <= 36 ? static_cast<unsigned>(m.base) : 10;
    return FormatSigned(v, base);
}

// Walks the cells from the bottom up without popping, so the top of the stack prints last: "<3> 1
// 2 3 ". The depth is decimal whatever the base.
void DotS(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string text = Cat("<", std::to_string(m.Depth()), "> ");
    for (CELL* p = m.ds.base; p < m.ds.sp; ++p) {
        text += CellText(m, p->i);
        text += ' ';
    }
    m.Out(text, false);
}

void Words(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string line;
    for (FICL_WORD* w = m.sys.dict.First(); w; w = m.sys.dict.Next(w)) {
        if (w->nName == 0)
            continue;
        // The 1 counts the blank after the name. The test for an empty line lets a name wider than
        // the limit stand on a line of its own without printing an empty line before it.
        if (!line.empty() && line.size() + w->nName + 1 > 78) {
            m.Out(line, true);
            line.clear();
        }
        line.append(NameOf(w));
        line += ' ';
    }
    if (!line.empty())
        m.Out(line, true);
}

// Name of the word whose body starts at `body`, for the decompiled "to name".
std::string OwnerName(const Machine& m, void* body)
{
    // Inverse of Body(): the header ends where the body starts. IsXt has to confirm it before the
    // name is read, since the operand may have been overwritten; otherwise the bare address is
    // shown.
    auto* w = reinterpret_cast<FICL_WORD*>(static_cast<char*>(body) - sizeof(FICL_WORD));
    return m.sys.IsXt(w) ? std::string(NameOf(w))
                         : Cat("0x", FormatUnsigned(reinterpret_cast<FICL_UNS>(body), 16));
}

// Prints compiled code from `start` up to its end marker, one instruction a line.
void Decompile(Machine& m, CELL* start)
{
    // Each cell is compared with the runtime words to learn what follows it in line. The step at
    // the end of a pass must match that layout, or operands would be taken for instructions.
    const RuntimeWords& rt = m.sys.rt;
    CELL* p = start;
    // Targets print as cell counts from `start`, the same numbers that label the lines, so "branch
    // -> 7" points to the line marked 7.
    auto offset = [start](const void* target) {
        return std::to_string(static_cast<const CELL*>(target) - start);
    };
    auto fits = [&m](const CELL* q, std::size_t cells) {
        return m.sys.dict.Contains(q, cells * sizeof(CELL));
    };
    // Checked on each pass because the program can overwrite its compiled code, end marker
    // included. A cell that is not a word's header also ends the listing, before its name would be
    // read.
    while (fits(p, 1)) {
        std::string line = Cat("  ", std::to_string(p - start), ": ");
        auto* w = static_cast<FICL_WORD*>(p->p);
        if (!m.sys.IsXt(w)) {
            m.Out(Cat(line, "?? 0x", FormatUnsigned(p->u, 16)), true);
            return;
        }
        if (w == rt.semi) {
            m.Out(line + ";", true);
            return;
        }
        bool hasArg = w == rt.lit || w == rt.fLit || w == rt.branch || w == rt.zeroBranch ||
                      w == rt.doDo || w == rt.qDo || w == rt.loop || w == rt.plusLoop ||
                      w == rt.of || w == rt.to || w == rt.fTo;
        // The operand cell would lie past the dictionary's end, so just the name is shown.
        if (hasArg && !fits(p, 2)) {
            m.Out(Cat(line, NameOf(w)), true);
            return;
        }
        if (w == rt.lit) {
            // A literal does not record whether it was a number or a word, so a value that happens
            // to equal a word's address is also shown as ['] with that name.
            void* v = p[1].p;
            line += m.sys.IsXt(v) ? Cat("['] ", NameOf(static_cast<FICL_WORD*>(v)))
                                  : CellText(m, p[1].i);
        } else if (w == rt.fLit) {
            line += FormatScientific(p[1].f, 17, false);
        } else if (w == rt.branch || w == rt.zeroBranch || w == rt.loop || w == rt.plusLoop) {
            const char* what = w == rt.branch       ? "branch"
                               : w == rt.zeroBranch ? "0branch"
                               : w == rt.loop       ? "loop"
                                                    : "+loop";
            line += Cat(what, " -> ", offset(p[1].p));
        } else if (w == rt.doDo || w == rt.qDo) {
            line += Cat(w == rt.doDo ? "do" : "?do", " (leave -> ", offset(p[1].p), ")");
        } else if (w == rt.of) {
            line += Cat("of (else -> ", offset(p[1].p), ")");
        } else if (w == rt.to || w == rt.fTo) {
            line += Cat("to ", OwnerName(m, p[1].p));
        } else if (w == rt.sLit || w == rt.dotQuote || w == rt.abortQuote) {
            // Layout: the runtime word, a length cell, then the characters padded to whole cells.
            // With eight-byte cells, 5 characters take one cell and the next instruction is three
            // cells on. If the length cell itself does not fit, the 0 used here still leads to the
            // message below.
            FICL_UNS n = fits(p, 2) ? p[1].u : 0;
            std::size_t cells = static_cast<std::size_t>((n + sizeof(CELL) - 1) / sizeof(CELL));
            if (!fits(p, 2 + cells)) {
                m.Out(line + "?? string", true);
                return;
            }
            const char* open = w == rt.sLit ? "s\" " : w == rt.dotQuote ? ".\" " : "abort\" ";
            line += Cat(open, std::string_view(reinterpret_cast<char*>(p + 2), n), "\"");
            m.Out(line, true);
            p += 2 + cells;
            continue;
        } else if (w == rt.cLit) {
            // A counted string has its count in the first byte, which shares the padding with the
            // characters: with eight-byte cells, 7 characters take one cell and 8 take two. The
            // count is read before the range test; the spare cells past the dictionary's end keep
            // that read inside the allocation.
            auto* s = reinterpret_cast<unsigned char*>(p + 1);
            std::size_t cells = (1u + s[0] + sizeof(CELL) - 1) / sizeof(CELL);
            if (!fits(p, 1 + cells)) {
                m.Out(line + "?? string", true);
                return;
            }
            line += Cat("c\" ", std::string_view(reinterpret_cast<char*>(s + 1), s[0]), "\"");
            m.Out(line, true);
            p += 1 + cells;
            continue;
        } else if (w == rt.does) {
            // The listing goes on, since the code after this cell belongs to the same definition
            // and runs for its children.
            line += "does>";
        } else {
            line += std::string(NameOf(w));
        }
        m.Out(line, true);
        p += hasArg ? 2 : 1;
    }
}

// The header's code tells what the body and aux cells mean, so the branches differ mainly in which
// cells they read. Definitions print in a form close to the source that would make them.
void See(FICL_VM* vm)
{
    Machine& m = M(vm);
    std::string_view name = m.ParseNeeded();
    FICL_WORD* w = m.FindNeeded(name);
    std::string n(NameOf(w));
    // The leading blank suits the primitive line at the end; the colon branch prints the word on
    // its own line and cuts the blank off.
    std::string flags = (w->flags & kImmediate) ? " immediate" : "";
    CELL* body = Body(w);
    if (w->code == kOpColon) {
        m.Out(Cat(": ", n), true);
        Decompile(m, body);
        if (!flags.empty())
            m.Out(flags.substr(1), true);
    } else if (w->code == kOpDoes) {
        m.Out(Cat("create ", n, " does>"), true);
        // aux points into the defining word's code, so the offsets printed count from that point.
        // It is checked first because the program may have overwritten the header.
        if (m.sys.IsCode(w->aux.p))
            Decompile(m, static_cast<CELL*>(w->aux.p));
    } else if (w->code == kOpCreate) {
        m.Out(Cat("create ", n, " ( body at 0x",
                  FormatUnsigned(reinterpret_cast<FICL_UNS>(body), 16), " )"),
              true);
    } else if (w->code == kOpConstant) {
        m.Out(Cat(CellText(m, body->i), " constant ", n), true);
    } else if (w->code == kOpTwoConstant) {
        m.Out(Cat(CellText(m, body[0].i), " ", CellText(m, body[1].i), " 2constant ", n), true);
    } else if (w->code == kOpFConstant) {
        // Seventeen digits are enough for the printed text to read back as the same double.
        m.Out(Cat(FormatScientific(body->f, 17, false), " fconstant ", n), true);
    } else if (w->code == kOpValue) {
        m.Out(Cat(CellText(m, body->i), " value ", n), true);
    } else if (w->code == kOpFValue) {
        m.Out(Cat(FormatScientific(body->f, 17, false), " fvalue ", n), true);
    } else if (w->code == kOpDefer) {
        // The current action is kept in the body, where the program can change it, so it must
        // prove to be a word before its name is used.
        auto* target = static_cast<FICL_WORD*>(body->p);
        std::string action = m.sys.IsXt(target) ? Cat(" is ", NameOf(target)) : " ( not set )";
        m.Out(Cat("defer ", n, action), true);
    } else if (w->code == kOpMarker) {
        m.Out(Cat("marker ", n), true);
    } else if (w->code == kOpTwoValue) {
        m.Out(Cat(CellText(m, body[0].i), " ", CellText(m, body[1].i), " 2value ", n), true);
    } else if (w->code == kOpSynonym) {
        // A synonym keeps its target in aux, not in the body as a deferred word does.
        auto* target = static_cast<FICL_WORD*>(w->aux.p);
        std::string old = m.sys.IsXt(target) ? std::string(NameOf(target)) : "?";
        m.Out(Cat("synonym ", n, " ", old), true);
    } else {
        m.Out(Cat(n, " is a primitive", flags), true);
    }
}

void Dump(FICL_VM* vm)
{
    Machine& m = M(vm);
    // Checked up front so that a missing operand is reported before either one is popped. The
    // length is on top, the address below it.
    m.Need(2);
    FICL_UNS n = m.PopU();
    // The whole range is checked here, so a bad one abandons the line before any row prints.
    auto* p = reinterpret_cast<unsigned char*>(m.PopBuffer(n));
    for (FICL_UNS row = 0; row < n; row += 16) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx: ",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p + row)));
        std::string line = buf;
        std::string ascii;
        // Runs over 16 columns even in a short last row, where blanks keep the character column
        // aligned. For 20 bytes the second row has 4 values and 12 blanks.
        for (FICL_UNS i = row; i < row + 16; ++i) {
            if (i < n) {
                std::snprintf(buf, sizeof buf, "%02x ", p[i]);
                line += buf;
                ascii += p[i] >= 32 && p[i] < 127 ? static_cast<char>(p[i]) : '.';
            } else {
                line += "   ";
            }
        }
        m.Out(Cat(line, " ", ascii), true);
    }
}

void Forget(FICL_VM* vm)
{
    Machine& m = M(vm);
    FICL_WORD* w = m.FindNeeded(m.ParseNeeded());
    // An entry begins with its name, which sits before the header, so the space is released from
    // there and not from the header.
    auto* start = const_cast<char*>(w->name);
    if (start < m.sys.fence)
        Throw(-15, Cat("Error: ", NameOf(w), " is part of the system"));
    m.sys.dict.here = start;
    // The link is followed before anything can reuse the released space. Words newer than this one
    // go too, as the list now starts at the next older word; `last` moves along so that it does
    // not refer to a released header.
    m.sys.dict.head = m.sys.dict.Next(w);
    m.sys.last = m.sys.dict.head;
}

// Skips source text up to the [else] or [then] that matches; file sources go on over lines.
void SkipConditional(Machine& m, bool stopAtElse)
{
    // Counts the [if]s opened inside the skipped text. In "0 [if] a [if] b [else] c [then] [else]
    // d [then]" the inner [if] raises it to 1, the inner [else] is passed over, the inner [then]
    // brings it back to 0, and the next [else] stops the skip so that d is interpreted.
    int level = 0;
    for (;;) {
        std::string_view t = m.ParseName();
        // An empty name means the line is used up. A file source goes on with its next line and
        // the same level; for other sources, or at the end of the file, skipping ends without an
        // error.
        if (t.empty()) {
            if (m.source && m.source->file && m.source->Refill())
                continue;
            return;
        }
        if (SameName(t, "[if]")) {
            ++level;
        } else if (SameName(t, "[else]")) {
            if (level == 0 && stopAtElse)
                return;
        } else if (SameName(t, "[then]")) {
            if (level == 0)
                return;
            --level;
        }
    }
}

#define VM_ Machine& m = M(vm)

// The conditional words are immediate so that they also act while a definition is being compiled,
// selecting which source text goes into it.
const Primitive kTools[] = {
    {".s", DotS, 0},
    {"words", Words, 0},
    {"see", See, 0},
    {"dump", Dump, 0},
    {"?",
     [](FICL_VM* vm) {
         // LoadAt checks the address, so an invalid one abandons the line instead of being read.
         VM_;
         m.Out(CellText(m, m.LoadAt<FICL_INT>(m.PopPtr())) + " ", false);
     },
     0},
    {"forget", Forget, 0},
    {"bye", [](FICL_VM*) { throw Halt{VM_USEREXIT}; }, 0},
    {"[if]",
     [](FICL_VM* vm) {
         // A true flag skips nothing: text is interpreted until [else] is met, which then skips to
         // the matching [then]. That is why [else] skips without a test and does not stop at
         // another [else], and why [then] has nothing to do when it runs.
         VM_;
         if (m.Pop() == 0)
             SkipConditional(m, true);
     },
     kImmediate},
    {"[else]", [](FICL_VM* vm) { SkipConditional(M(vm), false); }, kImmediate},
    {"[then]", [](FICL_VM*) {}, kImmediate},
    {"[defined]",
     [](FICL_VM* vm) {
         // The name is taken from the source, not the stack, and is only looked up, never run. A
         // missing name abandons the line; an unknown one just gives false, ready for [if].
         VM_;
         m.PushFlag(m.sys.dict.Find(m.ParseNeeded()) != nullptr);
     },
     kImmediate},
    {"[undefined]",
     [](FICL_VM* vm) {
         VM_;
         m.PushFlag(m.sys.dict.Find(m.ParseNeeded()) == nullptr);
     },
     kImmediate},
};

#undef VM_

} // namespace

bool AddToolsWords(System& sys)
{
    return BuildAll(sys, kTools);
}

} // namespace Forth
