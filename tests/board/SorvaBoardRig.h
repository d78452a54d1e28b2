/*
 * Provides the shared fixture for tests of the whole Sorva board, plus a console that collects
 * lines. The rig first redirects the simulator's state folder and the time source, then builds the
 * simulated board, then the board object that drives it. Tests act through the board object and
 * check the simulation directly, by chip model, register word or access log. The console part can
 * be used with any rig and guards its lines with a lock.
 */
#pragma once

#include "board/sorva/SorvaBoard.h"
#include "console/FiclIo.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace BoardTest {

// A simulated Tarvo-Sorva board as LUMO_SIM builds it, found by the board object's own driver.
// Timed sequences run on a manual clock, so they take no real time.
struct SorvaBoardRig
{
    using Builder = std::function<std::unique_ptr<Sim::SimulatedBoard>(Sim::DmaMemory&)>;

    // The board as LUMO_SIM builds it with `options` (names of the kind's options).
    explicit SorvaBoardRig(const std::vector<std::string>& options = {})
        : SorvaBoardRig([&options](Sim::DmaMemory& dma) {
              // The options are captured by reference, which holds because the builder runs inside
              // the constructor this one delegates to.
              const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
              std::vector<const Sim::BoardOption*> chosen;
              for (const auto& name : options)
                  chosen.push_back(kind.FindOption(name));
              return Sim::BuildBoard(kind, dma, 0, chosen);
          })
    {
    }
    explicit SorvaBoardRig(const Builder& build)
    {
        // The simulation must exist before the board object is made, as the board's driver looks
        // for it.
        sim = build(dma);
        board = std::make_unique<Corvane::Tarvo_Sorva>();
    }
    // Takes the board down while the simulation, the memory and the manual clock are still there
    // for it to use. Does nothing if a test has already released the board.
    ~SorvaBoardRig() { board.reset(); }

    template <class Model> Model& Block()
    {
        // Throws when no such model is on the board, so a test can bind a reference without
        // checking for null.
        if (auto* model = sim->Find<Model>())
            return *model;
        throw std::logic_error("no such block");
    }
    void Record()
    {
        // Clearing first drops the accesses made during set-up.
        sim->ClearAccesses();
        sim->RecordAccesses(true);
    }
    std::uint32_t LogicWord(std::uint32_t index) const
    {
        // Reads the simulated logic region itself, so it works whether or not the board object is
        // open.
        return sim->Word(Sim::SimulatedBoard::Second, index);
    }
    Corvane::Tarvo_SorvaDeviceMap& Map() { return board->SorvaMap(); }

    // The order matters on the way out as well: members go in reverse, so the folder and its
    // environment variable outlive the simulation that was built with them.
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    std::unique_ptr<Corvane::Tarvo_Sorva> board;
};

// The console box and command line of a window.
class ConsoleLines : public Corvane::IManager_FiclInterface
{
public:
    void AppendOutput(const std::string& text) override
    {
        std::lock_guard hold(m_lock);
        m_lines.push_back(text);
    }
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}
    std::vector<std::string> Lines()
    {
        std::lock_guard hold(m_lock);
        // Returns a copy made under the lock, so the caller can walk it while more output arrives.
        return m_lines;
    }
    // Compares whole lines; a test that looks for part of a line has to search the result of
    // Lines.
    bool Has(const std::string& line)
    {
        std::lock_guard hold(m_lock);
        for (const auto& l : m_lines)
            if (l == line)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard hold(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace BoardTest
