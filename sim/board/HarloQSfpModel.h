#pragma once

#include "board/links/HarloQSfpLayout.h"
#include "sim/BlockModel.h"
#include "sim/board/TransceiverCage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Sim {

// The four QSFP cages of a carrier board: word 2t is the control word of cage t (module
// enable, reset and low-power lines as written; interrupt and module-absent lines from the
// cage), word 2t + 1 its I2C pin word with the module's management bus. Cages are empty until
// a test plugs a module in.
class HarloQSfpModel final : public BlockModel
{
public:
    static constexpr std::uint32_t Words = 8;

    HarloQSfpModel();

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void Plug(int cage, bool module);
    // The module's interrupt line (low active on the word).
    void SetInterrupt(int cage, bool asserted);
    TransceiverCage& Cage(int cage) { return *m_cages[static_cast<std::size_t>(cage) & 3]; }
    // The control word as the host last wrote it.
    std::uint32_t Written(std::uint32_t index) const;

private:
    using L = Corvane::HarloQSfpLayout;

    mutable std::mutex m_lock; // guards everything below
    std::array<std::uint32_t, Words> m_words{};
    std::array<bool, L::Cages> m_interrupt{};
    std::array<std::unique_ptr<TransceiverCage>, L::Cages> m_cages;
};

} // namespace Sim
