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
    static constexpr RegisterField Register5Reset{5, Bit(8)};

    // Bits a full write sets to fixed values: in each output register, and in registers 5
    // and 6.
    static constexpr BitField OutputFixed{4, 4};                 // 0
    static constexpr RegisterField Register5Fixed{5, {8, 2}};    // 1
    static constexpr RegisterField Register5Upper{5, {16, 16}};  // 0
    static constexpr RegisterField Register6Low{6, {0, 12}};     // 0
    static constexpr RegisterField Register6Middle{6, {17, 11}}; // 0
    static constexpr RegisterField Register6Top{6, {30, 2}};     // 0
    // Board settings.
    static constexpr RegisterField Field5A{5, {4, 2}};
    static constexpr RegisterField Field5B{5, {6, 2}};
    static constexpr unsigned ControlFlags = 5; // bits 10-15, 11 always set
    static constexpr int FirstControlFlag = 10;
    static constexpr RegisterField ControlFlagC{6, Bit(16)};
    static constexpr RegisterField Field6FlagA{6, Bit(28)};
    static constexpr RegisterField Field6FlagB{6, Bit(29)};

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
