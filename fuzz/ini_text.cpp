// INI text: parsing, typed reads and the text form. Writing what was read and reading it back
// must give the same text.

#include "settings/IniFile.h"
#include "support/StringList.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniMemory ini(text, 100000);

    // Typed reads of every key of the first sections.
    int sections = 0;
    for (const auto& [name, keys] : ini.Sections()) {
        if (++sections > 4)
            break;
        ini.CurrentSection = name;
        int count = 0;
        for (const auto& pair : keys) {
            if (++count > 8)
                break;
            const std::string& key = pair.first;
            (void)ini.ReadBool(key, false);
            (void)ini.ReadInt(key, 1);
            (void)ini.ReadUInt64(key, 2);
            (void)ini.ReadDouble(key, 3.0);
            (void)ini.ReadFloat(key, 4.0f);
            std::vector<char> chars(3);
            std::vector<int> ints(2);
            std::vector<float> floats(1);
            (void)ini.ReadCharArray(key, chars);
            (void)ini.ReadIntArray(key, ints);
            (void)ini.ReadFloatArray(key, floats);
            StringList list;
            (void)ini.ReadList(key, list, false);
            (void)ini.ReadList(key, list, true);
        }
    }
    ini.CurrentSection.clear();

    const std::string once = ini.Text();
    IniMemory again(once, 100000);
    if (again.Text() != once)
        std::abort(); // the text form does not read back as itself
    return 0;
}
