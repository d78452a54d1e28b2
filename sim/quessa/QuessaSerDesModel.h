#pragma once

#include "sim/BlockModel.h"
#include "timing/fmc/FmcTriggerLayout.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace Sim {

// The SerDes control word of the Quessa logic: the S2P and P2S interface modules and the pulser
// as their calibration sees them. Control bits and the data pattern read back as written; the
// four status bits answer live:
// - S2P calibration done: while the S2P reset is released;
// - S2P data valid: while the P2S clock delay (read from the clock chip at every access) lies
//   in the valid window;
// - S2P data aligned: with valid data once the word boundary has been shifted `shiftsToAlign`
//   times since the last S2P reset;
// - pulser calibration done: while the pulser calibration is started.
// Each status bit can be held clear by a fault.
class QuessaSerDesModel final : public BlockModel
{
public:
    using Layout = Corvane::FmcTriggerLayout;

    enum class Fault {
        NeverCalibrated, // the S2P calibration never reports done
        NeverValid,      // no delay gives valid data
        NeverAligned,    // no number of shifts aligns the data
        PulserStuck,     // the pulser calibration never reports done
    };

    struct Config
    {
        unsigned validFirst = 6;
        unsigned validLast = 17; // inclusive
        int shiftsToAlign = 3;
    };

    // `delay` gives the analog delay now programmed into the delayed clock output.
    QuessaSerDesModel(std::function<unsigned()> delay, const Config& config);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetFault(Fault fault, bool on);
    std::uint32_t Word() const;
    // Shifts since the last S2P reset, and S2P resets seen.
    int Shifts() const;
    int S2pResets() const;

private:
    static constexpr int MaxShifts = 1 << 20;
    static std::uint32_t Mask(Layout::SerDesBit bit) { return 1u << bit; }
    static constexpr std::uint32_t StatusBits =
        1u << Layout::S2pCalibrationDone | 1u << Layout::S2pDataValid |
        1u << Layout::S2pDataAligned | 1u << Layout::PulserCalibrationDone;

    std::function<unsigned()> m_delay;
    mutable std::mutex m_mutex; // guards everything below
    Config m_config;
    std::uint32_t m_faults = 0; // one bit per Fault
    std::uint32_t m_word = 0;
    int m_shifts = 0;
    int m_resets = 0;
};

} // namespace Sim
