// The "Data" section of a data set's descriptor file, which sets the layout every sample
// access computes with: any values must give a layout that reads and writes inside the image.

#include "fuzz/FuzzSupport.h"
#include "settings/MappedDataSet.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string descriptor = Fuzz::Scratch::File("data.tvx");
    Fuzz::WriteFresh(descriptor, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string image = Fuzz::Scratch::File("data.bin");
    std::vector<char> bytes(520, 0x5A);
    bytes[0] = 8; // stored size: 520 bytes
    bytes[1] = 2;
    std::fill(bytes.begin() + 2, bytes.begin() + 8, 0);
    Fuzz::WriteFresh(image, std::string_view(bytes.data(), bytes.size()));

    MappedDataSet set;
    set.ReadDescriptor(descriptor);
    set.SetFileName(image);
    set.ReadOnly = false;
    set.SetOpen(true);
    const std::uint64_t count = set.SampleCount();
    for (std::uint64_t i = 0; i < count && i < 64; ++i) {
        const ComplexSample sample = set.ReadSampleAt(i);
        set.WriteSampleAt(i, sample);
    }
    (void)set.ReadSampleAt(count);
    set.WriteSampleAt(count + 3, ComplexSample(1, 1));
    set.SetOpen(false);
    set.WriteDescriptor(descriptor);
    return 0;
}
