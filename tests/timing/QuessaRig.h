#pragma once

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "sim/quessa/QuessaModels.h"
#include "sim/quessa/QuessaSerDesModel.h"
#include "support/TimeSource.h"
#include "tests/common/TraceCapture.h"
#include "timing/quessa/Quessa.h"
#include "timing/quessa/QuessaPll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace QuessaTest {

// A simulated Quessa board from the board table (with the options named) on a test clock, the
// board object over it, and the trace lines of both.
class Rig
{
public:
    explicit Rig(const std::vector<std::string>& options = {})
    {
        const auto* kind = Sim::FindBoardKind("quessa");
        std::vector<const Sim::BoardOption*> chosen;
        for (const auto& name : options)
            chosen.push_back(kind->FindOption(name));
        sim = Sim::BuildBoard(*kind, dma, 0, chosen);
        board = std::make_unique<Corvane::Quessa>();
    }
    ~Rig()
    {
        board.reset();
        sim.reset();
    }

    Corvane::QuessaDeviceMap& Map() { return board->DeviceMap(); }
    Corvane::Quessa_Pll& Pll() { return *Map().Pll(); }
    Sim::QuessaSerDesModel& SerDes() { return *sim->Find<Sim::QuessaSerDesModel>(); }
    Sim::Lmk04820Model& Chip() { return sim->Find<Sim::QuessaPllModel>()->Chip(); }
    std::uint32_t SerDesWord()
    {
        return sim->Word(Sim::SimulatedBoard::Second,
                         Corvane::QuessaLayout::Window0 +
                             Corvane::QuessaLayout::Trigger.serDesControl);
    }
    bool SerDesBit(Corvane::FmcTriggerLayout::SerDesBit bit) { return SerDesWord() >> bit & 1; }

    // The accesses recorded, without the interrupt enable word, which the interrupt thread
    // switches off as it starts, at a moment of its own.
    std::vector<Sim::SimulatedBoard::Access> Accesses() const
    {
        std::vector<Sim::SimulatedBoard::Access> out;
        for (const auto& a : sim->Accesses())
            if (a.region != Sim::SimulatedBoard::First ||
                a.index != Corvane::QuessaLayout::InterruptEnable)
                out.push_back(a);
        return out;
    }

    std::vector<std::string> Trace() const { return trace.Bodies(); }
    // Trace lines that hold `text`.
    std::size_t Count(const std::string& text) const
    {
        const auto lines = Trace();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }

    TestSupport::TraceCapture trace{5};
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    std::unique_ptr<Corvane::Quessa> board;
};

} // namespace QuessaTest
