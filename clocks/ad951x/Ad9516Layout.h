#pragma once

#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace Corvane {

// Where a board logic puts the chip's serial engine and PLL lines in its two words: the PLL
// word (control on write, status on read) and the serial word (command on write, read data on
// read). Ready and read-valid sit in the engine's status word: the PLL word or the serial word.
struct Ad9516EngineBits
{
    std::uint32_t pllWord;
    SerialEngineLayout serial;
    BitField reset; // PLL control
    bool resetActiveLow;
    BitField referenceSelect; // PLL control
    BitField controlFlag;     // PLL control
    BitField locked;          // PLL status

    constexpr bool ReadyInPllStatus() const { return serial.statusWord == pllWord; }
    // The PLL control word with the chip out of reset and every other line low.
    constexpr std::uint32_t PllControlAtRest() const { return resetActiveLow ? reset.Mask() : 0u; }
};

// The AD9516 clock chip (and the AD9517, which shares its register map) as its driver, the
// board tables and the simulated chip all read it: register addresses, their fields, the part
// ids with their VCO ranges, the prescaler codes and the board logics' serial-engine words.
struct Ad9516Layout
{
    // Registers.
    static constexpr std::uint16_t SerialPortConfig = 0x000;
    static constexpr std::uint16_t PartId = 0x003;
    static constexpr std::uint16_t ChargePump = 0x010;
    static constexpr std::uint16_t RLow = 0x011;
    static constexpr std::uint16_t RHigh = 0x012;
    static constexpr std::uint16_t ACounter = 0x013;
    static constexpr std::uint16_t BLow = 0x014;
    static constexpr std::uint16_t BHigh = 0x015;
    static constexpr std::uint16_t Prescaler = 0x016;
    static constexpr std::uint16_t StatusPin = 0x017;
    static constexpr std::uint16_t VcoCalibration = 0x018;
    static constexpr std::uint16_t ReferenceControl = 0x01C;
    static constexpr std::uint16_t LvpeclDriver = 0x0F0; // one per output
    static constexpr std::uint16_t LvdsDriver = 0x140;   // one per output
    static constexpr std::uint16_t LvpeclDivider = 0x190;
    static constexpr std::uint16_t LvdsDivider = 0x199;
    static constexpr std::uint16_t VcoDivider = 0x1E0;
    static constexpr std::uint16_t InputPath = 0x1E1;
    static constexpr std::uint16_t UpdateAll = 0x232;
    static constexpr std::uint16_t Registers = UpdateAll + 1;
    // The AD9516's six LVPECL outputs; an AD9517 has four, and four LVDS/CMOS outputs.
    static constexpr unsigned LvpeclOutputs = 6;
    static constexpr unsigned Ad9517LvpeclOutputs = 4;
    static constexpr unsigned Ad9517LvdsOutputs = 4;

    // An LVPECL divider serves an output pair in three registers: cycles, bypass, control.
    static constexpr std::uint16_t LvpeclDividerStride = 3;
    // An LVDS/CMOS divider serves an output pair in five registers: cycles, -, cycles 2,
    // bypass, duty control.
    static constexpr std::uint16_t LvdsDividerStride = 5;
    static constexpr std::uint16_t DividerCycles = 0;
    static constexpr std::uint16_t DividerBypass = 1;
    static constexpr std::uint16_t DividerControl = 2;
    static constexpr std::uint16_t LvdsDividerCycles2 = 2;
    static constexpr std::uint16_t LvdsDividerBypass = 3;
    static constexpr std::uint16_t LvdsDividerDuty = 4;
    static constexpr std::uint16_t LvpeclDividerOf(std::uint32_t chipOutput)
    {
        return static_cast<std::uint16_t>(LvpeclDivider + LvpeclDividerStride * (chipOutput / 2));
    }
    static constexpr std::uint16_t LvdsDividerOf(std::uint32_t lvdsOutput)
    {
        return static_cast<std::uint16_t>(LvdsDivider + LvdsDividerStride * (lvdsOutput / 2));
    }

    // Fields.
    static constexpr std::uint8_t SerialPortDefault = 0x18; // long instructions, SDO active
    static constexpr BitField PllPowerDown{0, 2};           // charge pump register; 0: on
    static constexpr BitField ChargePumpMode{2, 2};
    static constexpr BitField ChargePumpCurrent{4, 3};
    static constexpr BitField PfdPolarityNegative = Bit(7);
    static constexpr BitField RHighBits{0, 6}; // R is 14 bits over RLow and RHigh
    static constexpr BitField BHighBits{0, 5}; // B is 13 bits over BLow and BHigh
    static constexpr BitField ACounterBits{0, 6};
    static constexpr BitField PrescalerCodeField{0, 3};
    static constexpr BitField BCounterBypass = Bit(3); // prescaler register: B = 1
    static constexpr BitField CalibrateVco = Bit(0);
    static constexpr BitField UpdateAllBit = Bit(0);
    static constexpr BitField LvpeclPowerDown{0, 2}; // 0: on
    static constexpr BitField LvpeclLevel{2, 2};
    static constexpr BitField LvdsPowerDown = Bit(0);
    static constexpr BitField LvdsCurrent{1, 2};
    static constexpr BitField LvdsCmosSelect = Bit(3);
    static constexpr BitField CyclesHigh{0, 4}; // divider cycles register: count - 1
    static constexpr BitField CyclesLow{4, 4};
    static constexpr BitField DividerBypassBit = Bit(7); // divider bypass register
    static constexpr BitField DividerDutyBit = Bit(0);   // divider control register
    static constexpr BitField DividerDirectBit = Bit(1); // divider control: input to output
    static constexpr BitField LvdsDividerBypassBit = Bit(4);
    static constexpr BitField LvdsDividerBypassSpare = Bit(5);
    static constexpr BitField VcoDividerCode{0, 3};
    static constexpr BitField InputBypassVcoDivider = Bit(0); // input path
    static constexpr BitField InputFromVco = Bit(1);

    static constexpr std::uint32_t MaxR = (1u << (8 + RHighBits.width)) - 1;
    static constexpr std::uint32_t MaxB = (1u << (8 + BHighBits.width)) - 1;
    static constexpr std::uint32_t MaxA = ACounterBits.Mask();

    // The VCO divider's codes 0-4 divide by 2-6.
    static constexpr std::uint32_t MinVcoDivider = 2;
    static constexpr std::uint32_t MaxVcoDivider = 6;
    static constexpr std::uint32_t VcoDividerOfCode(std::uint32_t code)
    {
        return code <= MaxVcoDivider - MinVcoDivider ? code + MinVcoDivider : 0;
    }

    // The prescaler's codes: P, and whether the dual-modulus mode counts A.
    struct PrescalerMode
    {
        std::uint32_t p;
        bool dual;
    };
    static constexpr PrescalerMode Prescalers[8] = {{1, false}, {2, false}, {2, true},  {4, true},
                                                    {8, true},  {16, true}, {32, true}, {3, false}};
    // The first code of P (the fixed mode where P has two); 0 for a P without one.
    static constexpr std::uint32_t PrescalerCodeOf(std::uint32_t p)
    {
        for (std::uint32_t code = 0; code < std::size(Prescalers); ++code)
            if (Prescalers[code].p == p)
                return code;
        return 0;
    }

    // The part ids of the -0 to -4 variants, and the VCO range of each variant.
    struct VcoRange
    {
        double minimum;
        double maximum;
    };
    static constexpr std::size_t Variants = 5;
    static constexpr std::uint8_t PartIds[Variants] = {0x01, 0x41, 0x81, 0x43, 0xC3};
    static constexpr std::uint8_t Ad9517PartIds[Variants] = {0x11, 0x51, 0x91, 0x53, 0xD3};
    static constexpr VcoRange VcoRanges[Variants] = {
        {2.55e9, 2.95e9}, {2.30e9, 2.65e9}, {2.05e9, 2.33e9}, {1.75e9, 2.25e9}, {1.45e9, 1.80e9}};
    // The -4 variant's part and range stand until the chip says otherwise.
    static constexpr std::uint8_t DefaultPartId = PartIds[4];
    static constexpr VcoRange DefaultVcoRange = VcoRanges[4];
    // The VCO range of an AD9516 part id; null for an unknown part.
    static constexpr const VcoRange* VcoRangeOf(std::uint8_t partId)
    {
        for (std::size_t i = 0; i < Variants; ++i)
            if (PartIds[i] == partId)
                return &VcoRanges[i];
        return nullptr;
    }

    // The board logics' serial engines: the one of the logic that drives the chip (the simulated
    // block's), and the basic one.
    static constexpr std::uint32_t PllWord = 0;
    static constexpr std::uint32_t SerialWord = 1;
    static constexpr std::uint32_t Words = 2;
    static constexpr Ad9516EngineBits DrivenEngine{.pllWord = PllWord,
                                                   .serial = {.commandWord = SerialWord,
                                                              .statusWord = PllWord,
                                                              .readDataWord = SerialWord,
                                                              .data = {16, 8},
                                                              .address = {0, 10},
                                                              .readFlag = 12,
                                                              .readData = {24, 8},
                                                              .readyBit = 30,
                                                              .validBit = 31},
                                                   .reset = Bit(1),
                                                   .resetActiveLow = true,
                                                   .referenceSelect = Bit(5),
                                                   .controlFlag = Bit(6),
                                                   .locked = Bit(4)};
    static constexpr Ad9516EngineBits BasicEngine{.pllWord = PllWord,
                                                  .serial = {.commandWord = SerialWord,
                                                             .statusWord = SerialWord,
                                                             .readDataWord = SerialWord,
                                                             .data = {0, 8},
                                                             .address = {8, 10},
                                                             .readFlag = 18,
                                                             .readData = {24, 8},
                                                             .readyBit = 22,
                                                             .validBit = 23},
                                                  .reset = Bit(0),
                                                  .resetActiveLow = false,
                                                  .referenceSelect = Bit(2),
                                                  .controlFlag = Bit(1),
                                                  .locked = Bit(31)};
};

} // namespace Corvane
