/*
 * Simulates two ways of driving a character display. In the parallel model a write to the write
 * word runs one bus operation at once, and a read operation leaves its byte and valid bit for a
 * later read of the read word. The serial model instead shifts bits in on clock edges and collects
 * finished frames. Each model guards its state with its own lock.
 */
#include "sim/k7/K7LcdModel.h"

namespace Sim {

using L = Corvane::K7LcdLayout;

std::uint32_t K7LcdModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index == L::WriteWord)
        return m_writeStuck ? 0u : 1u << L::WriteReadyBit;
    if (index != L::ReadWord)
        return 0;
    return L::Byte.Put(m_readByte) | m_control | (m_valid ? 1u << L::ReadValidBit : 0u);
}

void K7LcdModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index == L::ReadWord) {
        m_control = value & (1u << L::ControlBit);
        return;
    }
    if (index != L::WriteWord || m_writeStuck)
        return;
    const std::uint32_t word = L::BusWord.Get(value);
    const bool data = (word >> L::RsBit) & 1u;
    const bool read = (word >> L::ReadBit) & 1u;
    const std::uint32_t byte = word & 0xFFu;
    // Each bus word uses up one count of its own direction. A failed read only leaves the result
    // invalid until a later good one, but after a failed write the check above turns away all
    // further bus words.
    if ((read ? m_faults.NextRead() : m_faults.NextWrite()) != BusFault::None) {
        m_valid = false;
        m_writeStuck = !read;
        return;
    }
    m_valid = read;
    if (read && !data) {
        // Sampled before the countdown, so a busy count of 1 gives one busy answer and then a
        // clear one.
        const bool busy = m_stuckBusy || m_busy > 0;
        if (m_busy > 0)
            --m_busy;
        m_readByte = (busy ? L::BusyFlag : 0u) | (m_address & 0x7Fu);
        return;
    }
    if (read) {
        m_readByte = m_ddram[m_address & 0x7Fu];
        m_address = (m_address + 1) & 0x7Fu;
        return;
    }
    m_written.push_back(word);
    if (data) {
        m_ddram[m_address & 0x7Fu] = static_cast<std::uint8_t>(byte);
        // Adding 127 modulo 128 steps back by one: 5 becomes 132 & 127 = 4, and 0 wraps to 127.
        m_address = (m_address + (m_increment ? 1u : 127u)) & 0x7Fu;
    } else {
        Instruction(byte);
    }
    m_busy = m_busyReads;
}

void K7LcdModel::Instruction(std::uint32_t byte)
{
    // The first match must win, because the lower bits of an instruction are its operands and can
    // equal the flags tested further down. The empty branches matter for the same reason: they
    // stop an instruction without effect here from being taken for a later one.
    if (byte & L::DdramAddress) {
        m_address = byte & 0x7Fu;
    } else if (byte & L::CgramAddress) {
        // Character generator RAM is not modelled.
    } else if (byte & L::Function) {
    } else if (byte & L::Shift) {
    } else if (byte & L::DisplayControl) {
        m_displayOn = byte & 4u;
    } else if (byte & L::EntryMode) {
        m_increment = byte & 2u;
    } else if (byte & L::Home) {
        m_address = 0;
    } else if (byte & L::Clear) {
        m_ddram.fill(' ');
        m_address = 0;
    }
}

void K7LcdModel::SetStuckBusy(bool on)
{
    std::lock_guard hold(m_lock);
    m_stuckBusy = on;
}

std::string K7LcdModel::Text(std::uint32_t address, std::uint32_t count) const
{
    std::lock_guard hold(m_lock);
    std::string text;
    // The address wraps at 128, so a range running past the end continues at character 0.
    for (std::uint32_t i = 0; i < count; ++i)
        text.push_back(static_cast<char>(m_ddram[(address + i) & 0x7Fu]));
    return text;
}

std::uint32_t K7LcdModel::AddressCounter() const
{
    std::lock_guard hold(m_lock);
    return m_address;
}

bool K7LcdModel::DisplayOn() const
{
    std::lock_guard hold(m_lock);
    return m_displayOn;
}

std::vector<std::uint32_t> K7LcdModel::Written() const
{
    std::lock_guard hold(m_lock);
    return m_written;
}

} // namespace Sim

namespace Sim {

using S = Corvane::K7LcdSerialLayout;

std::uint32_t K7LcdSerialModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index != 0)
        return 0;
    const std::uint32_t clock = (m_word >> S::ClockOut) & 1u;
    return (m_word & ~(1u << S::ClockIn)) | clock << S::ClockIn;
}

void K7LcdSerialModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index != 0)
        return;
    // Needs the previous pin word, so it is worked out before m_word is replaced.
    const bool rising = !((m_word >> S::ClockOut) & 1u) && ((value >> S::ClockOut) & 1u);
    m_word = value & ~(1u << S::ClockIn);
    if (!rising)
        return;
    m_bits = m_bits << 1 | ((value >> S::DataOut) & 1u);
    // After nine shifts the first bit received sits at bit 8. The bits 1 0100 0001 make 0x141,
    // which is RS 1 and byte 0x41, the letter A.
    if (++m_count == 9) {
        m_frames.push_back({static_cast<int>(m_bits >> 8 & 1u), static_cast<std::uint8_t>(m_bits)});
        m_bits = 0;
        m_count = 0;
    }
}

std::vector<K7LcdSerialModel::Frame> K7LcdSerialModel::Frames() const
{
    std::lock_guard hold(m_lock);
    return m_frames;
}

std::string K7LcdSerialModel::Characters() const
{
    std::lock_guard hold(m_lock);
    std::string text;
    for (const auto& f : m_frames)
        if (f.rs)
            text.push_back(static_cast<char>(f.byte));
    return text;
}

} // namespace Sim
