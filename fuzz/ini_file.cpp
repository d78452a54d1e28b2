// INI files: load, save and load again. A saved file must read back as what was saved.

#include "fuzz/FuzzSupport.h"
#include "settings/IniFile.h"

#include <cstdlib>
#include <string>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("settings.ini");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    std::string saved;
    {
        IniFile ini(path, false, 100000, false);
        ini.CurrentSection = "Fuzz";
        ini.WriteInt("Count", 5);
        ini.CurrentSection.clear();
        if (!ini.Save())
            std::abort();
        saved = ini.Text();
    }
    IniFile back(path, false, 100000, false);
    if (back.Text() != saved)
        std::abort();
    back.CurrentSection = "Fuzz";
    if (back.ReadInt("Count", 0) != 5)
        std::abort();
    return 0;
}
