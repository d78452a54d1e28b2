#pragma once

#include "clocks/cdce/CdceLayout.h"

#include <cstdint>

namespace Corvane {

// The CDCE72010 ten-output clock synthesizer as its driver and the simulated chip read it;
// the family's words and output fields are CdceLayout's.
struct Cdce72010Layout : CdceLayout
{
    static constexpr unsigned Registers = 12;
    static constexpr unsigned Outputs = 10;
    // Writing the last register completes a programming and starts the lock.
    static constexpr unsigned LastRegister = Registers - 1;

    // Outputs 1-8 have a divider in their own register; 0 shares 1's, 9 shares 8's.
    static constexpr unsigned DividerRegister(unsigned output)
    {
        return output == 0 ? 1 : output == 9 ? 8 : output;
    }
    static constexpr bool HasOwnDivider(unsigned output) { return output >= 1 && output <= 8; }

    static constexpr RegisterField ReferenceSelect{0, {6, 2}}; // 1: input 0, 2: input 1, 0: none
    static constexpr RegisterField Register0Field{0, {4, 2}};
    static constexpr RegisterField Register0Bit9{0, Bit(9)};
    static constexpr RegisterField Register7Bit9{7, Bit(9)};
    static constexpr RegisterField Register8Field{8, {4, 2}};
    static constexpr RegisterField FeedbackDoubler{6, Bit(6)}; // X = 2
    static constexpr RegisterField M{10, {4, 14}};             // M - 1
    static constexpr RegisterField N{10, {18, 14}};            // N - 1
    static constexpr RegisterField RDivideBy2{11, Bit(4)};     // R = 2, with its twin bit
    static constexpr RegisterField RDivideBy2Twin{11, Bit(5)};
    static constexpr RegisterField Register11Bit6{11, Bit(6)};
    static constexpr RegisterField Register11Bit7{11, Bit(7)};
    static constexpr RegisterField FeedbackDivider{11, {9, 7}}; // an output divider code
    static constexpr RegisterField AlternateBit{11, Bit(23)};
    static constexpr RegisterField DividerMode{11, {24, 2}};
    static constexpr std::uint32_t DividerModeOn = 3; // the outputs divide the reference
    // Board default flags: register 1 bits 4-9 (bit 5 always set), register 8 bits 6-9,
    // register 9 bits 24 and 23.
    static constexpr unsigned Register1Flags = 1;
    static constexpr int Register1FirstFlag = 4;
    static constexpr unsigned Register8Flags = 8;
    static constexpr int Register8FirstFlag = 6;
    static constexpr RegisterField Register9FlagA{9, Bit(24)};
    static constexpr RegisterField Register9FlagB{9, Bit(23)};

    // Control lines the driver raises before it reads the chip, beside the enable line.
    static constexpr int ControlBit1 = 1;
    static constexpr int ControlBit2 = 2;
    static constexpr int ControlBit5 = 5;
};

} // namespace Corvane
