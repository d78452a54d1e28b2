#pragma once

#include "sim/Boards.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"
#include "sim/chips/Lmk04820Model.h"
#include "timing/harlo/HarloLayout.h"
#include "timing/k7/K7PeripheralsLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

namespace HarloDetail {
struct LmkChip
{
    explicit LmkChip(const Lmk04820Model::Config& config) : chip(config) {}
    Lmk04820Model chip;
};
} // namespace HarloDetail

// The carrier's LMK04820 with its chip: three 10 MHz references, both lock-detect bits.
class HarloLmkModel final : private HarloDetail::LmkChip, public Lmk04820BlockModel
{
public:
    HarloLmkModel();
    Lmk04820Model& Chip() { return chip; }
};

// An I2C bus on one word with the slaves it owns.
class HarloI2CBusModel final : public I2CBusModel
{
public:
    using I2CBusModel::I2CBusModel;
    template <class Slave>
    Slave& Own(std::initializer_list<std::uint8_t> addresses, std::unique_ptr<Slave> slave)
    {
        Slave& owned = *slave;
        for (std::uint8_t address : addresses)
            Attach(address, owned);
        m_owned.push_back(std::move(slave));
        return owned;
    }

private:
    std::vector<std::unique_ptr<II2CSlave>> m_owned;
};

// The simulated Harlo carrier: where its blocks sit and what it answers.
struct HarloBoard
{
    using Layout = Corvane::HarloLayout;

    // A window of `count` words at word `index` of logic window `window`.
    static constexpr Window LogicWords(std::uint32_t window, std::uint32_t index,
                                       std::uint32_t count)
    {
        return {1, Layout::Windows[window] + index, count};
    }

    // The board table's lines, in placing order.
    static std::vector<BlockPlacement> Blocks();
    // A valid identification image ("Harlo", revision 'A', correct sum).
    static std::vector<std::uint8_t> SeedIdrom();
    // The 7-bit address of the XMC sites' I2C devices.
    static constexpr std::uint8_t XmcDevice = Corvane::XmcI2CLayout::AddressByte >> 1;
};

} // namespace Sim
