/*
 * Joins two EEPROM pages into one device whose page is chosen by addressing SelectPage0 or
 * SelectPage1. Select records in m_selecting whether a transfer is such a choice, and the other
 * bus calls use it to decide whether the page hears of them. The chosen page outlasts a STOP, so
 * one choice serves many transfers.
 */
#include "sim/buses/I2CPagedEepromSlave.h"

namespace Sim {

I2CPagedEepromSlave::I2CPagedEepromSlave(std::int64_t writeCycleNs)
{
    for (int i = 0; i < 2; ++i)
        m_pages.push_back(std::make_unique<I2CEepromSlave>(
            I2CEepromSlave::Config{PageBytes, 16, 1, writeCycleNs}));
}

bool I2CPagedEepromSlave::Select(std::uint8_t address, bool read)
{
    std::lock_guard hold(m_mutex);
    if (address == SelectPage0 || address == SelectPage1) {
        // While either page is busy the choice is refused, and m_page stays as it was.
        if (m_pages[0]->Busy() || m_pages[1]->Busy())
            return false;
        m_selecting = true;
        m_page = address == SelectPage0 ? 0 : 1;
        return true;
    }
    m_selecting = false;
    return Page(m_page).Select(address, read);
}

bool I2CPagedEepromSlave::Receive(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    // Bytes sent after a page choice are acknowledged and dropped.
    return m_selecting ? true : Page(m_page).Receive(byte);
}

std::uint8_t I2CPagedEepromSlave::Transmit()
{
    std::lock_guard hold(m_mutex);
    return m_selecting ? 0xFF : Page(m_page).Transmit();
}

void I2CPagedEepromSlave::MasterAcknowledged(bool ack)
{
    std::lock_guard hold(m_mutex);
    if (!m_selecting)
        Page(m_page).MasterAcknowledged(ack);
}

void I2CPagedEepromSlave::Restarted()
{
    std::lock_guard hold(m_mutex);
    if (!m_selecting)
        Page(m_page).Restarted();
}

void I2CPagedEepromSlave::Stopped()
{
    std::lock_guard hold(m_mutex);
    if (!m_selecting)
        Page(m_page).Stopped();
    // Cleared last, since clearing it earlier would pass the page a STOP for a transfer it took no
    // part in.
    m_selecting = false;
}

std::vector<std::uint8_t> I2CPagedEepromSlave::Contents() const
{
    auto bytes = m_pages[0]->Contents();
    const auto second = m_pages[1]->Contents();
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

void I2CPagedEepromSlave::Load(std::size_t address, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Addresses run across both pages and wrap: two bytes loaded at PageBytes - 1 land in the
        // last byte of page 0 and the first of page 1.
        const std::size_t at = (address + i) % (2 * PageBytes);
        m_pages[at / PageBytes]->Load(at % PageBytes, {bytes[i]});
    }
}

int I2CPagedEepromSlave::CurrentPage() const
{
    std::lock_guard hold(m_mutex);
    return m_page;
}

std::size_t I2CPagedEepromSlave::PageWrites() const
{
    return m_pages[0]->PageWrites() + m_pages[1]->PageWrites();
}

} // namespace Sim
