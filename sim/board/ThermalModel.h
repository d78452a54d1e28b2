#pragma once

#include "board/monitor/ThermalLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Sim {

// The thermal monitor words (control, two temperature settings, indirect chip window) with
// the fan/temperature chip behind the window. The chip is a register file that answers at
// once: register 0 holds the board temperature, 51 reads idle, 70/71 the fan's tach count.
// A temperature set above the first temperature setting tells the warning hook.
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
    std::vector<Access> m_accesses;
    std::function<void(int)> m_onWarning;
};

} // namespace Sim
