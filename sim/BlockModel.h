#pragma once

#include <cstdint>

namespace Sim {

class SimulatedBoard;

// Where a block sits on its board: `count` words of one region from word `first`.
struct Window
{
    std::uint32_t region = 0; // 0: first region, 1: second region
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// A register block of a simulated board: the behaviour behind one window. The block sees only
// window-relative word indexes (0 .. count-1). Loads and stores reach it in program order on
// the accessing thread; it must not block.
class BlockModel
{
public:
    virtual ~BlockModel() = default;

    // Called once when the block is put on a board; both stay valid while it is attached.
    virtual void Attach(SimulatedBoard& board, const Window& window)
    {
        (void)board;
        (void)window;
    }
    // Answers a load of window word `index` (live status).
    virtual std::uint32_t Read(std::uint32_t index) = 0;
    // Sees a store of `value` to window word `index`.
    virtual void Write(std::uint32_t index, std::uint32_t value) = 0;
};

} // namespace Sim
