// Mapped data images made by other programs: a stored size, then samples in any layout. The
// first 16 bytes choose the layout; the rest is the image file.

#include "fuzz/FuzzSupport.h"
#include "settings/MappedDataSet.h"

#include <cstdlib>
#include <string>

using namespace Corvane;

// Opens the input as a sample image under a layout chosen by its leading bytes. The layout is set
// in full before the file is opened, then samples are read and written back in place, and finally
// the position is moved to the end and beyond.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    // These ten bytes and the six skipped after them form the 16-byte head.
    const std::uint8_t type = in.Byte();
    const std::uint8_t bits = in.Byte();
    const std::uint8_t channels = in.Byte();
    const std::uint8_t current = in.Byte();
    const std::uint8_t devices = in.Byte();
    const std::uint8_t flags = in.Byte();
    const std::uint8_t header = in.Byte();
    const std::uint8_t trailer = in.Byte();
    const std::uint8_t eventHeader = in.Byte();
    const std::uint8_t eventTrailer = in.Byte();
    (void)in.Bytes(6);
    const std::string image = Fuzz::Scratch::File("image.bin");
    Fuzz::WriteFresh(image, in.Bytes(in.Left()));

    MappedDataSet set;
    // The remainder is computed as int, so subtracting can go below zero: the type runs from -1 to
    // 6, and the header size further down from -8 to 247.
    set.SetDataType(type % 8 - 1);
    set.SetSignificantBits(bits % 40 - 4);
    set.SetChannels(channels % 20 - 2);
    set.SetCurrentChannel(current % 24 - 2);
    set.SetDevices(devices % 6 - 1);
    set.SetComplex(flags & 1);
    set.SetBigEndian(flags & 2);
    set.SetPolarity(flags & 4 ? -1 : 1);
    set.SetHeaderBytes(header - 8);
    set.SetTrailerBytes(trailer - 8);
    set.SetEventHeaderBytes(eventHeader % 32 - 2);
    set.SetEventTrailerBytes(eventTrailer % 32 - 2);
    set.SetFileName(image);
    set.ReadOnly = (flags & 8) != 0;
    set.SetOpen(true);
    // Taken once, so the accesses past the end below are relative to the size at opening.
    const std::uint64_t count = set.SampleCount();
    for (std::uint64_t i = 0; i < count && i < 256; ++i) {
        const ComplexSample sample = set.ReadSampleAt(i);
        set.WriteSampleAt(i, sample);
    }
    // Indices run from 0 to count - 1, so this position is one past the last sample.
    set.SeekSample(count);
    (void)set.ReadSample();
    set.Advance(flags);
    (void)set.ReadSample();
    set.WriteSampleAt(count + 1, ComplexSample(-1, 1));
    set.Flush();
    set.SetOpen(false);
    return 0;
}
