#pragma once

#include "forth/ficl.h"

#include <ostream>
#include <string>
#include <vector>

namespace ForthTest {

// One text-out call of the interpreter.
struct Output
{
    std::string text;
    bool newline;
    bool operator==(const Output&) const = default;
};

inline void PrintTo(const Output& o, std::ostream* os)
{
    *os << '"' << o.text << '"' << (o.newline ? " +newline" : "");
}

// A system with the host words and one VM whose output is recorded.
class ForthSession
{
public:
    explicit ForthSession(unsigned dictCells = 0x3000, unsigned envCells = 512);
    ~ForthSession();
    ForthSession(const ForthSession&) = delete;
    ForthSession& operator=(const ForthSession&) = delete;

    // Each clears the recorded output first.
    int Exec(const std::string& text);
    int Eval(const std::string& text);

    const std::vector<Output>& Calls() const { return calls_; }
    // The output as lines: texts run together until a call with the new-line flag.
    std::vector<std::string> Lines() const;
    // The output with "\n" for each new-line flag.
    std::string Text() const;
    void Clear() { calls_.clear(); }

    int Depth() const { return stackDepth(vm->pStack); }
    int FDepth() const { return stackDepth(vm->fStack); }
    FICL_INT Pop() { return stackPopINT(vm->pStack); }

    FICL_SYSTEM* sys = nullptr;
    FICL_VM* vm = nullptr;

private:
    static void TextOut(FICL_VM* vm, char* text, int newline);
    std::vector<Output> calls_;
};

} // namespace ForthTest
