#pragma once

#include "clocks/cdce/CdceLayout.h"

#include <cstdint>

namespace Corvane {

// The CDCE18005 five-output clock buffer as its driver and the simulated chip read it: every
// word carries its register number on the serial data register; registers 0-4 are the outputs,
// with the family's output fields (CdceLayout).
struct Cdce18005Layout : CdceLayout
{
    static constexpr unsigned Registers = 7;
    static constexpr unsigned Outputs = 5;
    static constexpr unsigned Inputs = 3;
    // The block's one word: the serial data register.
    static constexpr std::uint32_t SerialWord = 0;
    static constexpr std::uint32_t ReadInstruction = ReadCommand;
    static constexpr int AddressWidth = RegisterNumber.width;
    static constexpr BitField Select = OutputMux;
    static constexpr std::uint32_t TypeOff = OutputOff;
    // Register 5 comes out of reset with this bit set.
    static constexpr BitField Register5ResetBit = Bit(8);

    // Input-select code of each source: 0 for source 0, 2 for source 1, 1 for source 2.
    static constexpr std::uint32_t SelectCode(unsigned source)
    {
        return source == 1 ? 2 : source == 2 ? 1 : 0;
    }
    static constexpr unsigned SourceOfSelect(std::uint32_t select)
    {
        return select == 2 ? 1 : select == 1 ? 2 : 0;
    }
};

} // namespace Corvane
