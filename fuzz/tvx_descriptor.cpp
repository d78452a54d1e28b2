// The plot descriptor (".tvx") beside a data file, which the viewer and users edit: read it,
// write it, read it again; the second read gives what the first one did.

#include "fuzz/FuzzSupport.h"
#include "settings/TreviaLink.h"

#include <cstdlib>
#include <string>

using namespace Corvane;

namespace {

std::string Written(TreviaLink& link)
{
    link.WriteDescriptor();
    return Fuzz::ReadWhole(link.DescriptorPath());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TreviaLink link;
    link.FileName = Fuzz::Scratch::File("plot.bin");
    Fuzz::WriteFresh(link.DescriptorPath(),
                     std::string_view(reinterpret_cast<const char*>(data), size));
    link.ReadDescriptor();
    const std::string first = Written(link);

    TreviaLink again;
    again.FileName = link.FileName;
    again.ReadDescriptor();
    if (Written(again) != first)
        std::abort();
    return 0;
}
