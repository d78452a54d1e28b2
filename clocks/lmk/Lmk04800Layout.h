#pragma once

#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <cstdint>

namespace Corvane {

// The LMK04800 clock chip on its uWire engine, as the driver, the simulated chip and the tests
// all read it: the engine's two words, the uWire word, and the fields of registers 0-30.
struct Lmk04800Layout
{
    // The engine's words: control/status, and data (a uWire word on write, read data on read).
    static constexpr std::uint32_t ControlWord = 0;
    static constexpr std::uint32_t DataWord = 1;
    static constexpr int HoldBit = 7;
    static constexpr int LockedBit = 9;
    static constexpr int ReadyBit = 30;
    static constexpr int ValidBit = 31;

    // Every uWire word carries its register number in its low bits; a write of the read-back
    // register names the register the next read returns.
    static constexpr BitField UWireRegister{0, 5};
    static constexpr BitField ReadBackSelect{16, 5};
    static constexpr unsigned ImageWords = 31;
    static constexpr unsigned ReadBackRegister = 31;
    // The data registers, first and last: a programming writes them, a read-back fetches them.
    static constexpr unsigned DataRanges[][2] = {{0, 16}, {24, 30}};

    // One field of one register.
    struct RegisterField
    {
        unsigned reg;
        BitField bits;
    };

    // Registers 0-5 serve one output pair each.
    static constexpr unsigned Pairs = 6;
    static constexpr unsigned Outputs = 12;
    static constexpr BitField PairDivider{5, 11};
    static constexpr BitField PairHalfStep = Bit(16);
    static constexpr BitField PairDigitalDelay{18, 10};
    static constexpr BitField PairDelaySelect{28, 2};
    static constexpr BitField PairBit30 = Bit(30);
    static constexpr BitField PairPowerDown = Bit(31);
    static constexpr RegisterField Reset{0, Bit(17)};
    static constexpr RegisterField ChipEnable{1, Bit(17)};
    // Registers 6-8 hold four output formats each; 0 is off.
    static constexpr RegisterField FormatOf(unsigned output)
    {
        return {6 + output / 4, {static_cast<int>(16 + 4 * (output % 4)), 4}};
    }

    static constexpr RegisterField R10Bits31To30{10, {30, 2}};
    static constexpr RegisterField R10Bits27To24{10, {24, 4}};
    static constexpr RegisterField R10Bit23{10, Bit(23)};
    static constexpr RegisterField R10Bit22{10, Bit(22)};
    static constexpr RegisterField R10Bit12{10, Bit(12)};
    static constexpr RegisterField R10Bit11{10, Bit(11)};
    static constexpr RegisterField VcoDivider{10, {8, 3}};
    static constexpr RegisterField FeedbackMux{10, {5, 3}}; // the pair whose output feeds PLL1
    static constexpr RegisterField Mode{11, {27, 5}};
    static constexpr std::uint32_t ModeZeroDelay = 2;      // PLL1 fed back from an output
    static constexpr std::uint32_t ModeExternalClock = 16; // the clock input drives the outputs
    static constexpr RegisterField R11Bit26{11, Bit(26)};
    static constexpr RegisterField R11PairBit(unsigned pair)
    {
        return {11, Bit(static_cast<int>(20 + pair))};
    }
    static constexpr RegisterField R11Bits19To18{11, {18, 2}};
    static constexpr RegisterField R11Bit17{11, Bit(17)};
    static constexpr RegisterField R11Bit16{11, Bit(16)};
    static constexpr RegisterField R11Bit15{11, Bit(15)};
    static constexpr RegisterField R11Bits14To12{11, {12, 3}};
    static constexpr RegisterField R12Bits31To27{12, {27, 5}};
    static constexpr RegisterField R12Bits7To6{12, {6, 2}};
    static constexpr RegisterField R13Bits31To27{13, {27, 5}};
    static constexpr RegisterField ClkinSelect{13, {9, 3}}; // 1: CLKin1, else CLKin0
    static constexpr RegisterField R13Bit8{13, Bit(8)};
    static constexpr RegisterField ClockInputType(unsigned input)
    {
        return {14, Bit(static_cast<int>(20 + input))};
    }
    static constexpr RegisterField R26Bits31To30{26, {30, 2}};
    static constexpr RegisterField R26Bit29{26, Bit(29)};
    static constexpr RegisterField Clkin0PreDivider{27, {20, 2}};
    static constexpr RegisterField Clkin1PreDivider{27, {22, 2}};
    static constexpr RegisterField Pll1R{27, {6, 14}};
    static constexpr RegisterField Pll1N{28, {6, 14}};
    static constexpr RegisterField Pll2R{28, {20, 12}};
    static constexpr RegisterField OscinRange{29, {24, 3}};
    static constexpr RegisterField FastPdf2{29, Bit(23)}; // above 100 MHz
    static constexpr RegisterField Pll2NCal{29, {5, 18}};
    static constexpr RegisterField Pll2N{30, {5, 18}};
    static constexpr RegisterField Pll2Prescaler{30, {24, 3}};

    // Clock-input pre-divider codes 0-3 divide by 1, 2, 4 and 8.
    static constexpr std::uint32_t PreDividerOfCode[4] = {1, 2, 4, 8};
    // PLL2 prescaler and VCO divider codes: 0 is 8, 1 is 2, the others their own value.
    static constexpr std::uint32_t PrescalerOfCode(std::uint32_t code)
    {
        return code == 0 ? 8 : code == 1 ? 2 : code;
    }

    // PLL2's VCO range of each part variant.
    struct VcoRange
    {
        double minimum;
        double maximum;
    };
    static constexpr VcoRange VcoRanges[] = {
        {1840e6, 2030e6}, {2148e6, 2370e6}, {2370e6, 2600e6}, {2750e6, 3072e6}};
    static constexpr unsigned DefaultVariant = 2;

    // The uWire engine: whole words go out on the data word; the block answers reads itself.
    static constexpr SerialEngineLayout Engine{.commandWord = DataWord,
                                               .statusWord = ControlWord,
                                               .readDataWord = 0xFFFF,
                                               .data = {0, 32},
                                               .address = UWireRegister,
                                               .readFlag = -1,
                                               .readyBit = ReadyBit,
                                               .validBit = ValidBit};
};

} // namespace Corvane
