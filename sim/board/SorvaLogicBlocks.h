#pragma once

#include "sim/BlockModel.h"
#include "sim/board/AlertModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/PlainRegistersModel.h"
#include "sim/board/SpiFlashModel.h"
#include "sim/board/ThermalModel.h"

#include <functional>
#include <memory>

namespace Sim {

// The logic blocks of a simulated Tarvo-Sorva board that carry no data path: identity and
// peripherals, SPI flash, thermal monitor, alerts and the packetizer configuration registers,
// each with the window it sits in (second region, logic word offsets). A temperature above
// the thermal block's first setting raises the alert block's temperature warning.
class SorvaLogicBlocks
{
public:
    explicit SorvaLogicBlocks(const SpiFlashModel::Options& flash = {});
    SorvaLogicBlocks(const SorvaLogicBlocks&) = delete;
    SorvaLogicBlocks& operator=(const SorvaLogicBlocks&) = delete;

    // Calls `attach` once per block, in logic-word order.
    void ForEachWindow(const std::function<void(const Window&, BlockModel&)>& attach);

    IdentityModel identity;
    SpiFlashModel flash;
    ThermalModel thermal;
    AlertModel alerts;
    PlainRegistersModel depacketizer;
    PlainRegistersModel packetizer;
    PlainRegistersModel vitaPacketizer;
    PlainRegistersModel vitaDepacketizer;
};

} // namespace Sim
