#pragma once

#include "board/monitor/ThermalLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/TransferFaults.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Sim {

// The thermal monitor words (control, two temperature settings, indirect chip window) with
// the fan/temperature chip behind the window. The chip is a register file that answers at
// once: register 0 holds the board temperature, 51 reads idle, 70/71 the fan's tach count.
// A temperature set above the first temperature setting tells the warning hook. A chip read
// failed by `Faults` (timeout) never shows valid data; a chip write failed by it never reaches
// the chip, and the window then shows not ready for the stall reads set (an access that outlasts
// the host's wait).
class ThermalModel final : public BlockModel
{
public:
    enum class Fault {
        ChipAbsent,     // the fitted bit reads clear and the window never becomes ready
        NeverReady,     // the window never becomes ready
        NeverReadValid, // read data never becomes valid
    };

    struct Access
    {
        std::uint32_t address;
        std::uint32_t value;
        bool read;
    };

    static constexpr std::uint32_t Words = Corvane::ThermalLayout::Words;
    static constexpr Window kWindow{SimulatedBoard::Second, Corvane::ThermalLayout::Window, Words};

    ThermalModel();

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetTemperature(int degrees);
    void SetLogicTemperature(int degrees);
    void SetFanRpm(int rpm);
    void SetFault(Fault fault, bool on);
    // Reads of the window word that show not ready after a failed write (0 at start).
    void SetStallReads(int reads);
    // Counts the chip reads and writes the window starts; the one chosen fails as a timeout.
    TransferFaults& Faults() { return m_faults; }
    void OnWarning(std::function<void(int degrees)> hook);

    std::uint8_t ChipRegister(std::uint32_t address) const;
    void SetChipRegister(std::uint32_t address, std::uint8_t value);
    // Chip accesses in order, recorded while recording is on (off at construction).
    void RecordChipAccesses(bool on);
    std::vector<Access> ChipAccesses() const;
    std::uint32_t ControlWord() const;

private:
    void UpdateTach();

    mutable std::mutex m_lock; // guards every field
    std::uint32_t m_control = 0;
    std::uint32_t m_cfg0 = 0x50; // 80 degrees
    std::uint32_t m_cfg1 = 0x5A;
    std::uint32_t m_ioData = 0;
    bool m_valid = false;
    std::array<std::uint8_t, 256> m_chip{};
    int m_logicTemperature = 40;
    int m_fanRpm = 3000;
    bool m_absent = false, m_neverReady = false, m_neverValid = false;
    bool m_recording = false;
    int m_stallReads = 0;
    int m_stallLeft = 0;
    TransferFaults m_faults;
    std::vector<Access> m_accesses;
    std::function<void(int)> m_onWarning;
};

} // namespace Sim
