#pragma once

#include "board/identity/IdentityLayout.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/chips/Si5338Model.h"

#include <cstdint>

namespace Sim {

// The board's Si5338 on the bit-banged I2C pins of window 0's word 6; the word's other bits
// read back as written.
class SioPllModel final : public I2CBusModel
{
public:
    using Layout = Corvane::SioPllLayout;
    static constexpr Window kWindow{SimulatedBoard::Second, Layout::Window + Layout::Pins, 1};
    static constexpr Pins kPins{0, Layout::SclDriveBit, Layout::SdaDriveBit, Layout::SclInBit,
                                Layout::SdaInBit};

    SioPllModel() : I2CBusModel(kPins)
    {
        I2CBusModel::Attach(static_cast<std::uint8_t>(Layout::AddressByte >> 1), chip);
    }

    Si5338Model chip;
};

} // namespace Sim
