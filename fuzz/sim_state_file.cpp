// The files simulated boards keep their flash in between runs, which anyone may edit or cut
// short: a damaged file loads as some flash (or an erased one), and what is then written is
// what the next run finds. The first byte picks the flash kind.

#include "fuzz/FuzzSupport.h"
#include "sim/FlashPairModel.h"
#include "sim/board/FlashRomModel.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string file = Fuzz::Scratch::File("flash.state");
    Fuzz::WriteFresh(file, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (data[0] & 1) {
        Sim::FlashPairModel::Config config;
        config.stateFile = file;
        std::uint32_t words[4];
        {
            Sim::FlashPairModel flash(config);
            for (std::uint32_t i = 0; i < 4; ++i)
                words[i] = flash.Word(i * 0x1234);
            flash.SetWord(0x7, 0x12345678);
        }
        Sim::FlashPairModel again(config);
        if (again.Word(0x7) != 0x12345678)
            std::abort();
        for (std::uint32_t i = 1; i < 4; ++i)
            if (again.Word(i * 0x1234) != words[i])
                std::abort();
    } else {
        Sim::FlashRomModel::Options options;
        options.file = file;
        options.bytes = 4096;
        {
            Sim::FlashRomModel flash(options);
            (void)flash.Save();
        }
        const std::string saved = Fuzz::ReadWhole(file);
        if (saved.size() != options.bytes)
            std::abort();
        Sim::FlashRomModel again(options);
        (void)again.Save();
        if (Fuzz::ReadWhole(file) != saved)
            std::abort();
    }
    return 0;
}
