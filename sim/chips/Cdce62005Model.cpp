/*
 * Models a clock synthesizer whose register writes set both its dividers and its lock state.
 * WriteRegister first offers a word to the read-back select, then treats the calibration register
 * as a trigger and the other registers as storage. Frequencies are recomputed from the register
 * fields on each query, and the lock flag decides whether outputs fed by the synthesizer run. The
 * private helpers ending in Locked expect the caller to hold m_mutex.
 */
#include "sim/chips/Cdce62005Model.h"

namespace Sim {

namespace {

using L = Corvane::Cdce62005Layout;

} // namespace

Cdce62005Model::Cdce62005Model() : Cdce62005Model(Config{}) {}

Cdce62005Model::Cdce62005Model(const Config& config) : m_config(config) {}

void Cdce62005Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (SelectReadBack(address, data))
        return;
    if (address == L::CalibrationRegister) {
        // The edge is found between the stored word and the new one, so this must come before the
        // store below. Writing the start bit as 1 twice calibrates once; it has to be written 0 in
        // between.
        const bool rising = !L::CalibrationStart.Get(m_registers[L::CalibrationRegister]) &&
                            L::CalibrationStart.Get(data);
        m_registers[L::CalibrationRegister] = data;
        if (rising && L::CalibrationArm.Get(data)) {
            ++m_calibrations;
            // Uses the registers as they stand now, so the dividers must be written before the
            // trigger. A calibration outside the range also clears an earlier lock.
            const double vco = VcoOutputLocked() * PrescalerLocked();
            m_locked = !m_neverLock && vco >= L::VcoLow && vco <= L::VcoHigh;
        }
        return;
    }
    if (address < L::Registers) {
        // Rewriting a register with the value it already holds keeps the lock.
        if (m_registers[address] != data)
            m_locked = false;
        m_registers[address] = data;
    }
}

double Cdce62005Model::ReferenceLocked() const
{
    return m_config.inputHz[L::InputOfReferenceSelect(FieldLocked(L::ReferenceSelect))];
}

std::uint32_t Cdce62005Model::PrescalerLocked() const
{
    return L::DividerOfCode(L::PrescalerCodes, FieldLocked(L::PrescalerCode));
}

double Cdce62005Model::VcoOutputLocked() const
{
    const std::uint32_t rp = FieldLocked(L::ReferencePreDivider0) == L::PreDivideBy2 ? 2 : 1;
    // M is split over two fields, with the high part above the MLow bits, and is stored less one:
    // both fields at 0 mean M = 1.
    const std::uint32_t m =
        FieldLocked(L::MLow) + (FieldLocked(L::MHigh) << L::MLow.bits.width) + 1;
    const std::uint32_t i = FieldLocked(L::InputDivider) + 1;
    const std::uint32_t fbA = L::DividerOfCode(L::FeedbackCodes, FieldLocked(L::FeedbackCode));
    const std::uint32_t fbB = L::DividerOfCode(L::BypassCodes, FieldLocked(L::BypassCode));
    // For example, 10 MHz with rp 2, m 5, i 1 and feedback dividers that multiply to 80 gives 80
    // MHz.
    return ReferenceLocked() / (rp * m * i) * fbA * fbB;
}

double Cdce62005Model::VcoOutputFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoOutputLocked();
}

double Cdce62005Model::InternalVcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoOutputLocked() * PrescalerLocked();
}

std::uint32_t Cdce62005Model::OutputDivider(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return output < L::Outputs ? L::OutputDividerOfCode(FieldLocked(output, L::DividerCode)) : 0;
}

double Cdce62005Model::OutputFrequency(unsigned output) const
{
    if (output >= L::Outputs)
        return 0.0;
    // OutputDivider takes m_mutex itself, and std::mutex is not recursive, so this call must stay
    // ahead of the lock below.
    const std::uint32_t divider = OutputDivider(output);
    std::lock_guard hold(m_mutex);
    const std::uint32_t word = m_registers[output];
    if (divider == 0 || L::OutputType.Get(word) == L::OutputOff || !L::DividerEnable.Get(word))
        return 0.0;
    const std::uint32_t mux = L::OutputMux.Get(word);
    double clock = 0.0;
    // Only the synthesizer path depends on the lock; an output switched to an input runs without
    // it.
    if (mux == L::MuxSynthesizer)
        clock = m_locked ? VcoOutputLocked() : 0.0;
    else
        clock = m_config.inputHz[L::InputOfMux(mux)];
    return clock / divider;
}

int Cdce62005Model::Calibrations() const
{
    std::lock_guard hold(m_mutex);
    return m_calibrations;
}

void Cdce62005Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

} // namespace Sim
