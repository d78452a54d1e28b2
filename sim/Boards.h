#pragma once

#include "platform/DeviceInterfaces.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Sim {

class DmaMemory;

// What a block's factory may use: the board (with the blocks placed before it), the DMA
// memory of the simulated system and the board's number among the boards of its kind (which
// names its persistent state).
struct BlockContext
{
    SimulatedBoard& board;
    DmaMemory& dma;
    std::size_t number = 0;
};

// One block of a board kind: where it sits and how it is made.
struct BlockPlacement
{
    Window window;
    std::unique_ptr<BlockModel> (*make)(BlockContext& context);
};

// A switch of a board kind that LUMO_SIM can name after the kind (a fault, for instance): what
// it does to a board once its blocks are placed. An option that takes a number is named with
// it, name=value, and applies `value` in place of `apply`.
struct BoardOption
{
    // What an option that takes a number does with it, the number's unit and its range, or the
    // only numbers it takes.
    struct Value
    {
        void (*apply)(SimulatedBoard& board, double value) = nullptr;
        std::string_view unit = {};
        double above = 0.0;
        double atMost = 0.0;
        std::span<const double> only = {}; // when not empty, in place of the range
    };

    std::string_view name;
    std::string_view help;
    void (*apply)(SimulatedBoard& board) = nullptr;
    std::string_view excludes = {}; // an option it cannot go with
    Value value = {};

    bool TakesValue() const { return value.apply != nullptr; }
    // As the refusals name it: "name", or "name=unit" for one that takes a number.
    std::string Shown() const;
};

// An option as a list names it, with its number for one that takes one.
struct ChosenOption
{
    const BoardOption* option = nullptr;
    double value = 0.0;

    void Apply(SimulatedBoard& board) const;
};

// A simulated board kind: its PCI identity, its regions, its blocks in the order they are
// placed and its options.
struct BoardKind
{
    std::string_view name;
    Platform::PciIdentity pci;
    std::string_view description;
    std::uint32_t firstRegionBytes;
    std::uint32_t secondRegionBytes;
    std::vector<BlockPlacement> blocks;
    std::vector<BoardOption> options = {};

    SimulatedBoard::Config Config() const;
    // The option of that name, whatever its case; null when the kind has none of that name.
    const BoardOption* FindOption(std::string_view name) const;
    // The option `text` names, "name" or "name=value", whatever its case. Throws
    // std::invalid_argument naming the problem and the list item `item` it is in (the text
    // itself when empty): an unknown name, a value given to an option that takes none, a
    // missing one, or one that is no number of its unit within its range (or not one it takes).
    ChosenOption Choose(std::string_view text, std::string_view item = {}) const;
};

// Every kind LUMO_SIM can name.
const std::vector<BoardKind>& BoardKinds();
// The kind of that name, whatever its case; null when there is none.
const BoardKind* FindBoardKind(std::string_view name);

// Places each block on the board, in order.
void PlaceBlocks(SimulatedBoard& board, std::span<const BlockPlacement> blocks, DmaMemory& dma,
                 std::size_t number = 0);
// A board of the kind with all its blocks, then the options applied in order; `number` counts
// the boards of its kind from 0.
std::unique_ptr<SimulatedBoard> BuildBoard(const BoardKind& kind, DmaMemory& dma,
                                           std::size_t number = 0,
                                           std::span<const BoardOption* const> options = {});
// The same with options as a list names them, values and all.
std::unique_ptr<SimulatedBoard> BuildChosenBoard(const BoardKind& kind, DmaMemory& dma,
                                                 std::size_t number,
                                                 std::span<const ChosenOption> options);

} // namespace Sim
