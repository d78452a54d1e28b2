#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"
#include "streaming/PacketInterfaceLayout.h"

#include <cstdint>

namespace Corvane {

// Identification words of window 0 and the PCI logic version word of the PCI register space.
struct IdentityLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t LogicVersion = 0;
    static constexpr std::uint32_t BitstreamDate = 2;
    static constexpr std::uint32_t SubRevision = 3;
    static constexpr std::uint32_t Words = 4; // with the peripherals word 1
    static constexpr std::uint32_t PciLogicVersion = PciLogicVersionLayout::Version;

    // Logic version word.
    static constexpr BitField Revision{0, 16};
    static constexpr BitField Variant{16, 4};
    static constexpr BitField PcbRevision{20, 4};
    static constexpr BitField BoardType{24, 4};
    static constexpr BitField Chip{28, 4};
    static constexpr BitField VariantByte{16, 8};
    // The older layout of the same word.
    static constexpr BitField OldRevision{0, 12};
    static constexpr BitField OldPcbRevision{12, 4};
    static constexpr BitField OldChip{28, 2};
    // PCI logic version word.
    static constexpr BitField PciRevision{0, 16};
    static constexpr BitField OldPciRevision{12, 4};
    static constexpr BitField PciFamily{16, 4};
    // Bitstream date word.
    static constexpr BitField Second{0, 6};
    static constexpr BitField Minute{6, 6};
    static constexpr BitField Hour{12, 5};
    static constexpr BitField Year{17, 6}; // years since 2000
    static constexpr BitField Month{23, 4};
    static constexpr BitField Day{27, 5};
    // Sub-revision word.
    static constexpr BitField SubRevisionLow{0, 4};
    static constexpr BitField SubRevisionHigh{24, 8};

    static constexpr std::uint32_t SorvaBoardType = 3;

    // Logic revisions whose bits 8-15 hold EightBitRevisionMajor deliver 8-bit ADC samples;
    // others 12-bit.
    static constexpr BitField RevisionMajor{8, 8}; // of Revision
    static constexpr std::uint32_t EightBitRevisionMajor = 2;
    static constexpr unsigned AdcBits(std::uint32_t revision)
    {
        return RevisionMajor.Get(revision) == EightBitRevisionMajor ? 8 : 12;
    }
};

// Application reset, LEDs and run bit: word 1 of window 0.
struct PeripheralsLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t ResetNLed = 1;
    static constexpr int AppResetBit = 0;
    static constexpr int Led1Bit = 1;
    static constexpr int Led2Bit = 2;
    static constexpr int RunBit = 4;
};

// The Si5338's I2C pins: word 6 of window 0.
struct SioPllLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t Pins = 6;
    static constexpr int SdaDriveBit = 0;
    static constexpr int SclDriveBit = 1;
    static constexpr int SdaInBit = 2;
    static constexpr int SclInBit = 3;
    static constexpr int Bit8 = 8;
    static constexpr int Bit9 = 9;
    static constexpr int AddressByte = 0xE0;
};

// 64-bit digital I/O port in window 5.
struct DigitalIoLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W5;
    static constexpr std::uint32_t DataLow = 0;
    static constexpr std::uint32_t DataHigh = 1;
    static constexpr std::uint32_t ConfigLow = 2;
    static constexpr std::uint32_t ConfigHigh = 3;
};

} // namespace Corvane
