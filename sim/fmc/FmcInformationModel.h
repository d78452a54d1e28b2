#pragma once

#include "sim/BlockModel.h"
#include "timing/fmc/FmcInformationLayout.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// The state words of an FMC site, in the order of their index record: control/status, control,
// bidirectional controls, six clock status counters. Power good (bit 16, low) and VADJ power
// good (bit 3) come up after a configurable number of reads of the control/status word, or
// never; the other control/status bits and the control and bidirectional words read back as
// written. The counters read what the test set and ignore writes.
class FmcInformationModel final : public BlockModel
{
public:
    static constexpr std::uint32_t ControlStatus = 0;
    static constexpr std::uint32_t Control = 1;
    static constexpr std::uint32_t BidirControl = 2;
    static constexpr std::uint32_t FirstClockStatus = 3;
    static constexpr std::uint32_t Words = 3 + Corvane::FmcInformationLayout::ClockStatusRegisters;
    static constexpr int Never = -1;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Good at once with 0; after that many control/status reads; never with Never.
    void SetPowerGoodAfterReads(int reads);
    void SetVadjGoodAfterReads(int reads);
    void SetClockCount(std::size_t counter, std::uint32_t value);
    std::uint32_t Word(std::uint32_t index) const;
    int ControlStatusReads() const;

private:
    using L = Corvane::FmcInformationLayout;

    static bool Due(int& left);

    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint32_t, Words> m_words{};
    int m_powerGoodLeft = 0;
    int m_vadjGoodLeft = 0;
    int m_statusReads = 0;
};

} // namespace Sim
