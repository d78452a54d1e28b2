#pragma once

#include "clocks/I2CDevice.h"
#include "support/TraceLog.h"
#include "timing/melk/Ds4026Layout.h"

#include <cstdint>

namespace Corvane {

// A DS4026 digitally tunable oscillator on an I2C device: an output enable and a 15-bit tuning
// word, applied together, and the chip's temperature. The users set enable and tuning, then
// Apply. A transfer the chip does not acknowledge is logged and goes no further; nothing throws:
// an Apply whose write was not taken leaves Applied() false until the next Apply is taken.
class Ds4026
{
public:
    using Layout = Ds4026Layout;

    explicit Ds4026(I2CDevice* device);

    void SetEnabled(bool on) { m_enabled = on; }
    bool Enabled() const { return m_enabled; }
    // Bits above 14 never reach the chip.
    void SetTuning(int tuning) { m_tuning = tuning; }
    int Tuning() const { return m_tuning; }
    // Degrees Celsius of the last temperature read; NaN when that read failed.
    float Temperature() const { return m_temperature; }

    // false, with a line, when the chip did not acknowledge.
    [[nodiscard]] bool Write(std::uint32_t reg, std::uint8_t value);
    std::uint8_t Read(std::uint32_t reg);
    // false, said once, when a write was not taken: the chip may hold part of the setting.
    [[nodiscard]] bool Apply();
    // The chip holds the enable and tuning of the last Apply.
    bool Applied() const { return m_applied; }
    // The 12-bit temperature code (0 when the read failed); the temperature is kept in degrees.
    std::uint32_t ReadTemperature();
    std::uint32_t ApplyAndReadTemperature();

    TraceLog& Log() { return m_log; }

private:
    bool m_enabled = true;
    int m_tuning = 0;
    float m_temperature = 0.0f;
    bool m_applied = false;
    I2CDevice* m_device;
    TraceLog m_log{false, 5};
    TraceLog m_status{true, 5}; // failures, said whatever the trace setting
};

} // namespace Corvane
