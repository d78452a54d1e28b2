/*
 * Simulates the SerDes control word as a calibration routine sees it. Writes store the control
 * bits and count rising edges of the reset and shift bits; reads work out the four status bits
 * afresh from that state, the current clock delay and the faults set. One mutex guards the state.
 */
#include "sim/quessa/QuessaSerDesModel.h"

#include <utility>

namespace Sim {

QuessaSerDesModel::QuessaSerDesModel(std::function<unsigned()> delay, const Config& config)
    : m_delay(std::move(delay)), m_config(config)
{
    // The modules come out of power-up held in reset.
    m_word = Mask(Layout::S2pReset) | Mask(Layout::P2sReset);
}

std::uint32_t QuessaSerDesModel::Read(std::uint32_t)
{
    // The chip model has a lock of its own: read the delay before taking this one.
    const unsigned delay = m_delay ? m_delay() : 0;
    std::lock_guard hold(m_mutex);
    auto fault = [this](Fault f) { return (m_faults >> static_cast<int>(f) & 1) != 0; };
    // Status bits start clear and are added below when their condition holds. With the default
    // window of 6 to 17, delays 6 and 17 are valid while 5 and 18 are not.
    std::uint32_t word = m_word & ~StatusBits;
    const bool valid =
        !fault(Fault::NeverValid) && delay >= m_config.validFirst && delay <= m_config.validLast;
    if (!(m_word & Mask(Layout::S2pReset)) && !fault(Fault::NeverCalibrated))
        word |= Mask(Layout::S2pCalibrationDone);
    if (valid)
        word |= Mask(Layout::S2pDataValid);
    // More shifts than needed still count as aligned: with the default of 3, a count of 4 passes
    // too.
    if (valid && m_shifts >= m_config.shiftsToAlign && !fault(Fault::NeverAligned))
        word |= Mask(Layout::S2pDataAligned);
    if ((m_word & Mask(Layout::PulserCalibrationStart)) && !fault(Fault::PulserStuck))
        word |= Mask(Layout::PulserCalibrationDone);
    return word;
}

void QuessaSerDesModel::Write(std::uint32_t, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    // Edges are found against the old word, so a bit held high counts once and must be written low
    // before it can count again. Reset is handled before shift: a write that raises both leaves a
    // count of 1.
    const std::uint32_t rising = value & ~m_word;
    m_word = value & ~StatusBits;
    if (rising & Mask(Layout::S2pReset)) {
        ++m_resets;
        m_shifts = 0;
    }
    // Counted up to a bound: enough for any calibration, never overflowing.
    if (rising & Mask(Layout::S2pShift) && m_shifts < MaxShifts)
        ++m_shifts;
}

void QuessaSerDesModel::SetFault(Fault fault, bool on)
{
    const std::uint32_t bit = 1u << static_cast<int>(fault);
    std::lock_guard hold(m_mutex);
    m_faults = on ? m_faults | bit : m_faults & ~bit;
}

std::uint32_t QuessaSerDesModel::Word() const
{
    std::lock_guard hold(m_mutex);
    return m_word;
}

int QuessaSerDesModel::Shifts() const
{
    std::lock_guard hold(m_mutex);
    return m_shifts;
}

int QuessaSerDesModel::S2pResets() const
{
    std::lock_guard hold(m_mutex);
    return m_resets;
}

} // namespace Sim
