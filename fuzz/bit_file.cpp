// .bit configuration files: preamble, header sections and the bit-reversed image.
#include "images/BitFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One private scratch file per process, made without a race.
    static const std::string path = [] {
        std::string name = "/tmp/lumo-fuzz-XXXXXX.bit";
        const int fd = ::mkstemps(name.data(), 4);
        if (fd >= 0)
            ::close(fd);
        return name;
    }();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    Corvane::BitFile reader;
    reader.SetFileName(path);
    reader.Load();
    (void)reader.Part();
    return 0;
}
