/*
 * Builds the register blocks that carry no data path and pairs each with the window it answers in.
 * The constructor links the thermal block's warning to the alert block. ForEachWindow hands out
 * references to the members themselves, so this object must outlive whatever keeps them.
 */
#include "sim/board/SorvaLogicBlocks.h"

#include "board/AlertLayout.h"
#include "board/BoardInfoLayout.h"
#include "board/FlashRomLayout.h"
#include "board/StreamConfigLayout.h"
#include "board/ThermalLayout.h"

namespace Sim {

using namespace Corvane;

SorvaLogicBlocks::SorvaLogicBlocks(const SpiFlashModel::Options& flashOptions)
    : flash(flashOptions), depacketizer(PlainRegistersModel::DepacketizerResetValues()),
      packetizer(PlainRegistersModel::PacketizerResetValues()),
      vitaPacketizer(PlainRegistersModel::VitaPacketizerResetValues()),
      vitaDepacketizer(PlainRegistersModel::VitaDepacketizerResetValues())
{
    // The lambda holds `this`. Copying is deleted, which also rules out moving, so the pointer
    // stays right for as long as the thermal member exists.
    thermal.OnWarning([this](int degrees) { alerts.TemperatureWarning(degrees); });
}

void SorvaLogicBlocks::ForEachWindow(const std::function<void(const Window&, BlockModel&)>& attach)
{
    constexpr std::uint32_t logic = 1; // second region
    attach({logic, IdentityLayout::Window, IdentityModel::Words}, identity);
    attach({logic, DepacketizerLayout::Window + DepacketizerLayout::Default, depacketizer.Words()},
           depacketizer);
    attach({logic, ThermalLayout::Window, ThermalModel::Words}, thermal);
    attach({logic, PacketizerLayout::Window, packetizer.Words()}, packetizer);
    attach({logic, AlertLayout::Window, AlertModel::Words}, alerts);
    attach({logic, FlashRomLayout::Window, SpiFlashModel::Words}, flash);
    // This block and the next are both placed from the VitaPacketizerLayout base, each at its own
    // offset.
    attach({logic, VitaPacketizerLayout::Window + VitaPacketizerLayout::Timestamp,
            vitaPacketizer.Words()},
           vitaPacketizer);
    attach({logic, VitaPacketizerLayout::Window + VitaPacketizerLayout::FirstDepacketizerStreamId,
            vitaDepacketizer.Words()},
           vitaDepacketizer);
}

} // namespace Sim
