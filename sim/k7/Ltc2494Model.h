#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"
#include "timing/k7/Ltc2494Layout.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// An LTC2494 behind its SPI engine (write word, read word). Loading an input word runs one
// transaction: the result read back is the conversion of the setting loaded before it, as on the
// chip, and the engine reports not ready for `busyReads` reads of the read word. Input voltages
// are given per input pin in volts of a full scale of `fullScaleVolts` (65536 counts).
// `Faults` counts each load's transaction as a read: the one chosen never reports ready (its
// result is never delivered) until the next load.
class Ltc2494Model final : public BlockModel
{
public:
    struct Options
    {
        double fullScaleVolts = 1.0;
        double celsius = 33.0;
        std::uint32_t busyReads = 1;
    };

    Ltc2494Model() : Ltc2494Model(Options{}) {}
    explicit Ltc2494Model(const Options& options) : m_options(options) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetInput(std::uint32_t pin, double volts);
    void SetCelsius(double celsius);
    // The engine never reports ready again.
    void SetNeverReady(bool on);
    TransferFaults& Faults() { return m_faults; }
    // Input words in the order they were loaded.
    std::vector<std::uint16_t> Loads() const;

    // The 24-bit result word of a signed code.
    static std::uint32_t Encode(std::int32_t code);

private:
    std::int32_t Conversion(std::uint16_t setting) const;

    Options m_options;
    mutable std::mutex m_lock;
    std::array<double, 16> m_inputs{};
    std::uint16_t m_setting = 0;    // in force for the conversion under way
    std::uint32_t m_channel = 0x10; // channel code kept while EN is clear
    std::uint32_t m_result = 0;
    std::uint32_t m_busy = 0;
    bool m_neverReady = false;
    TransferFaults m_faults;
    bool m_stalled = false; // the transaction under way never ends
    std::vector<std::uint16_t> m_loads;
};

} // namespace Sim
