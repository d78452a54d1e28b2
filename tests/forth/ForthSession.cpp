/*
 * Wraps one interpreter system and one VM for the tests and records what they print. The system
 * carries a pointer to the session, through which the static output callback finds the list to
 * append to. Running text clears that list first, and the two readers then join its pieces into
 * lines or one string.
 */
#include "tests/forth/ForthSession.h"

#include <stdexcept>

namespace ForthTest {

ForthSession::ForthSession(unsigned dictCells, unsigned envCells)
{
    FICL_SYSTEM_INFO info{};
    info.size = sizeof info;
    info.nDictCells = dictCells;
    info.nEnvCells = envCells;
    info.textOut = &ForthSession::TextOut;
    info.pExtend = this;
    sys = ficlInitSystemEx(&info);
    if (!sys)
        throw std::runtime_error("the interpreter did not start");
    ficlAddHostWords(sys);
    vm = ficlNewVM(sys);
}

ForthSession::~ForthSession()
{
    ficlTermSystem(sys);
}

void ForthSession::TextOut(FICL_VM* vm, char* text, int newline)
{
    static_cast<ForthSession*>(vm->pExtend)->calls_.push_back({text, newline != 0});
}

int ForthSession::Exec(const std::string& text)
{
    calls_.clear();
    return ficlExec(vm, text.c_str());
}

int ForthSession::Eval(const std::string& text)
{
    calls_.clear();
    return ficlEvaluate(vm, text.c_str());
}

std::vector<std::string> ForthSession::Lines() const
{
    std::vector<std::string> lines;
    std::string current;
    for (const Output& o : calls_) {
        current += o.text;
        if (o.newline) {
            lines.push_back(current);
            current.clear();
        }
    }
    // Text with no new-line flag after it, such as the prompt, still counts as a last line.
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

std::string ForthSession::Text() const
{
    std::string all;
    for (const Output& o : calls_)
        all += o.text + (o.newline ? "\n" : "");
    return all;
}

} // namespace ForthTest
