// .bit configuration files: preamble, header sections and the bit-reversed image.
#include "fuzz/FuzzSupport.h"
#include "images/BitFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("input.bit");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    Corvane::BitFile reader;
    reader.SetFileName(path);
    reader.Load();
    (void)reader.Part();
    return 0;
}
