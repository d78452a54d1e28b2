/*
 * Simulates a JTAG device clocked through stores to a port word. Write detects a rising TCK and
 * passes TMS and TDI to Rising, which acts on the current TAP state, moves to the next and applies
 * an update on entering it. Capture fills the ring m_shift and opens a scan record, the shift
 * states rotate bits through both, and the update latches the ring into the instruction or data
 * register. Read shows the current output bit without clocking anything.
 */
#include "sim/buses/JtagTapModel.h"

namespace Sim {

using L = Corvane::JtagPortLayout;
using S = Corvane::JtagTapState;

namespace {

// Least significant bit first, the order in which JTAG shifts: value 1 with count 6 gives
// 1,0,0,0,0,0. Places from 32 up stay zero.
std::vector<bool> Bits(std::uint32_t value, int count)
{
    std::vector<bool> bits(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < 32; ++i)
        bits[static_cast<std::size_t>(i)] = (value >> i) & 1u;
    return bits;
}

std::uint32_t Value(const std::vector<bool>& bits)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bits.size() && i < 32; ++i)
        value |= std::uint32_t{bits[i]} << i;
    return value;
}

} // namespace

JtagTapModel::JtagTapModel() : JtagTapModel(Config{}) {}

JtagTapModel::JtagTapModel(const Config& config)
    : m_config(config), m_data(static_cast<std::size_t>(config.dataLength))
{
}

std::uint32_t JtagTapModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index != 0)
        return 0;
    // The low byte of readBack is masked off so that it cannot disturb the driven bits and TDO.
    return (m_word & L::DriveMask) | L::Tdo.Put(TdoLocked() ? 1 : 0) | (m_config.readBack & ~0xFFu);
}

void JtagTapModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index != 0)
        return;
    // The edge is judged against the last stored word, even one stored with enable off. Setting
    // enable while TCK is already high therefore clocks nothing.
    const bool rising = !L::Tck.Get(m_word) && L::Tck.Get(value);
    m_word = value;
    if (rising && L::Enable.Get(value))
        Rising(L::Tms.Get(value) != 0, L::Tdi.Get(value) != 0);
}

bool JtagTapModel::TdoLocked() const
{
    if (m_state != S::DrShift && m_state != S::IrShift)
        return true;
    return m_shift.empty() ? false : m_shift[m_head];
}

std::vector<bool> JtagTapModel::Shifted() const
{
    std::vector<bool> bits(m_shift.size());
    // Unrolls the ring from the head: with 4 bits and the head at 1, the order is places 1, 2, 3,
    // 0.
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = m_shift[(m_head + i) % m_shift.size()];
    return bits;
}

void JtagTapModel::Capture()
{
    if (m_state == S::IrCapture) {
        m_shift = Bits(IrCapture, m_config.irLength);
    } else {
        if (m_instruction == IdcodeInstruction)
            m_shift = Bits(m_config.idcode, 32);
        else if (m_instruction == DataInstruction)
            m_shift = m_data;
        else
            m_shift.assign(1, false);
        if (m_failCaptures > 0) {
            --m_failCaptures;
            // Inverts only the captured copy; m_data changes only if an update follows under DATA.
            m_shift.flip();
        }
        // Nobody drives TDO: the pulled-up line shifts out ones.
        if (m_faults.NextRead() != BusFault::None)
            m_shift.assign(m_shift.size(), true);
    }
    m_head = 0;
    m_scan = Scan{m_state == S::IrCapture, m_instruction, {}, {}};
}

// The controller acts in the state it leaves: capture and shift happen on the edge that leaves
// the capture and shift states, update once the update state is entered.
void JtagTapModel::Rising(bool tms, bool tdi)
{
    ++m_edges;
    switch (m_state) {
    case S::DrCapture:
    case S::IrCapture:
        Capture();
        break;
    case S::DrShift:
    case S::IrShift:
        if (m_recording) {
            m_scan.tdi.push_back(tdi);
            // Must come before the ring takes tdi, which overwrites the outgoing bit in the same
            // place.
            m_scan.tdo.push_back(TdoLocked());
        }
        // The bit going out makes room for the one coming in, at the far end.
        if (!m_shift.empty()) {
            m_shift[m_head] = tdi;
            m_head = (m_head + 1) % m_shift.size();
        }
        break;
    default:
        break;
    }
    m_state = Corvane::NextTapState(m_state, tms);
    switch (m_state) {
    case S::Reset:
        // Only the instruction is reset; the data register keeps its contents.
        m_instruction = IdcodeInstruction;
        break;
    case S::DrUpdate:
    case S::IrUpdate:
        // The whole ring is latched, however many bits were shifted. An update straight after a
        // capture thus stores the captured bits back, inverted if that capture was made to fail.
        if (m_state == S::IrUpdate)
            m_instruction = Value(Shifted());
        else if (m_instruction == DataInstruction)
            m_data = Shifted();
        if (m_recording)
            m_scans.push_back(std::move(m_scan));
        // The record was moved from when recording, so it is replaced with an empty one before the
        // next capture.
        m_scan = Scan{};
        break;
    default:
        break;
    }
}

JtagTapModel::TapState JtagTapModel::State() const
{
    std::lock_guard hold(m_lock);
    return m_state;
}

std::uint32_t JtagTapModel::Instruction() const
{
    std::lock_guard hold(m_lock);
    return m_instruction;
}

std::vector<bool> JtagTapModel::Data() const
{
    std::lock_guard hold(m_lock);
    return m_data;
}

std::uint64_t JtagTapModel::RisingEdges() const
{
    std::lock_guard hold(m_lock);
    return m_edges;
}

std::vector<JtagTapModel::Scan> JtagTapModel::Scans() const
{
    std::lock_guard hold(m_lock);
    return m_scans;
}

void JtagTapModel::RecordScans(bool on)
{
    std::lock_guard hold(m_lock);
    m_recording = on;
}

void JtagTapModel::ClearScans()
{
    std::lock_guard hold(m_lock);
    m_scans.clear();
}

void JtagTapModel::FailDrCaptures(int count)
{
    std::lock_guard hold(m_lock);
    // Replaces what is left of an earlier count and does not add to it; zero cancels it.
    m_failCaptures = count;
}

} // namespace Sim
