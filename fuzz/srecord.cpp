// S-record (.exo) configuration files: every record kind, checksums and image bounds.
#include "images/SRecord.h"
#include "fuzz/FuzzSupport.h"
#include "images/FpgaImage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("input.exo");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    Corvane::UniversalFpgaImage image;
    image.Resize(0x10000);
    image.SetFileName(path);
    // A malformed file may be refused with either of these two exceptions, and both count as a
    // normal outcome. An exception of another type leaves the function uncaught and ends the run
    // as a failure.
    try {
        image.Load();
    } catch (const Corvane::CCVSRecordException&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
