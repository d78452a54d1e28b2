// Commands of the JSON settings store ({"name": ..., "value": ...}, one per line), as a viewer
// or script sends them: none may throw or crash, and the document stays one that saves and
// loads back.

#include "fuzz/FuzzSupport.h"
#include "settings/IniSaver.h"

#include <cstdlib>
#include <string>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("saver.json");
    std::remove(path.c_str());
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string saved;
    {
        JsonSaver saver(path, false, false);
        std::size_t start = 0;
        for (int commands = 0; start <= text.size() && commands < 16; ++commands) {
            auto end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string command = text.substr(start, end - start);
            saver.Set(command);
            (void)saver.Get(command);
            start = end + 1;
        }
        saved = saver.Get(".");
        if (!saver.Protocol().Save())
            std::abort();
    }
    JsonSaver back(path, false, false);
    if (back.Get(".") != saved)
        std::abort();
    return 0;
}
