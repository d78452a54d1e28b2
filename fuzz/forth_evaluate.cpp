// The Forth interpreter evaluating any text, line by line, in a fresh system per input. It runs
// in a scratch folder; `system` is left out, and the words that name files refuse names with a
// '/' so that nothing outside that folder is touched.

#include "forth/ficl.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Discard(FICL_VM*, char*, int) {}

// Shadows, defined after the system's words and before the input is read.
const char* const Guards[] = {
    ": fuzz-slash? ( c-addr u -- flag ) false -rot over + swap ?do i c@ [char] / = or loop ;",
    ": fuzz-name? ( c-addr u -- c-addr u flag ) 2dup fuzz-slash? 0= ;",
    ": system ( \"text\" -- ) 0 parse 2drop ;",
    ": cd ( \"folder\" -- ) 0 parse 2drop ;",
    ": load ( \"file\" -- ) 0 parse 2drop ;",
    ": delete-file ( c-addr u -- ior ) fuzz-name? if delete-file else 2drop -64 then ;",
    ": rename-file ( c1 u1 c2 u2 -- ior ) fuzz-name? >r 2swap fuzz-name? r> and"
    " if 2swap rename-file else 2drop 2drop -72 then ;",
    ": create-file ( c-addr u fam -- fileid ior ) >r fuzz-name? r> swap"
    " if create-file else drop 2drop 0 -63 then ;",
    ": open-file ( c-addr u fam -- fileid ior ) >r fuzz-name? r> swap"
    " if open-file else drop 2drop 0 -69 then ;",
    ": included ( c-addr u -- ) fuzz-name? if included else 2drop then ;",
    ": required ( c-addr u -- ) fuzz-name? if required else 2drop then ;",
    ": include ( \"file\" -- ) parse-name included ;",
    ": require ( \"file\" -- ) parse-name required ;",
    // Forgetting a shadow would bring back the word it hides.
    ": forget ( \"name\" -- ) parse-name 2drop ;",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool moved = ::chdir(Fuzz::Scratch::Path().c_str()) == 0;
    if (!moved)
        std::abort();
    // Files an earlier input made must not change what this one does.
    for (const auto& entry : std::filesystem::directory_iterator(Fuzz::Scratch::Path()))
        std::filesystem::remove_all(entry.path());

    FICL_SYSTEM_INFO info{};
    info.size = sizeof info;
    info.textOut = &Discard;
    FICL_SYSTEM* sys = ficlInitSystemEx(&info);
    if (!sys)
        std::abort();
    ficlAddHostWords(sys);
    FICL_VM* vm = ficlNewVM(sys);
    for (const char* guard : Guards)
        if (ficlEvaluate(vm, guard) != VM_OUTOFTEXT)
            std::abort();

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(std::string("\n\0", 2), start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (ficlEvaluate(vm, line.c_str()) == VM_USEREXIT)
            break;
        start = end + 1;
    }
    ficlTermSystem(sys);
    return 0;
}
