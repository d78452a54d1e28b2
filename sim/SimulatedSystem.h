#pragma once

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/PacketEngineModel.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/SimulatedBoard.h"

#include <memory>
#include <string>
#include <vector>

namespace Sim {

// The simulated devices of a program run: the DMA memory driver and a list of boards, each
// built from its kind in sim/Boards.
class SimulatedSystem
{
public:
    // Boards of one kind in a list at most, counted over every item that names the kind.
    static constexpr int kMaxCount = 16;

    // One entry of a LUMO_SIM list: a board kind, how many boards of it, its options in order.
    struct Request
    {
        const BoardKind* kind = nullptr;
        int count = 1;
        std::vector<ChosenOption> options;
    };

    // From the text of LUMO_SIM: empty or unset means one Tarvo-Sorva board; "none" means no
    // device at all; otherwise a comma-separated list of kind[:count][+option...] (kinds sorva,
    // harlo, quessa and melk, options as the kind has them, all in any case, an option that
    // takes a number as option=value), for instance "sorva:2+nolock,melk" or "sorva+clkin=250".
    // A list that names no kind gives no device either. Throws std::invalid_argument for an
    // unknown kind or option, an option's bad or missing value, a bad count, more than kMaxCount
    // boards of a kind and options that exclude each other; the message names the problem and
    // the item it is in, not where the text came from (the program says that).
    explicit SimulatedSystem(const std::string& devices);
    // What that text asks for, without building anything; throws as the constructor does.
    static std::vector<Request> Parse(std::string_view devices);

    // Reads LUMO_SIM from the environment.
    static std::unique_ptr<SimulatedSystem> FromEnvironment();

    // The board configuration of a kind; throws std::invalid_argument for an unknown kind.
    static SimulatedBoard::Config BoardConfig(const std::string& kind);

    DmaMemory* Dma() const { return m_dma.get(); }
    const std::vector<std::unique_ptr<SimulatedBoard>>& Boards() const { return m_boards; }
    // The first model of that type on a board; null when the board has none.
    template <class Model> Model* Find(std::size_t board) const
    {
        return board < m_boards.size() ? m_boards[board]->Find<Model>() : nullptr;
    }
    PacketInterfaceModel* PacketInterface(std::size_t board) const
    {
        return Find<PacketInterfaceModel>(board);
    }
    PacketEngineModel* PacketEngine(std::size_t board) const
    {
        return Find<PacketEngineModel>(board);
    }

private:
    std::unique_ptr<DmaMemory> m_dma;
    std::vector<std::unique_ptr<SimulatedBoard>> m_boards; // go before the DMA memory
};

} // namespace Sim
