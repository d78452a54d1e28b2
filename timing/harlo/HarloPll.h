#pragma once

#include "clocks/lmk04820/Lmk04820.h"

#include <array>
#include <cstdint>

namespace Corvane {

class HarloDeviceMap;

// The Harlo carrier's LMK04820: three 10 MHz reference inputs, the converter clock on outputs
// 0, 2, 3 and 5 to 12 (output 8 is the device's rate), a divided copy of it on output 4 (at most
// 400 MHz), zero-delay feedback from output 6.
class Harlo_Pll : public Lmk04820
{
public:
    static constexpr std::int32_t OperatingMode = 2;
    static constexpr std::int32_t SyncRouting = 1;
    static constexpr unsigned ActiveOutput = 8;
    static constexpr double InputHz = 10e6;
    static constexpr double Output4LimitHz = 400e6;
    static constexpr double ReferenceHz = 20e6;
    static constexpr double VcxoHz = 100e6;
    static constexpr double OscinHz = 100e6;
    static constexpr std::int32_t FeedbackFromOutput6 = 0;
    // Every output but 2 and 3, in the order they are switched.
    static constexpr std::array<unsigned, 12> SwitchedOutputs{0, 1, 4,  5,  6,  7,
                                                              8, 9, 10, 11, 12, 13};
    // Switched off and on around a SYSREF or pulse sync.
    static constexpr std::array<unsigned, 4> SyncSwitchedOutputs{5, 7, 9, 11};

    // The chip over the LMK04820 words 6 and 7 of `window` (window 0 of the carrier's logic).
    explicit Harlo_Pll(IAddressingSpace& window, HarloDeviceMap* map = nullptr);
    ~Harlo_Pll() override;

    // Every output but 2 and 3 switched, then one full register write.
    void EnableAllOutputs(bool on);

    unsigned AdcOutputIndex() override { return ActiveOutput; }
    unsigned DacOutputIndex() override { return ActiveOutput; }
    void SetAdcClock(double hz) override;
    void SetDacClock(double) override {}
    bool UsesAdcClock() override { return true; }
    void OnInit() override;
    void OnReapply() override {}
    double ReferenceFrequency() override { return ReferenceHz; }
    double VcxoFrequency() override { return VcxoHz; }
    double TargetPdf2Frequency() override { return OscinFrequency(); }
    virtual double OscinFrequency() { return OscinHz; }
    // The frequency output 4 gets for sample rate `hz`.
    virtual double Output4Frequency(double hz);

    HarloDeviceMap* Map() const { return m_map; }

private:
    HarloDeviceMap* m_map;
};

} // namespace Corvane
