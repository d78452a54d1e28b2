#pragma once

#include "images/flash/TarvoFpaCpldLayout.h"
#include "sim/BlockModel.h"
#include "sim/FlashPairModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/TransferFaults.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Sim {

// The board CPLD in front of the configuration flash pair, at logic words 256-258 (address,
// data, command). A write-word command runs one flash write cycle with the loaded address and
// data, a read-word command loads the data register from the flash and sets read-valid, a
// read-status command loads the lock state. The command word reads busy (for the configured
// number of status reads after each command, or always when stuck), read-valid, flash-ready
// (the flash is not erasing), the status bits 19 and 23, and the CPLD type and revision
// fields. A lock command after the four unlock words locks the flash against writes when the
// fifth address word carries the lock bits, and unlocks it when it does not; the CPLD starts
// unlocked. `Faults` counts read-word and read-status commands; the one chosen never completes
// (a timeout): read-valid stays clear and the data register keeps what it held.
class TarvoFpaCpldModel final : public BlockModel
{
public:
    struct Config
    {
        std::uint32_t type = 0x3;
        std::uint32_t revision = 0x2;
        bool bit19 = false;
        bool bit23 = false;
        std::uint32_t busyReads = 0; // status reads that show busy after each command
    };

    enum class Fault {
        StuckBusy, // the busy bit never clears
    };

    // Logic words 256-258 of a board.
    static constexpr Window kWindow{SimulatedBoard::Second,
                                    Corvane::TarvoFpaCpldLayout::WindowOffset,
                                    Corvane::TarvoFpaCpldLayout::WindowWords};

    explicit TarvoFpaCpldModel(FlashPairModel& flash);
    TarvoFpaCpldModel(FlashPairModel& flash, const Config& config);
    // Owns its flash pair, as a board's block does.
    explicit TarvoFpaCpldModel(std::unique_ptr<FlashPairModel> flash);
    TarvoFpaCpldModel(std::unique_ptr<FlashPairModel> flash, const Config& config);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetFault(Fault fault, bool on);
    TransferFaults& Faults() { return m_faults; }
    bool Locked() const;
    FlashPairModel& Flash() { return m_flash; }

private:
    void RunCommand(std::uint32_t command);

    std::unique_ptr<FlashPairModel> m_ownedFlash;
    FlashPairModel& m_flash;
    Config m_config;
    mutable std::mutex m_lock; // guards the registers below
    std::uint32_t m_address = 0;
    std::uint32_t m_data = 0;
    bool m_readValid = false;
    std::uint32_t m_busyLeft = 0;
    bool m_stuckBusy = false;
    bool m_locked = false;
    std::array<std::uint32_t, 5> m_addressHistory{}; // the newest address word last
    TransferFaults m_faults;
};

} // namespace Sim
