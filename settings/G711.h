#pragma once

#include <cstdint>

namespace Corvane {

// G.711 segment coding of 16-bit linear values. Inputs outside the 16-bit range saturate.
std::uint8_t LinearToALaw(int linear);
int ALawToLinear(std::uint8_t code);
std::uint8_t LinearToMuLaw(int linear);
int MuLawToLinear(std::uint8_t code);

// Code to code through the standard's conversion tables.
std::uint8_t ALawToMuLaw(std::uint8_t code);
std::uint8_t MuLawToALaw(std::uint8_t code);

} // namespace Corvane
