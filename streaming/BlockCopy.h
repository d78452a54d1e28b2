#pragma once

#include <cstdint>

namespace Corvane {

// Process-wide block-copy routines: (source, destination, element count). The ranges must not
// overlap. They are plain memory copies; the pointers let a faster routine be swapped in.
using BlockCopyRoutine = void (*)(const void* source, void* destination, int count);

extern BlockCopyRoutine FastCopy8;  // count bytes
extern BlockCopyRoutine FastCopy32; // count 32-bit words
extern BlockCopyRoutine FastCopy64; // count 64-bit units

// Copies `count` 32-bit words: pairs as 64-bit units, an odd last word on its own, so a run of
// any length arrives whole.
void CopyWords(const std::uint32_t* source, std::uint32_t* destination, std::uint64_t count);

} // namespace Corvane
