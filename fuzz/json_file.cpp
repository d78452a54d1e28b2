// JSON settings files: load (any parser failure leaves the file unread), read typed values, save.
// A file that did not parse must survive the save, moved aside.

#include "fuzz/FuzzSupport.h"
#include "settings/JsonProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = Fuzz::Scratch::Path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    const std::string path = Fuzz::Scratch::File("settings.json");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Fuzz::WriteFresh(path, bytes);

    JsonFile json(path, false, 100000, false);
    for (const char* key : {"a", "b", "a.b", "a[0]", "a[1].c", "Size"}) {
        (void)json.ReadBool(key, true);
        (void)json.ReadInt(key, 1);
        (void)json.ReadUInt(key, 2);
        (void)json.ReadUInt64(key, 3);
        (void)json.ReadInt64(key, 4);
        (void)json.ReadDouble(key, 5.0);
        (void)json.ReadString(key, "x");
    }
    (void)json.CountLimit();
    json.WriteInt("fuzz", 1);
    if (!json.Save())
        std::abort();

    // The original bytes are still somewhere in the folder: the file itself when it parsed
    // (then rewritten) or a file moved aside.
    bool kept = false;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        if (entry.path() != path && Fuzz::ReadWhole(entry.path()) == bytes)
            kept = true;
    }
    if (files == 2 && !kept)
        std::abort();

    JsonFile back(path, false, 100000, false);
    if (back.ReadInt("fuzz", 0) != 1)
        std::abort();
    return 0;
}
