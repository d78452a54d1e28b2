/*
 * Plain memcpy routines sit behind three replaceable pointers, and CopyWords splits its 64-bit
 * count into chunks that their int counts can hold.
 */
#include "streaming/BlockCopy.h"

#include <climits>
#include <cstring>

namespace Corvane {

namespace {

void CopyBytes(const void* source, void* destination, int count)
{
    // Without this test a negative count would turn into a huge size_t.
    if (count > 0)
        std::memcpy(destination, source, static_cast<std::size_t>(count));
}

void CopyWords32(const void* source, void* destination, int count)
{
    // The cast comes before the multiplication, so a count near INT_MAX does not overflow int.
    if (count > 0)
        std::memcpy(destination, source, static_cast<std::size_t>(count) * 4);
}

void CopyUnits64(const void* source, void* destination, int count)
{
    if (count > 0)
        std::memcpy(destination, source, static_cast<std::size_t>(count) * 8);
}

} // namespace

// Constant-initialised, so copies made during static initialisation already work.
BlockCopyRoutine FastCopy8 = CopyBytes;
BlockCopyRoutine FastCopy32 = CopyWords32;
BlockCopyRoutine FastCopy64 = CopyUnits64;

void CopyWords(const std::uint32_t* source, std::uint32_t* destination, std::uint64_t count)
{
    constexpr std::uint64_t maxUnits = INT_MAX;
    std::uint64_t units = count / 2;
    while (units > 0) {
        const std::uint64_t chunk = units < maxUnits ? units : maxUnits;
        FastCopy64(source, destination, static_cast<int>(chunk));
        source += chunk * 2;
        destination += chunk * 2;
        units -= chunk;
    }
    // With a count of 7, the loop copies 3 units and advances both pointers by 6, leaving them at
    // the last word.
    if (count % 2 != 0)
        FastCopy32(source, destination, 1);
}

} // namespace Corvane
