#pragma once

#include "sim/DmaMemory.h"
#include "sim/PacketEngineModel.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/SimulatedBoard.h"

#include <memory>
#include <string>
#include <vector>

namespace Sim {

// The simulated devices of a program run: the DMA memory driver and a list of boards.
class SimulatedSystem
{
public:
    // From the text of LUMO_SIM: empty or unset means one Tarvo-Sorva board; "none" means no
    // device at all; otherwise a comma-separated list of kind[:count], kinds sorva, harlo,
    // quessa and melk. Throws std::invalid_argument for an unknown kind or a bad count.
    explicit SimulatedSystem(const std::string& spec);

    // Reads LUMO_SIM from the environment.
    static std::unique_ptr<SimulatedSystem> FromEnvironment();

    // The board configuration of a kind; throws std::invalid_argument for an unknown kind.
    static SimulatedBoard::Config BoardConfig(const std::string& kind);

    DmaMemory* Dma() const { return m_dma.get(); }
    const std::vector<std::unique_ptr<SimulatedBoard>>& Boards() const { return m_boards; }
    // The packet-interface words of each packet board (null for the other kinds).
    PacketInterfaceModel* PacketInterface(std::size_t board) const
    {
        return board < m_packetInterfaces.size() ? m_packetInterfaces[board].get() : nullptr;
    }
    // The packet engine of each packet board (null for the other kinds).
    PacketEngineModel* PacketEngine(std::size_t board) const
    {
        return board < m_packetEngines.size() ? m_packetEngines[board].get() : nullptr;
    }

private:
    std::unique_ptr<DmaMemory> m_dma;
    std::vector<std::unique_ptr<SimulatedBoard>> m_boards;
    std::vector<std::unique_ptr<PacketInterfaceModel>> m_packetInterfaces;
    std::vector<std::unique_ptr<PacketEngineModel>> m_packetEngines;
};

} // namespace Sim
