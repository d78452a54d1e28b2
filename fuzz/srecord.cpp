// S-record (.exo) configuration files: every record kind, checksums and image bounds.
#include "images/SRecord.h"
#include "images/FpgaImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One private scratch file per process, made without a race.
    static const std::string path = [] {
        std::string name = "/tmp/lumo-fuzz-XXXXXX.exo";
        const int fd = ::mkstemps(name.data(), 4);
        if (fd >= 0)
            ::close(fd);
        return name;
    }();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    Corvane::UniversalFpgaImage image;
    image.Resize(0x10000);
    image.SetFileName(path);
    try {
        image.Load();
    } catch (const Corvane::CCVSRecordException&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
