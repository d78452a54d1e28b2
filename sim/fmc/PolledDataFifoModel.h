#pragma once

#include "sim/BlockModel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Sim {

// A polled data FIFO in the order of its index record: control, threshold, data, DAC delay.
// A store to the data word queues the word (up to `depth` words; more are dropped and counted)
// and a load takes the oldest, 0 when empty. The other words read back as written.
class PolledDataFifoModel final : public BlockModel
{
public:
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t Threshold = 1;
    static constexpr std::uint32_t Data = 2;
    static constexpr std::uint32_t DacDelay = 3;
    static constexpr std::uint32_t Words = 4;

    explicit PolledDataFifoModel(std::size_t depth = 1024) : m_depth(depth) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    std::uint32_t Word(std::uint32_t index) const;
    std::vector<std::uint32_t> Queued() const;
    std::size_t Dropped() const;

private:
    const std::size_t m_depth;
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint32_t, Words> m_words{};
    std::deque<std::uint32_t> m_fifo;
    std::size_t m_dropped = 0;
};

} // namespace Sim
