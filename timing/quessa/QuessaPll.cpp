/*
 * Drives the board's clock chip and trains the logic's serial trigger path after its outputs
 * synchronise. Initialisation and reapply turn the trigger outputs off and hold the S2P and P2S
 * modules in reset. A later synchronisation calibrates S2P first, then uses it as the receiver
 * that judges the P2S delay and word alignment, then calibrates the pulser and enables the
 * triggers. The steps share the SerDes control word and one success flag, so their order matters:
 * each relies on the bits the one before left set.
 */
#include "timing/quessa/QuessaPll.h"

#include "support/OsHelpers.h"
#include "timing/quessa/QuessaDeviceMap.h"

#include <cmath>

namespace Corvane {

namespace {

using L = QuessaPllLayout;
using S = FmcTriggerLayout;

constexpr int StepSettleMs = 1;
constexpr int SampleSettleMs = 10;
constexpr int OverrideReleaseMs = 11;
constexpr int PulserSettleMs = 100;

// Trigger outputs 1, 3, 5, 7 and 13 give false here too; they are switched separately, once
// calibration has run.
bool Used(unsigned output)
{
    switch (output) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}

} // namespace

Quessa_Pll::DelayRun Quessa_Pll::LongestValidRun(const std::array<bool, DelayPositions>& valid)
{
    DelayRun best;
    int start = 0;
    int end = 0;
    for (int p = 0; p < DelayPositions; ++p) {
        if (valid[static_cast<std::size_t>(p)]) {
            // Equal bounds mean no run is open, so this position starts one.
            if (start == end)
                start = p;
            end = p + 1;
        } else {
            // Runs are compared only when an invalid position closes them, so the last array entry
            // must be false or a run touching the end is lost. With 2 to 4 and 7 to 8 valid,
            // position 5 stores {2, 5}; the later run of two does not replace it.
            if (start != end && end - start > best.end - best.start)
                best = {start, end};
            start = end = p;
        }
    }
    return best;
}

// The map is kept as a plain pointer, neither owned nor checked for null, so it must outlive this
// object.
Quessa_Pll::Quessa_Pll(QuessaDeviceMap* map, IAddressingSpace& space,
                       const Lmk04820RegisterIndexes& indexes)
    : Lmk04820(space, indexes, L::OperatingMode, L::InitialSyncMode), m_map(map)
{
    SysrefMode = L::SysrefSyncMethod;
    FeedbackAdjust = true;
    SetAutoApply(false);
    SelectActiveOutput();
    for (unsigned input = 0; input < 3; ++input)
        SetInputFrequency(input, L::InputHz);
}

Quessa_Pll::~Quessa_Pll() = default;

// --- board hooks ---

void Quessa_Pll::SetAdcClock(double hz)
{
    for (unsigned o : {0u, 2u, 4u, 6u})
        SetOutputFrequency(o, hz);
    // The same limit selects the low-rate mode in the S2P and P2S calibrations, so this divider
    // and those mode bits must change together. A rate exactly at the limit is halved.
    const double serDesClock = hz >= L::LowRateLimitHz ? hz / 2 : hz;
    SetOutputFrequency(8, serDesClock);
    SetOutputFrequency(L::DelayOutput, serDesClock);
    SetOutputFrequency(11, hz / 16);
    SetOutputFrequency(12, hz);
}

void Quessa_Pll::OnInit()
{
    SetClockInputType(0, true);
    SetClockInputType(1, false);
    SetClockInputType(2, false);
    SetAnalogDelayPowerDown(L::DelayOutput, false);
    SetAnalogDelayGlitchlessPowerDown(L::DelayOutput, false);
    SetHalfStepPowerDown(L::DelayOutput, false);
    SetAnalogDelayMux(L::DelayOutput, true);
    SetAnalogDelay(L::DelayOutput, 0, false);
    for (unsigned o = 0; o < Lmk04820Layout::Outputs; ++o) {
        SetOutputUsed(o, Used(o));
        SetOutputFormat(o, o == 9 ? L::PoweredDown : L::OutputFormat, true, false);
    }
    FeedbackMux = 0;
    SelectReferenceSource(L::ReferenceInput);
    EnableAllOutputs(false, false);
    EnableAllTriggerOutputs(false, false);
    // Makes the next synchronisation skip calibration; the one after it runs the whole sequence.
    m_firstSync = true;
    Logic_SerDes_Disable();
}

// Leaves m_firstSync alone, so once the initial synchronisation has passed, the one following a
// reapply recalibrates at once.
void Quessa_Pll::BeforeReapply()
{
    EnableAllTriggerOutputs(false, false);
    Logic_SerDes_Disable();
}

void Quessa_Pll::OnAfterOutputSync()
{
    TraceScope scope(m_log, "Quessa_Pll::OnAfterOutputSync()");
    if (m_firstSync) {
        m_firstSync = false;
        // The modules stay in the reset OnInit put them in: nothing is calibrated yet.
        Fail();
        return;
    }
    // A failed step does not stop the sequence: later steps still run and the triggers are still
    // enabled, so the success flag is the only sign of failure. Pass() can only keep or clear that
    // flag, so it must already be true on entry for the calibration to end as good.
    Logic_S2P_Calibration();
    TriggerPathSetup();
    Logic_P2S_Calibration();
    Latency_Calibration();
    m_log.Log("Enable Triggers");
    EnableAllTriggerOutputs(true, true);
    m_log.Log("Select B Off");
    SetControl(S::S2pInputB, false);
}

// --- output enables ---

void Quessa_Pll::SetOutputEnable(unsigned output, bool enabled, bool writeNow)
{
    TraceScope scope(m_log, "Quessa_Pll::SetOutputEnable()");
    SetOutputEnabled(output, enabled);
    EnableOutput(output, enabled, writeNow);
    m_log.LogBool("enabled=", enabled);
}

// Covers the ClockOutputs list only; the trigger outputs keep their state.
void Quessa_Pll::EnableAllOutputs(bool enabled, bool writeNow)
{
    TraceScope scope(m_log, "Quessa_Pll::EnableAllOutputs()");
    for (unsigned o : ClockOutputs) {
        SetOutputEnabled(o, enabled);
        EnableOutput(o, enabled, writeNow);
    }
    m_log.LogBool("enabled=", enabled);
}

void Quessa_Pll::EnableAllTriggerOutputs(bool enabled, bool writeNow)
{
    TraceScope scope(m_log, "Quessa_Pll::EnableAllTriggerOutputs()");
    for (unsigned o : TriggerOutputs) {
        SetOutputEnabled(o, enabled);
        EnableOutput(o, enabled, writeNow);
    }
    m_log.LogBool("enabled=", enabled);
}

// --- the SerDes control word ---

void Quessa_Pll::SetControl(S::SerDesBit bit, bool on)
{
    m_map->TriggerSystem().SerDesControl().Control(bit).Assign(on);
}

bool Quessa_Pll::Control(S::SerDesBit bit)
{
    return m_map->TriggerSystem().SerDesControl().TestBit(bit);
}

void Quessa_Pll::SetPattern(std::uint32_t pattern)
{
    m_map->TriggerSystem().SerDesControl().data.Write(pattern);
}

// --- calibration ---

void Quessa_Pll::Logic_S2P_Calibration()
{
    TraceScope scope(m_log, "Quessa_Pll::Logic_S2P_Calibration()");
    m_log.Log("...Set S2P Mode");
    SetControl(S::S2pLowRate, Rate() < L::LowRateLimitHz);
    m_log.Log("...Select input B");
    SetControl(S::S2pInputB, true);
    for (int attempt = 0; attempt < L::S2pAttempts; ++attempt) {
        m_log.Log("Start S2P Calibration");
        // Calibration starts when reset is released. A failed attempt asserts reset again so that
        // the next pass has a fresh release, and after the last failure the module stays in reset.
        SetControl(S::S2pReset, false);
        SleepMs(StepSettleMs);
        const bool done = Control(S::S2pCalibrationDone);
        m_log.LogBool("Cal Result: ", done);
        if (done)
            return;
        SetControl(S::S2pReset, true);
        SleepMs(StepSettleMs);
        m_log.Log("Cal FAILED, retry");
    }
    m_log.Log("Too many retries, abandoning cal");
    Fail();
}

void Quessa_Pll::TriggerPathSetup()
{
    TraceScope scope(m_log, "Quessa_Pll::TriggerPathSetup()");
    m_log.Log("...power down SYSREF");
    SetSysrefPowerDown(true, false);
    SetSysrefDelayPowerDown(true, false);
    SetSysrefPulserPowerDown(true, true);
    SetSyncRouting(L::LowLatencySync);
    TriggerSyncSetup();
}

void Quessa_Pll::Logic_P2S_Calibration()
{
    TraceScope scope(m_log, "Quessa_Pll::Logic_P2S_Calibration()");
    m_log.Log("...Set P2S Mode");
    SetControl(S::P2sLowRate, Rate() < L::LowRateLimitHz);
    // Held low here so that Latency_Calibration later produces a rising edge.
    SetControl(S::PulserCalibrationStart, false);
    // Must precede the capture step, which relies on the delay chosen here and on the override
    // still being on.
    P2S_ClockAdjust();
    P2S_CaptureAdjust();
}

void Quessa_Pll::SetSerDesDelay(int delay)
{
    m_log.LogInt("delay value=", delay, 10);
    // The strobe is low while the delay changes and rises afterwards, so the check starts anew at
    // the new setting. It is left high, and callers read the status bits after the settling time.
    SetControl(S::S2pCheckStrobe, false);
    SetAnalogDelay(L::DelayOutput, static_cast<std::uint32_t>(delay), true);
    (void)ReadRegister(
        Lmk04820Layout::PairRegister(Lmk04820Layout::PairAnalogDelay, L::DelayOutput / 2));
    SetControl(S::S2pCheckStrobe, true);
    SleepMs(SampleSettleMs);
    m_log.LogBool("S2P_DataValid=", Control(S::S2pDataValid));
    m_log.LogBool("S2P_DataAligned=", Control(S::S2pDataAligned));
}

bool Quessa_Pll::ShiftCheck()
{
    TraceScope scope(m_log, "Quessa_Pll::ShiftCheck()");
    // Each pass strobes a new check and, if the word is not aligned, pulses one shift. The logged
    // index is the number of shifts already made: alignment on the third check logs 2. A failing
    // call ends with a shift that is not checked.
    for (int i = 0; i < L::ShiftChecks; ++i) {
        SetControl(S::S2pCheckStrobe, false);
        SetControl(S::S2pCheckStrobe, true);
        SleepMs(SampleSettleMs);
        m_log.LogBool("S2P_DataAligned=", Control(S::S2pDataAligned));
        if (Control(S::S2pDataAligned)) {
            m_log.LogInt("Aligned after shift", i, 10);
            return true;
        }
        SetControl(S::S2pShift, true);
        SetControl(S::S2pShift, false);
    }
    return false;
}

void Quessa_Pll::P2S_ClockAdjust()
{
    TraceScope scope(m_log, "Quessa_Pll::P2S_ClockAdjust()");
    m_log.Log("Load P2S Data = 0x0707");
    SetPattern(L::ClockPattern);
    m_log.Log("Set P2S Override...");
    SetControl(S::P2sOverride, true);
    m_log.Log("Start P2S Calibration");
    SetControl(S::P2sReset, false);
    SleepMs(StepSettleMs);

    // One entry longer than the scan and never set there, so the last position stays false and
    // closes a run that reaches the final delay.
    std::array<bool, DelayPositions> valid{};
    for (int d = 0; d < L::ScanDelays; ++d) {
        SetSerDesDelay(d);
        valid[static_cast<std::size_t>(d)] = Control(S::S2pDataValid);
    }
    const DelayRun run = LongestValidRun(valid);
    m_log.LogInt("Max Valid Region Start Delay=", run.start, 10);
    m_log.LogInt("Max Valid Region End Delay=", run.end, 10);
    m_log.LogInt("Max Valid Region Width=", run.end - run.start, 10);

    // The estimate is only logged for comparison with the measured width; it has no influence on
    // the chosen delay.
    const double rate = Rate();
    if (rate != 0.0) {
        const double width = std::trunc(1.0 / rate / L::DelayStepSeconds);
        m_log.LogInt64(
            "Estimated Width=", std::isfinite(width) ? static_cast<std::int64_t>(width) : 0, 10);
    } else {
        m_log.Log("Estimated Width=Zero Freq");
    }

    // Takes the middle of the run for the most margin on both sides. Delays 4 to 10 valid give {4,
    // 11}, so 4 + 7 / 2 = 7. With no valid delay the result is 0, and the shift check below
    // decides the outcome.
    m_calibratedDelay = run.start + (run.end - run.start) / 2;
    m_log.LogInt("CalibratedDelay=", m_calibratedDelay, 10);
    SetSerDesDelay(m_calibratedDelay);
    const bool ok = ShiftCheck();
    m_log.LogBool("0x0707 Shift Check Result:", ok);
    Pass(ok);
}

void Quessa_Pll::P2S_CaptureAdjust()
{
    TraceScope scope(m_log, "Quessa_Pll::P2S_CaptureAdjust()");
    m_log.Log("Load P2S Data = 0x00FF");
    SetPattern(L::CapturePattern);
    SetControl(S::P2sPhaseReset, false);
    const bool ok = ShiftCheck();
    m_log.LogBool("0x00FF Shift Check Result:", ok);
    // A first failure does not clear the success flag; only a second one, after the phase reset,
    // does. The phase reset bit then stays on until the next capture adjustment clears it.
    if (!ok) {
        m_log.Log("First Shift Check Failed..Reset phase and retry");
        SetControl(S::P2sPhaseReset, true);
        if (!ShiftCheck()) {
            m_log.Log("Final Shift Check Failed");
            Fail();
        }
    }
    SetControl(S::S2pCheckStrobe, false);
}

void Quessa_Pll::Latency_Calibration()
{
    TraceScope scope(m_log, "Quessa_Pll::Latency_Calibration()");
    m_log.Log("Pulser Calibration");
    // Ends the forced pattern that both P2S steps needed, and waits for the release before the
    // pulser starts.
    SetControl(S::P2sOverride, false);
    SleepMs(OverrideReleaseMs);
    SetControl(S::PulserCalibrationStart, true);
    SleepMs(PulserSettleMs);
    // Read before the start bit is dropped below, and only once, so a pulser not done within the
    // settling time counts as failed.
    const bool done = Control(S::PulserCalibrationDone);
    m_log.LogBool("Pulser Cal Done Result:", done);
    Pass(done);
    m_log.Log("End Pulser Cal");
    SetControl(S::PulserCalibrationStart, false);
}

void Quessa_Pll::Logic_SerDes_Disable()
{
    TraceScope scope(m_log, "Quessa_Pll::Logic_SerDes_Disable()");
    m_log.Log(" Reset the P2S and S2P Interface Modules");
    // Both resets stay asserted until S2P calibration and the P2S clock adjustment release their
    // own.
    SetControl(S::S2pReset, true);
    SetControl(S::P2sReset, true);
    // Modules held in reset keep no calibration.
    Fail();
}

} // namespace Corvane
