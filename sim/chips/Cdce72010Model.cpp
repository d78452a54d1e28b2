/*
 * Models a PLL clock chip that judges its lock at one moment, when the last register is written,
 * so a plan has to end with that register. Frequencies are decoded from the registers on each
 * query, while the lock flag gates the outputs unless divider mode bypasses the PLL. The private
 * helpers ending in Locked need m_mutex held by the caller.
 */
#include "sim/chips/Cdce72010Model.h"

namespace Sim {

namespace {

using L = Corvane::Cdce72010Layout;

} // namespace

Cdce72010Model::Cdce72010Model() : Cdce72010Model(Config{}) {}

Cdce72010Model::Cdce72010Model(const Config& config) : m_config(config)
{
    // m_registers belongs to the base class, so it cannot be set in the initializer list.
    m_registers = config.reset;
}

void Cdce72010Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (SelectReadBack(address, data))
        return;
    if (address >= m_registers.size())
        return;
    m_registers[address] = data;
    if (address == L::LastRegister) {
        const double vco = VcoLocked();
        // The test for vco > 0.0 keeps a plan without a reference from locking even if the
        // configured minimum is 0.
        m_locked = !m_neverLock && !DividerModeLocked() && vco > 0.0 &&
                   vco >= m_config.vcoMinimum && vco <= m_config.vcoMaximum;
    }
}

bool Cdce72010Model::DividerModeLocked() const
{
    return FieldLocked(L::DividerMode) == L::DividerModeOn;
}

double Cdce72010Model::ReferenceLocked() const
{
    const std::uint32_t select = FieldLocked(L::ReferenceSelect);
    // Select 0 means no reference, 2 takes the second input, and other values take the first.
    return select == 0 ? 0.0 : m_config.inputHz[select == 2 ? 1 : 0];
}

double Cdce72010Model::VcoLocked() const
{
    const std::uint32_t m = FieldLocked(L::M) + 1;
    const std::uint32_t n = FieldLocked(L::N) + 1;
    const std::uint32_t r = FieldLocked(L::RDivideBy2) ? 2 : 1;
    const std::uint32_t fb = L::OutputDividerOfCode(FieldLocked(L::FeedbackDivider));
    const std::uint32_t x = FieldLocked(L::FeedbackDoubler) ? 2 : 1;
    // For example, 10 MHz with n 10, fb 8, x 1, r 1 and m 1 gives 800 MHz.
    return ReferenceLocked() * n * fb * x / (static_cast<double>(r) * m);
}

double Cdce72010Model::ReferenceFrequency() const
{
    std::lock_guard hold(m_mutex);
    return ReferenceLocked();
}

double Cdce72010Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

std::uint32_t Cdce72010Model::OutputDivider(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return output < L::Outputs
               ? L::OutputDividerOfCode(FieldLocked(L::DividerRegister(output), L::DividerCode))
               : 0;
}

double Cdce72010Model::OutputFrequency(unsigned output) const
{
    if (output >= L::Outputs)
        return 0.0;
    // Called before the lock below because OutputDivider takes the same non-recursive mutex.
    const std::uint32_t divider = OutputDivider(output);
    std::lock_guard hold(m_mutex);
    const std::uint32_t own = m_registers[output];
    // The type comes from the output's own register, but the divider and its enable come from the
    // register DividerRegister names for it.
    const std::uint32_t shared = m_registers[L::DividerRegister(output)];
    if (divider == 0 || L::OutputType.Get(own) == L::OutputOff || !L::DividerEnable.Get(shared))
        return 0.0;
    if (DividerModeLocked())
        return ReferenceLocked() / divider;
    return m_locked ? VcoLocked() / divider : 0.0;
}

void Cdce72010Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
    // Drops a lock already held. Turning the fault off does not bring it back; the last register
    // must be written again.
    if (on)
        m_locked = false;
}

} // namespace Sim
