#pragma once

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/ThermalModel.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/harlo/HarloBoard.h"
#include "sim/harlo/HarloTimeModulesModel.h"
#include "support/TimeSource.h"
#include "timing/harlo/Harlo.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace HarloTest {

// A simulated Harlo carrier from the board table (with the options named) on a test clock, and
// the board object over it.
class Rig
{
public:
    explicit Rig(const std::vector<std::string>& options = {}, bool board = true)
    {
        if (board) {
            const auto* kind = Sim::FindBoardKind("harlo");
            std::vector<const Sim::BoardOption*> chosen;
            for (const auto& name : options)
                chosen.push_back(kind->FindOption(name));
            sim = Sim::BuildBoard(*kind, dma, 0, chosen);
            modules = sim->Find<Sim::HarloTimeModulesModel>();
            lmk = sim->Find<Sim::HarloLmkModel>();
        }
        harlo = std::make_unique<Corvane::Harlo>();
    }
    ~Rig()
    {
        harlo.reset();
        sim.reset();
    }

    Corvane::HarloDeviceMap& Map() { return harlo->Map(); }

    // Writes of one PCI-space word, in order (recording must be on).
    std::vector<std::uint32_t> PciWrites(std::uint32_t index) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& a : sim->Accesses())
            if (a.write && a.region == Sim::SimulatedBoard::First && a.index == index)
                values.push_back(a.value);
        return values;
    }

    // The time the receiver reads for a module second: UTC fields read as local time.
    static std::int64_t Expected(std::int64_t second)
    {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm tm{};
        gmtime_r(&t, &tm);
        tm.tm_isdst = 0;
        return std::int64_t(std::mktime(&tm));
    }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    Sim::HarloTimeModulesModel* modules = nullptr;
    Sim::HarloLmkModel* lmk = nullptr;
    std::unique_ptr<Corvane::Harlo> harlo;
};

} // namespace HarloTest
