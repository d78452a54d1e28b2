#pragma once

#include "board/links/AuroraLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/TransceiverCage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Sim {

// One Aurora serial-link port: test control, control/status and two port words, and on ports
// with transceivers the SFP line and I2C pin words of four SFP cages. An absent port (the
// default, as on a board without links) reads 0xBADA55 from its test control word and 0 from
// the others, and ignores writes. A present port locks its PLL once initialised (control bit
// 0), brings its channel up once started (bit 2) with a channel enabled (bit 7 or 8), and
// reports the error bits, error count and cage lines it is given. Each cage's I2C pins carry
// an open-drain bus with the module's ID EEPROM on it while the port is present and the cage's
// module-absent line reads 0 (a QSFP port has its one cage on the pins of cage 0).
class AuroraPortModel final : public BlockModel
{
public:
    struct Options
    {
        bool present = false;
        bool transceivers = true; // six words; four without
        bool qsfp = false;        // one QSFP cage: only its alarm and absent lines are the cage's
        bool pllLocks = true;
        bool hardError = false, softError = false, frameError = false;
        std::uint32_t errorCount = 0;
        std::uint32_t cageLines = 0; // transmit fault, receive loss and absent bits (12-23)
    };

    AuroraPortModel();
    explicit AuroraPortModel(const Options& options);

    // Ports 0 and 1 with their transceivers, ports 2 and 3 with link words only.
    static constexpr Window kPortWindows[4] = {
        {SimulatedBoard::Second, Corvane::AuroraLayout::Window0 + Corvane::AuroraLayout::First,
         Corvane::AuroraLayout::Words},
        {SimulatedBoard::Second, Corvane::AuroraLayout::Window1 + Corvane::AuroraLayout::First,
         Corvane::AuroraLayout::Words},
        {SimulatedBoard::Second, Corvane::AuroraLayout::Window0 + Corvane::AuroraLayout::Second,
         Corvane::AuroraLayout::SecondWords},
        {SimulatedBoard::Second, Corvane::AuroraLayout::Window1 + Corvane::AuroraLayout::Second,
         Corvane::AuroraLayout::SecondWords}};

    std::uint32_t Words() const;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetOptions(const Options& options);
    // The word as the host last wrote it.
    std::uint32_t Written(std::uint32_t index) const;
    // Cage 0-3 (a QSFP port uses cage 0).
    TransceiverCage& Cage(int cage) { return *m_cages[static_cast<std::size_t>(cage) & 3]; }

private:
    static constexpr int kCages = 4;
    void PlugModulesLocked();

    mutable std::mutex m_lock; // guards everything below
    Options m_options;
    std::uint32_t m_words[6] = {};
    std::array<std::unique_ptr<TransceiverCage>, kCages> m_cages;
};

} // namespace Sim
