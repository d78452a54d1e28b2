#pragma once

#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <cstdint>

namespace Corvane {

// The AD9510 clock chip and the two board-logic words it is reached through, as the driver, the
// simulated chip and the tests all read them.
struct Ad9510Layout
{
    // The block's words: the PLL word (control on write, status on read) and the serial word
    // (command on write, read data on read).
    static constexpr std::uint32_t PllWord = 0;
    static constexpr std::uint32_t SerialWord = 1;
    // PLL control.
    static constexpr int ReferenceSelectBit = 5;
    static constexpr int ExternalClockSelectBit = 6;
    // PLL status: the first chip's lock, the engine's ready and read data valid.
    static constexpr int LockedBit = 13;
    static constexpr int ReadyBit = 30;
    static constexpr int ValidBit = 31;
    // Serial command: address, the second chip's select right above it, read flag, data.
    static constexpr BitField SpiAddress{0, 10};
    static constexpr int ChipSelectBit = 10;
    static constexpr int ReadBit = 12;
    static constexpr BitField SpiWriteData{16, 8};
    static constexpr BitField SpiReadData{24, 8};

    // Chip registers.
    enum Register : std::uint16_t {
        SerialConfig = 0x00,
        ACounter = 0x04,
        BHigh = 0x05,
        BLow = 0x06,
        PfdControl = 0x08,
        ChargePump = 0x09,
        Prescaler = 0x0A,
        RHigh = 0x0B,
        RLow = 0x0C,
        Antibacklash = 0x0D,
        LvpeclDriver = 0x3C, // outputs 0-3
        LvdsDriver = 0x40,   // outputs 4-7
        ClockSelect = 0x45,
        DividerBase = 0x48, // two registers per output: cycles, bypass
        SyncControl = 0x58,
        UpdateRegisters = 0x5A,
    };
    static constexpr std::uint16_t Registers = UpdateRegisters + 1;
    static constexpr unsigned Outputs = 8;
    static constexpr unsigned LvpeclOutputs = 4;
    static constexpr unsigned LvdsOutputs = Outputs - LvpeclOutputs;
    static constexpr std::uint16_t DividerStride = 2;
    static constexpr std::uint16_t DividerCycles = 0;
    static constexpr std::uint16_t DividerBypass = 1;
    static constexpr std::uint16_t DividerOf(unsigned output)
    {
        return static_cast<std::uint16_t>(DividerBase + DividerStride * output);
    }

    // Fields.
    static constexpr BitField SoftResetBit = Bit(5); // SerialConfig
    static constexpr std::uint8_t SerialConfigDefault = 0x90;
    static constexpr BitField ACounterBits{0, 6};
    static constexpr BitField BHighBits{0, 5};            // B is 13 bits over BHigh and BLow
    static constexpr std::uint32_t MaxR = (1u << 14) - 1; // R is 14 bits over RHigh and RLow
    static constexpr std::uint32_t MaxB = (1u << (8 + BHighBits.width)) - 1;
    static constexpr std::uint32_t MaxA = ACounterBits.Mask();
    static constexpr BitField PrescalerCode{2, 3};
    static constexpr BitField BCounterBypass = Bit(6); // prescaler register: B = 1
    static constexpr BitField ChargePumpMode{0, 2};    // PfdControl
    static constexpr BitField StatusPin{2, 4};
    static constexpr BitField PfdPolarity = Bit(6);
    static constexpr BitField ChargePumpCurrent{4, 3};
    static constexpr BitField AntibacklashWidth{0, 2};
    static constexpr BitField AntibacklashBit5 = Bit(5);
    static constexpr BitField AntibacklashBit6 = Bit(6);
    static constexpr BitField LvpeclPowerDown{0, 2}; // 3: off
    static constexpr std::uint32_t LvpeclOff = 3;
    static constexpr BitField LvpeclLevel{2, 2};
    static constexpr BitField LvdsPowerDown = Bit(0);
    static constexpr BitField LvdsCurrent{1, 2};
    static constexpr BitField LvdsCmosSelect = Bit(3);
    static constexpr BitField CyclesHigh{0, 4}; // divider cycles: count - 1
    static constexpr BitField CyclesLow{4, 4};
    static constexpr BitField DividerBypassBit = Bit(7);
    static constexpr BitField ClockInputSelect = Bit(0); // ClockSelect: clock input, no VCXO
    static constexpr BitField SyncBit = Bit(2);          // SyncControl
    static constexpr BitField UpdateBit = Bit(0);        // UpdateRegisters

    // The prescaler's P of each code; P of 4 and above count A.
    static constexpr std::uint32_t PrescalerOfCode[8] = {1, 2, 2, 4, 8, 16, 32, 3};
    static constexpr bool DualModulus(std::uint32_t p) { return p >= 4; }
    // The first code of P (the fixed mode where P has two); 0 for a P without one.
    static constexpr std::uint32_t CodeOfPrescaler(std::uint32_t p)
    {
        for (std::uint32_t code = 0; code < 8; ++code)
            if (PrescalerOfCode[code] == p)
                return code;
        return 0;
    }

    // The serial engine as the board's logic drives it: the address field reaches over the
    // chip select, which names one of the two chips.
    static constexpr SerialEngineLayout Engine{.commandWord = SerialWord,
                                               .statusWord = PllWord,
                                               .readDataWord = SerialWord,
                                               .data = SpiWriteData,
                                               .address = {SpiAddress.shift, SpiAddress.width + 1},
                                               .readFlag = ReadBit,
                                               .readData = SpiReadData,
                                               .readyBit = ReadyBit,
                                               .validBit = ValidBit};
};

} // namespace Corvane
