#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The packet interface in a packet board's PCI register space: word indexes and fields.
struct PacketInterfaceLayout
{
    static constexpr std::uint32_t Timer2 = 0x16C00;
    static constexpr std::uint32_t Timer1 = 0x17400;
    static constexpr std::uint32_t LinkControl = 0x18000;
    static constexpr std::uint32_t Control = 0x19400;
    static constexpr std::uint32_t Status = 0x19800;

    // Control word.
    static constexpr int ResetBit = 0;
    static constexpr int GeneralBit = 1;
    static constexpr int InterfaceEnableBit = 3;
    static constexpr int EngineRunBit = 4;
    static constexpr int Bit5 = 5;
    static constexpr BitField Mode{6, 2};
    static constexpr int ScatterGatherBit = 8;
    static constexpr int Bit9 = 9;
    static constexpr int Bit10 = 10;
    static constexpr int StopRequestBit = 11;

    // Status word.
    static constexpr int Bus64Bit = 0;
    static constexpr int Clock66Bit = 6;
    static constexpr int StopAcknowledgeBit = 7;
    static constexpr BitField StatusField8{8, 7};
    static constexpr BitField StatusByte2{16, 8};
    static constexpr BitField Lanes{24, 6}; // PCI Express lanes

    // Link control word: the generation field is all ones on a second-generation link.
    static constexpr BitField Generation{21, 3};
    static constexpr std::uint32_t SecondGeneration = 7;
    static constexpr std::uint32_t FirstGeneration = 1;
    static constexpr BitField LinkField24{24, 6};

    // Both packet timers count in their low bits.
    static constexpr BitField TimerCount{0, 20};
};

// The read-only PCI logic version word of the PCI register space, with five fields whose
// meaning is the board's.
struct PciLogicVersionLayout
{
    static constexpr std::uint32_t Version = 0x15C00;

    static constexpr BitField Field0{0, 16};
    static constexpr BitField Field16{16, 4};
    static constexpr BitField Field20{20, 4};
    static constexpr BitField Field24{24, 8};
    static constexpr BitField Field28{28, 3};
};

} // namespace Corvane
