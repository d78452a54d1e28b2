#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"
#include "timing/k7/IrigLayout.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// The IRIG real-time clock block: a BCD date word set by the test, the DDS control word, and a
// DDS behind a small SPI engine. Writing the SPI control word starts a transfer of the data word
// to the DDS register it addresses; the engine reports busy for `busyReads` status reads. A
// count-load pulse latches the desired count. `Faults` counts the DDS register writes: the one
// chosen never reaches the DDS, and the engine stays busy from then on.
class IrigModel final : public BlockModel
{
public:
    explicit IrigModel(std::uint32_t busyReads = 1) : m_busyReads(busyReads) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Sets the date word from a decoded time.
    void SetTime(int seconds, int minutes, int hours, int day, bool valid = true);
    void SetDdsFlag(bool on);
    void SetNeverIdle(bool on);
    TransferFaults& Faults() { return m_faults; }

    struct Transfer
    {
        std::uint32_t address;
        std::uint32_t value;
    };
    std::vector<Transfer> Transfers() const;
    std::uint32_t DdsResets() const;
    std::uint32_t LoadedCount() const;
    bool Running() const;
    std::uint32_t Word(std::uint32_t index) const;

private:
    const std::uint32_t m_busyReads;
    mutable std::mutex m_lock;
    std::array<std::uint32_t, Corvane::IrigLayout::Words> m_words{};
    std::uint32_t m_busy = 0;
    bool m_neverIdle = false;
    TransferFaults m_faults;
    std::vector<Transfer> m_transfers;
    std::uint32_t m_resets = 0;
    std::uint32_t m_loadedCount = 0;
};

} // namespace Sim
