#pragma once

#include "clocks/lmk04820/Lmk04820.h"
#include "timing/fmc/FmcTriggerLayout.h"
#include "timing/quessa/QuessaLayout.h"

#include <array>
#include <cstdint>

namespace Corvane {

class QuessaDeviceMap;

// The Quessa board's LMK04820: its output plan and fixed oscillators, and the calibration of
// the logic's serial interface modules (S2P, P2S, pulser) through the trigger system's SerDes
// control word. Every output synchronisation after the one that ends an initialisation runs the
// whole calibration and only then enables the trigger outputs; the driver's success flag
// (`Synced`) tells whether every step of the last calibration passed, and is false while the
// modules are held in reset or were never calibrated since. No step reports to its caller: failures
// are trace lines and a false flag. The calibration sleeps about 0.4 s to 0.9 s on the calling
// thread.
class Quessa_Pll : public Lmk04820
{
public:
    using BoardLayout = QuessaPllLayout;
    using SerDes = FmcTriggerLayout;
    // Scanned delays plus the one always-invalid position that closes a run reaching the end.
    static constexpr int DelayPositions = BoardLayout::ScanDelays + 1;
    static constexpr std::array<unsigned, 9> ClockOutputs{0, 2, 4, 6, 8, 9, 10, 11, 12};
    static constexpr std::array<unsigned, 5> TriggerOutputs{1, 3, 5, 7, 13};

    // The longest run of valid delays, [start, end); the earlier run on a tie, {0, 0} for none.
    struct DelayRun
    {
        int start = 0;
        int end = 0;
        bool operator==(const DelayRun&) const = default;
    };
    static DelayRun LongestValidRun(const std::array<bool, DelayPositions>& valid);

    // `map` reaches the SerDes control word; `space` is window 0 of its logic space.
    Quessa_Pll(QuessaDeviceMap* map, IAddressingSpace& space,
               const Lmk04820RegisterIndexes& indexes);
    ~Quessa_Pll() override;

    // Board hooks of the driver.
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override;
    void SetDacClock(double) override {}
    bool UsesAdcClock() override { return PlanFromAdcOutput(); }
    void OnInit() override;
    void OnReapply() override { BeforeReapply(); }
    double ReferenceFrequency() override { return BoardLayout::ReferenceHz; }
    double VcxoFrequency() override { return BoardLayout::VcxoHz; }
    double TargetPdf2Frequency() override { return OscinFrequency(); }
    void OnAfterOutputSync() override;

    bool PlanFromAdcOutput() const { return true; }
    void BeforeReapply();
    double OscinFrequency() const { return BoardLayout::OscinHz; }

    // Output enables: each output's flag stored and its format set (written at once when asked).
    void EnableAllOutputs(bool enabled, bool writeNow);
    void EnableAllTriggerOutputs(bool enabled, bool writeNow);
    void SetOutputEnable(unsigned output, bool enabled, bool writeNow);

    // Calibration steps.
    void SetSerDesDelay(int delay);
    void Logic_S2P_Calibration();
    void TriggerPathSetup();
    void Logic_P2S_Calibration();
    void P2S_ClockAdjust();
    void P2S_CaptureAdjust();
    [[nodiscard]] bool ShiftCheck();
    void Latency_Calibration();
    void Logic_SerDes_Disable();

    bool FirstSync() const { return m_firstSync; }
    // The delay the last clock adjustment chose.
    int CalibratedDelay() const { return m_calibratedDelay; }

private:
    void SetControl(SerDes::SerDesBit bit, bool on);
    bool Control(SerDes::SerDesBit bit);
    void SetPattern(std::uint32_t pattern);
    void Fail() { SetSynced(false); }
    void Pass(bool ok) { SetSynced(Synced() && ok); }

    QuessaDeviceMap* m_map;
    bool m_firstSync = false;
    int m_calibratedDelay = 0;
};

} // namespace Corvane
