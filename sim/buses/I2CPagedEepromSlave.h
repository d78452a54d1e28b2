#pragma once

#include "images/idrom/AdvI2CIdromLayout.h"
#include "sim/buses/I2CSlave.h"
#include "sim/buses/I2CSlaves.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Sim {

// A serial EEPROM whose memory is banked in 256-byte pages behind one address byte, as the
// SPD-style chips do: a write to the page-select address of a page (7-bit 0x36 for page 0,
// 0x37 for page 1) switches every later transfer to that page until another select. The
// select's own bytes are acknowledged and ignored. Each page is a 24Cxx page of its own, so
// page writes, the write cycle and its busy answer are theirs; a busy chip ignores selects.
// Page 0 is selected at power-up. Attach the slave at its memory address and at both select
// addresses.
class I2CPagedEepromSlave : public II2CSlave
{
public:
    static constexpr std::uint8_t SelectPage0 = Corvane::AdvI2CIdromLayout::SelectPage0 >> 1;
    static constexpr std::uint8_t SelectPage1 = Corvane::AdvI2CIdromLayout::SelectPage1 >> 1;
    static constexpr std::size_t PageBytes = 4 * Corvane::AdvI2CIdromLayout::PageWords;

    explicit I2CPagedEepromSlave(std::int64_t writeCycleNs = 5'000'000);

    bool Select(std::uint8_t address, bool read) override;
    bool Receive(std::uint8_t byte) override;
    std::uint8_t Transmit() override;
    void MasterAcknowledged(bool ack) override;
    void Restarted() override;
    void Stopped() override;

    // Both pages, page 0 first.
    std::vector<std::uint8_t> Contents() const;
    void Load(std::size_t address, const std::vector<std::uint8_t>& bytes);
    int CurrentPage() const;
    std::size_t PageWrites() const;

private:
    I2CEepromSlave& Page(int page) { return *m_pages[std::size_t(page)]; }

    std::vector<std::unique_ptr<I2CEepromSlave>> m_pages;
    mutable std::mutex m_mutex; // guards the page and the transfer's target below
    int m_page = 0;
    bool m_selecting = false;
};

} // namespace Sim
