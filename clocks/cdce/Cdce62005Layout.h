#pragma once

#include "clocks/cdce/CdceLayout.h"

#include <cstddef>
#include <cstdint>

namespace Corvane {

// The CDCE62005 five-output clock synthesizer as its driver and the simulated chip read it;
// the family's words and output fields are CdceLayout's.
struct Cdce62005Layout : CdceLayout
{
    static constexpr unsigned Registers = 8; // registers 0-7; 8 starts a calibration
    static constexpr unsigned Outputs = 5;   // registers 0-4, one per output
    static constexpr unsigned Inputs = 3;

    // Output mux values: the synthesizer, or one of the inputs.
    static constexpr std::uint32_t MuxSynthesizer = 3;
    static constexpr unsigned InputOfMux(std::uint32_t mux)
    {
        return mux == 0 ? 0 : mux == 2 ? 1 : 2;
    }
    static constexpr std::uint32_t MuxOfInput(unsigned input)
    {
        return input == 2 ? 1 : input == 1 ? 2 : 0;
    }

    static constexpr RegisterField ReferencePreDivider0{0, {4, 2}}; // 1: divide by 2
    static constexpr RegisterField ReferencePreDivider1{1, {4, 2}};
    static constexpr std::uint32_t PreDivideBy2 = 1;
    static constexpr std::uint32_t PreDivideBy1 = 2;
    static constexpr RegisterField MLow{2, {4, 2}}; // M - 1 over two registers
    static constexpr RegisterField MHigh{3, Bit(4)};
    static constexpr RegisterField ReferenceSelect{5, {6, 3}}; // 2: input 1, 4: input 2
    static constexpr unsigned InputOfReferenceSelect(std::uint32_t select)
    {
        return select == 2 ? 1 : select == 4 ? 2 : 0;
    }
    static constexpr RegisterField InputDivider{5, {18, 8}}; // I - 1
    static constexpr unsigned Register5Options = 5;          // bits 10-15 (11 always set)
    static constexpr int Register5FirstOption = 10;
    static constexpr RegisterField Register5Bits4To5{5, {4, 2}};
    static constexpr RegisterField Register5Bit9{5, Bit(9)};
    static constexpr RegisterField Register5Bit31{5, Bit(31)};
    static constexpr RegisterField VcoHighRange{6, Bit(4)};
    static constexpr RegisterField PrescalerCode{6, {5, 2}};
    static constexpr RegisterField FeedbackCode{6, {7, 8}};
    static constexpr RegisterField Register6Bit16{6, Bit(16)};
    static constexpr RegisterField BypassCode{6, {17, 3}};
    static constexpr RegisterField Register6Bit28{6, Bit(28)};
    static constexpr RegisterField Register6Bit29{6, Bit(29)};

    // Register 8: a calibration runs when the start bit rises with the arm bit set.
    static constexpr unsigned CalibrationRegister = 8;
    static constexpr BitField CalibrationArm = Bit(12);
    static constexpr BitField CalibrationStart = Bit(11);

    // Control lines beside the enable line.
    static constexpr int ControlBit1 = 1;
    static constexpr int ControlBit2 = 2;
    static constexpr int ControlBit5 = 5;
    static constexpr int ControlBit7 = 7;

    // The internal VCO's range and where its high range starts.
    static constexpr double VcoLow = 1.75e9;
    static constexpr double VcoHigh = 2.356e9;
    static constexpr double HighRangeFrom = 2.043e9;

    // The image the driver loads before it plans.
    static constexpr std::uint32_t DefaultImage[Registers] = {0x81840320, 0x81840300, 0x81860300,
                                                              0xEB860300, 0x01860310, 0x101C0BE0,
                                                              0x04BE19A0, 0xBD0037F0};

    // Divider and code of the feedback divider, the bypass divider and the prescaler.
    static constexpr std::uint32_t FeedbackCodes[][2] = {
        {8, 0},     {12, 1},     {16, 2},     {20, 3},    {24, 5},    {32, 6},    {36, 9},
        {40, 7},    {48, 10},    {56, 24},    {60, 11},   {64, 14},   {72, 21},   {80, 15},
        {84, 25},   {96, 22},    {100, 19},   {108, 73},  {112, 26},  {120, 23},  {128, 30},
        {140, 27},  {144, 53},   {160, 31},   {168, 57},  {180, 75},  {192, 54},  {200, 51},
        {216, 85},  {224, 58},   {240, 55},   {252, 89},  {256, 62},  {280, 59},  {288, 86},
        {300, 83},  {320, 63},   {336, 90},   {360, 87},  {384, 94},  {392, 216}, {400, 115},
        {420, 91},  {432, 181},  {448, 122},  {480, 95},  {500, 147}, {504, 185}, {512, 126},
        {560, 123}, {576, 182},  {588, 217},  {600, 151}, {640, 127}, {672, 186}, {700, 155},
        {720, 183}, {768, 190},  {784, 218},  {800, 159}, {840, 187}, {896, 222}, {960, 191},
        {980, 219}, {1024, 254}, {1120, 223}, {1280, 255}};
    static constexpr std::uint32_t BypassCodes[][2] = {{1, 7},  {2, 0},  {5, 1}, {8, 2},
                                                       {10, 3}, {16, 4}, {20, 5}};
    static constexpr std::uint32_t PrescalerCodes[][2] = {{5, 0}, {4, 2}, {3, 1}, {2, 3}};

    // The divider of a code in one of the tables above; 0 for a code without one.
    template <std::size_t N>
    static constexpr std::uint32_t DividerOfCode(const std::uint32_t (&table)[N][2],
                                                 std::uint32_t code)
    {
        for (const auto& entry : table)
            if (entry[1] == code)
                return entry[0];
        return 0;
    }
};

} // namespace Corvane
