#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"
#include "timing/k7/K7LcdLayout.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// A character LCD module behind the logic's parallel-bus bridge (write word, read word). Each
// bus word runs at once: a busy-flag read answers the busy flag and the address counter, a data
// read the character at the counter. After every instruction or character the module reports
// busy for `busyReads` busy-flag reads. `Faults` counts the read bus words (reads) and the
// instructions and characters (writes): a read chosen to fail never becomes valid; a write
// chosen to fail is not taken and the bridge stays not write-ready from then on.
class K7LcdModel final : public BlockModel
{
public:
    explicit K7LcdModel(std::uint32_t busyReads = 1) : m_busyReads(busyReads) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // The busy flag never clears.
    void SetStuckBusy(bool on);
    TransferFaults& Faults() { return m_faults; }
    // Display RAM from `address`, `count` characters.
    std::string Text(std::uint32_t address, std::uint32_t count) const;
    std::uint32_t AddressCounter() const;
    bool DisplayOn() const;
    // Instructions and characters (bus words without the read bit) in order.
    std::vector<std::uint32_t> Written() const;

private:
    void Instruction(std::uint32_t byte);

    const std::uint32_t m_busyReads;
    mutable std::mutex m_lock;
    std::array<std::uint8_t, 128> m_ddram{};
    std::uint32_t m_address = 0;
    bool m_increment = true;
    bool m_displayOn = false;
    std::uint32_t m_busy = 0;
    bool m_stuckBusy = false;
    TransferFaults m_faults;
    bool m_writeStuck = false;
    std::uint32_t m_readByte = 0;
    bool m_valid = false;
    std::uint32_t m_control = 0;
    std::vector<std::uint32_t> m_written;
};

} // namespace Sim

namespace Sim {

// The serial LCD's pin word: clock in follows clock out; every rising clock edge samples the
// data pin, and nine bits make one frame (RS bit, then the byte MSB first).
class K7LcdSerialModel final : public BlockModel
{
public:
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    struct Frame
    {
        int rs;
        std::uint8_t byte;
    };
    std::vector<Frame> Frames() const;
    // The characters of the data frames, in order.
    std::string Characters() const;

private:
    mutable std::mutex m_lock;
    std::uint32_t m_word = 0;
    std::uint32_t m_bits = 0;
    int m_count = 0;
    std::vector<Frame> m_frames;
};

} // namespace Sim
