#pragma once

#include "platform/DeviceInterfaces.h"
#include "sim/BlockModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

// A simulated board behind the board driver's device interface. It owns two memory regions,
// registered with platform/Mmio so that it sees every load and store of the library in order,
// and answers the board driver's control codes: region resources, interrupt configuration,
// interrupt wait, disable, read and clear, query word and unmap. Its behaviour comes from the
// block models attached to windows of its regions; tests post interrupt words and switch faults
// on.
class SimulatedBoard
{
public:
    enum Region { First = 0, Second = 1 };

    struct Config
    {
        Platform::PciIdentity pci;
        std::string description = "Simulated board";
        std::string location; // empty: made up from the board number
        std::uint32_t firstRegionBytes = 0x80000;
        std::uint32_t secondRegionBytes = 0x100000;
        std::uint64_t firstRegionBus = 0; // 0: made up from the board number
        std::uint64_t secondRegionBus = 0;
    };

    enum class Fault {
        NoDevice,           // opening the device fails as if the board were gone
        ResourceRequest,    // the resource request fails and leaves its answer untouched
        OversizedWordCount, // a read reports every pending word in its count, above 128 too
        // A disable request is lost, and a wait that blocks is released by its handle's close
        // alone: no interrupt word ends it either (a driver that keeps its wait past the disable).
        DisableIgnored,
        // A wait that blocks ends at nothing, its handle's close included, until the fault is
        // switched off (a driver that ends a wait late); it then ends as it would have.
        WaitHeld,
        Count
    };

    struct Access
    {
        Region region;
        std::uint32_t index; // word index
        std::uint32_t value;
        bool write;
    };

    struct Counters
    {
        std::uint64_t opens = 0;
        std::uint64_t closes = 0;
        std::uint64_t resourceRequests = 0;
        std::uint64_t interruptConfigs = 0;
        std::uint64_t waits = 0;
        std::uint64_t disables = 0;
        std::uint64_t reads = 0;
        std::uint64_t clears = 0;
        std::uint64_t queries = 0;
        std::uint64_t unmaps = 0;
        std::uint64_t staleAccesses = 0; // loads and stores while the region was not mapped
    };

    explicit SimulatedBoard(const Config& config);
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    const std::string& Path() const;
    const Config& Configuration() const;

    // Board memory as the board itself sees it: no hook, no record.
    std::uint32_t Word(Region region, std::uint32_t index) const;
    void SetWord(Region region, std::uint32_t index, std::uint32_t value);
    std::uint32_t* HostAddress(Region region) const;
    std::uint64_t BusAddress(Region region) const;

    // Puts `model` on `window`; the board owns it from then on and calls its Attach first.
    // Each load in the window is answered by the model; each store is kept in board memory and
    // then handed to the model. Windows nest: any two are apart or one lies inside the other,
    // and a word belongs to the innermost window that holds it, whatever the order of
    // attaching. Throws std::invalid_argument for an empty window, one beyond its region, one
    // that partly overlaps another and one that another has already.
    template <class Model> Model& Attach(const Window& window, std::unique_ptr<Model> model)
    {
        Model& attached = *model;
        AttachModel(window, std::move(model));
        return attached;
    }
    void AttachModel(const Window& window, std::unique_ptr<BlockModel> model);
    // The first model of type `Model` attached, or null.
    template <class Model> Model* Find() const
    {
        for (BlockModel* model : Models())
            if (auto* found = dynamic_cast<Model*>(model))
                return found;
        return nullptr;
    }
    std::vector<BlockModel*> Models() const;

    // One-word models for tests: a write hook sees each store to its word after the store; a
    // read hook answers each load of it. A second hook of the same kind replaces the first.
    void OnWrite(Region region, std::uint32_t index, std::function<void(std::uint32_t)> hook);
    void OnRead(Region region, std::uint32_t index, std::function<std::uint32_t()> hook);

    // Every library access, in order, while recording is on (off at construction).
    void RecordAccesses(bool on);
    std::vector<Access> Accesses() const;
    void ClearAccesses();

    // Interrupt words wait in the board until the driver reads them.
    void PostInterrupt(std::uint32_t word);
    void PostInterrupts(const std::vector<std::uint32_t>& words);
    std::size_t PendingInterruptWords() const;
    // The last interrupt configuration record, in the order it arrived.
    std::array<std::uint32_t, 3> InterruptConfig() const;
    // True while a waiter blocks in the interrupt wait.
    bool WaiterBlocked() const;
    // Runs on the waiting thread as each interrupt wait request arrives, before it looks for
    // words or a disable: lets a test hold the waiter at exactly that point.
    void OnWaitEntry(std::function<void()> hook);

    // How a region answers the library: through its models, or as a board whose logic is
    // missing (every load reads 0, or all ones, and stores go nowhere).
    enum class Answer { Models, Zeros, Ones };
    void SetAnswer(Region region, Answer answer);
    Answer RegionAnswer(Region region) const;

    void SetQueryWord(std::uint32_t word);
    // Switching a fault wakes the waits, which look at the faults again.
    void SetFault(Fault fault, bool on);
    bool Mapped(Region region) const;
    Counters Stats() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Sim
