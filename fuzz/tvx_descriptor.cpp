// The plot descriptor (".tvx") beside a data file, which the viewer and users edit: read it,
// write it, read it again; the second read gives what the first one did. The descriptor text is
// kept in memory (the file round trip is the INI file target's).

#include "fuzz/FuzzSupport.h"
#include "settings/IniFile.h"
#include "settings/TreviaLink.h"

#include <cstdlib>
#include <string>

using namespace Corvane;

namespace {

// Reads the text into the link and writes the link over it, as a descriptor file is updated.
std::string RoundTrip(TreviaLink& link, const std::string& text)
{
    IniMemory ini(text, TreviaLink::DescriptorLineSize);
    link.ReadDescriptor(ini);
    link.WriteDescriptor(ini);
    return ini.Text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every link reads the viewer's path from the user's registry: a registry of the run's own.
    static const bool placed = [] {
        ::setenv("XDG_CONFIG_HOME", Fuzz::Scratch::Path().c_str(), 1);
        return true;
    }();
    (void)placed;
    TreviaLink link;
    const std::string first =
        RoundTrip(link, std::string(reinterpret_cast<const char*>(data), size));

    TreviaLink again;
    if (RoundTrip(again, first) != first)
        std::abort();
    return 0;
}
