/*
 * Builds a simulated board and opens bus windows onto its logic space for tests that check
 * register traffic. Members are constructed in the order declared: the state folder and its
 * environment variable, then the manual clock, then the DMA memory and the board, and last the
 * address space and windows that use the board's host address. A test calls Record, drives a
 * device through a window, and compares Writes with the writes it expects.
 */
#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "device/AddressingSpace.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace BoardTest {

using Write = std::pair<std::uint32_t, std::uint32_t>; // logic word, value

// A simulated Tarvo-Sorva board as LUMO_SIM builds it, with its logic windows and a record of
// the writes to its logic space. Timed sequences take no real time.
struct FrontEndRig
{
    explicit FrontEndRig(std::int64_t pollStepNs = 1000) : clock(pollStepNs) {}

    // Counts only models that cast to Model, in the order the board lists them, so Block<M>(1) is
    // the second M whatever other models stand between. It throws when there are too few.
    template <class Model> Model& Block(std::size_t n = 0)
    {
        std::size_t seen = 0;
        for (auto* model : board->Models())
            if (auto* m = dynamic_cast<Model*>(model); m != nullptr && seen++ == n)
                return *m;
        throw std::logic_error("no such block");
    }
    // Clearing first keeps the writes of a test's setup out of Writes().
    void Record() { board->ClearAccesses(), board->RecordAccesses(true); }
    std::vector<Write> Writes() const
    {
        std::vector<Write> writes;
        for (const auto& a : board->Accesses())
            if (a.write && a.region == Sim::SimulatedBoard::Second)
                writes.push_back({a.index, a.value});
        return writes;
    }
    std::uint32_t Word(std::uint32_t logicIndex) const
    {
        return board->Word(Sim::SimulatedBoard::Second, logicIndex);
    }
    // Logic word of window 7 index `i`.
    static constexpr std::uint32_t W7(std::uint32_t i)
    {
        return Corvane::FrontEndLayout::Window + i;
    }

    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> board =
        Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 0);
    Corvane::AddressingSpace logic{board->HostAddress(Sim::SimulatedBoard::Second)};
    Corvane::WishboneBusSpace w0{logic, std::int32_t(Corvane::LogicWindows::W0)};
    Corvane::WishboneBusSpace w7{logic, std::int32_t(Corvane::LogicWindows::W7)};
    Corvane::WishboneBusSpace w8{logic, std::int32_t(Corvane::LogicWindows::W8)};
    Corvane::WishboneBusSpace w9{logic, std::int32_t(Corvane::LogicWindows::W9)};
};

} // namespace BoardTest
