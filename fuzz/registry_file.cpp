// The registry store's file: any text loads, a write keeps what it could not parse, and a
// rewritten file rewrites to itself.

#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace Reg = Platform::Registry;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Strlen leaves the terminator out of the stored bytes. Each step must succeed whatever the file
// on disk held, so damaged text may never stop a later create or write.
void SetFuzzValue(const char* data)
{
    Reg::Key key = 0;
    Check(Reg::Create(Reg::CurrentUser, "Software\\Fuzz", Reg::Access::All, &key) == Reg::Success);
    Check(Reg::SetValue(key, "Value", Reg::String, data,
                        static_cast<std::uint32_t>(std::strlen(data))) == Reg::Success);
    Reg::Close(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static initialiser runs once per process, on the first input. It has to come before
    // RootFile is asked, or the store's path would be worked out from the user's real
    // configuration folder.
    static const bool placed = [] {
        ::setenv("XDG_CONFIG_HOME", Fuzz::Scratch::Path().c_str(), 1);
        Reg::SetMachineFolder(Fuzz::Scratch::File("machine"));
        return true;
    }();
    (void)placed;
    const std::string file = Reg::RootFile(Reg::CurrentUser);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    Fuzz::WriteFresh(file, std::string_view(reinterpret_cast<const char*>(data), size));

    // Walk what loaded.
    Reg::KeyInfo info;
    Check(Reg::QueryInfo(Reg::CurrentUser, &info) == Reg::Success);
    // The cap of eight, here and for the values below, bounds the work for one input: a file with
    // 1000 subkeys still gets at most 8 opens and 64 value queries.
    for (std::uint32_t i = 0; i < info.subKeys && i < 8; ++i) {
        std::string name;
        Check(Reg::EnumKey(Reg::CurrentUser, i, &name) == Reg::Success);
        Reg::Key sub = 0;
        // A listed name may still fail to open, and that is accepted; EnumKey failing below the
        // reported count is not.
        if (Reg::Open(Reg::CurrentUser, name, Reg::Access::Read, &sub) != Reg::Success)
            continue;
        Reg::KeyInfo subInfo;
        if (Reg::QueryInfo(sub, &subInfo) == Reg::Success) {
            for (std::uint32_t v = 0; v < subInfo.values && v < 8; ++v) {
                std::string valueName;
                if (Reg::EnumValue(sub, v, &valueName) != Reg::Success)
                    continue;
                std::uint32_t type = 0;
                std::uint32_t bytes = 0;
                // With a null buffer only the type and size are asked for, and a name just
                // enumerated must be found.
                Check(Reg::QueryValue(sub, valueName, &type, nullptr, &bytes) == Reg::Success);
            }
        }
        Reg::Close(sub);
    }

    // A write rewrites the file; parsing that and writing again gives the same text.
    SetFuzzValue("one");
    // The comparison starts from the store's own output, not from the input, because the first
    // write may lay out arbitrary text differently.
    const std::string first = Fuzz::ReadWhole(file);
    Fuzz::WriteFresh(file, first);
    SetFuzzValue("one");
    if (Fuzz::ReadWhole(file) != first)
        std::abort();
    return 0;
}
