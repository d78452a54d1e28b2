#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// A data FIFO of the board logic that software fills and reads word by word, its threshold
// word and a DAC delay word.
struct PolledDataFifoLayout
{
    static constexpr BitField ControlField{0, 10};
    static constexpr int ControlBit28 = 28;
    static constexpr int ControlBit29 = 29;
    static constexpr int ControlBit30 = 30;
    static constexpr int ControlBit31 = 31;
    static constexpr BitField Threshold0{0, 10};
    static constexpr BitField Threshold1{16, 10};
    static constexpr BitField FineDelay{0, 10};
    static constexpr BitField CoarseDelay{12, 14};
    static constexpr std::uint32_t MaxFineDelay = FineDelay.Mask() >> FineDelay.shift;
    static constexpr std::uint32_t MaxCoarseDelay = CoarseDelay.Mask() >> CoarseDelay.shift;
};

// Word indexes, in the order a device map passes them.
struct PolledDataFifoRecord
{
    std::uint32_t control;
    std::uint32_t threshold;
    std::uint32_t data;
    std::uint32_t dacDelay;
};

} // namespace Corvane
