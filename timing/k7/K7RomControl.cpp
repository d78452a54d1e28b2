/*
 * Runs SPI flash operations on a command engine reached through the virtual register calls that a
 * derived class supplies. An operation checks its address, waits for the engine, loads address and
 * data, and writes the command last. Programs, erases and status writes send write enable first
 * and then poll the flash's busy bit. Most waits do not stop the sequence when they run out, so
 * the outcome is kept in m_readFailed and m_waitFailed, which callers must query before the next
 * operation overwrites them.
 */
#include "timing/k7/K7RomControl.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <functional>

namespace Corvane {

using L = K7RomLayout;

namespace {
constexpr int kCommandWaitUs = 200;
constexpr int kStatusWriteMs = 1000;
constexpr int kEraseMs = 5000;
constexpr int kWordProgramUs = 200;
} // namespace

bool K7_RomControl::Addressable(std::uint64_t address)
{
    // Takes 64 bits so that callers can pass a product before narrowing it: 0xFFFFFF is accepted,
    // 0x1000000 is refused.
    if (address < L::AddressSpan)
        return true;
    Log(" FlashRom address 0x" + Hex(address) + " beyond the 24-bit address field refused");
    return false;
}

bool K7_RomControl::WaitReady(int microseconds)
{
    for (int tries = 0; tries < 10; ++tries) {
        if (IsReady())
            return true;
        // A tenth of the bound per try: 200 us gives ten pauses of 20 us. The division is
        // integral, so a bound below 10 would poll without pausing.
        DelayMicroseconds(microseconds / 10);
    }
    Log(" FlashRom Ready Failure (>" + std::to_string(microseconds) + "us)");
    return false;
}

bool K7_RomControl::WaitReadValid()
{
    for (int tries = 0; tries < 10; ++tries) {
        if (IsReadValid())
            return true;
        DelayMicroseconds(20);
    }
    Log(" FlashRom Read Valid Failure (>200us)");
    return false;
}

std::uint32_t K7_RomControl::ReadStatus()
{
    const bool ready = WaitReady(m_config.statusWaitUs);
    WriteCommand(L::ReadStatus);
    // WaitReadValid comes first in the expression so that it runs even when the engine was not
    // ready; either failure marks the value returned below as unusable.
    m_readFailed = !WaitReadValid() || !ready;
    return ReadData();
}

bool K7_RomControl::IsUnprotected()
{
    const std::uint32_t status = ReadStatus();
    // The mask drops the busy and write-enable bits, and both configurations' unprotect values
    // reduce to 0x80: 0x80 & 0xFC for SPI, 0xA0 & 0xDC for quad. The protect values give 0x9C and
    // 0xDC, so they fail the test. An unanswered read counts as protected.
    return !m_readFailed && (status & m_config.protectionMask) == 0x80;
}

bool K7_RomControl::IssueCommand(std::uint32_t command, std::uint32_t address, std::uint32_t data)
{
    if (!Addressable(address))
        return false;
    WaitReady(kCommandWaitUs);
    WriteData(data);
    WriteAddress(address);
    WriteCommand(command);
    return true;
}

std::uint32_t K7_RomControl::ReadCommand(std::uint32_t command, std::uint32_t address)
{
    // Set before the address check so that a refused address reports as a failed read; the 0
    // returned then is not flash data.
    m_readFailed = true;
    if (!Addressable(address))
        return 0;
    // An engine that is not ready may drop the command and still show an earlier result valid.
    const bool ready = WaitReady(kCommandWaitUs);
    WriteAddress(address);
    WriteCommand(command);
    m_readFailed = !WaitReadValid() || !ready;
    return ReadData();
}

void K7_RomControl::SendCommand(std::uint32_t command)
{
    WaitReady(kCommandWaitUs);
    WriteCommand(command);
}

std::uint32_t K7_RomControl::WaitNotBusy(int milliseconds)
{
    // One twentieth of the bound per poll, so a 5000 ms erase wait sleeps 250 ms between status
    // reads. The reads add their own time on top.
    return PollNotBusy([milliseconds] { SleepMs(milliseconds / 20); },
                       std::to_string(milliseconds) + "ms");
}

std::uint32_t K7_RomControl::WaitNotBusyUs(int microseconds)
{
    return PollNotBusy([microseconds] { DelayMicroseconds(microseconds / 20); },
                       std::to_string(microseconds) + "us");
}

std::uint32_t K7_RomControl::PollNotBusy(const std::function<void()>& pause,
                                         const std::string& bound)
{
    // A status read that was not answered is no "not busy": it is polled again, and the wait
    // counts as failed even when a later poll shows the flash idle.
    m_waitFailed = true;
    bool lost = false;
    std::uint32_t status = 0;
    for (int tries = 0; tries < 20; ++tries) {
        status = ReadStatus();
        lost = lost || m_readFailed;
        if (!m_readFailed && !(status & L::StatusBusy)) {
            m_waitFailed = lost;
            return status;
        }
        pause();
    }
    Log(" FlashRom Not Busy Failure (>" + bound + ")");
    return status;
}

void K7_RomControl::SoftwareReset()
{
    WaitReady(kCommandWaitUs);
    WriteCommand(L::SoftwareReset);
}

std::uint32_t K7_RomControl::WriteStatusRegister(std::uint32_t value)
{
    WaitReady(kCommandWaitUs);
    // Write enable must reach the engine before the status write; IssueCommand then waits for
    // ready again before loading the value.
    WriteCommand(L::WriteEnable);
    IssueCommand(L::WriteStatus, 0, value);
    return WaitNotBusy(kStatusWriteMs);
}

std::uint32_t K7_RomControl::Protect()
{
    return WriteStatusRegister(m_config.protectValue);
}

std::uint32_t K7_RomControl::Unprotect()
{
    return WriteStatusRegister(m_config.unprotectValue);
}

void K7_RomControl::ProgramWord(std::uint32_t address, std::uint32_t word)
{
    // Assume failure until WaitNotBusyUs proves otherwise, so the early return below leaves the
    // word reported as not programmed.
    m_waitFailed = true;
    if (!Addressable(address))
        return;
    WaitReady(kCommandWaitUs);
    WriteCommand(L::WriteEnable);
    IssueCommand(L::PageProgram, address, word);
    WaitNotBusyUs(kWordProgramUs);
}

void K7_RomControl::EraseSector(std::uint32_t sector)
{
    if (m_config.quad)
        Log("QSpi_RomControl::EraseSector:" + std::to_string(sector));
    // Multiplied in 64 bits so that a large sector number cannot wrap to a valid address: 65536 *
    // 65536 would be 0 in 32 bits and erase sector 0. With 64 KiB sectors, 255 is the last one
    // accepted.
    const std::uint64_t address = std::uint64_t{sector} * m_config.sectorSize;
    m_waitFailed = true;
    if (!Addressable(address))
        return;
    WaitReady(kCommandWaitUs);
    WriteCommand(L::WriteEnable);
    ReadCommand(L::Erase64K, static_cast<std::uint32_t>(address));
    WaitNotBusy(kEraseMs);
}

void K7_RomControl::ErasePage(std::int32_t page)
{
    const std::uint64_t address = std::uint64_t(std::uint32_t(page)) * m_config.pageSize;
    if (page < 0 || !Addressable(address))
        return;
    WaitReady(kCommandWaitUs);
    WriteCommand(L::WriteEnable);
    ReadCommand(L::Erase4K, static_cast<std::uint32_t>(address));
    WaitNotBusy(kEraseMs);
}

bool K7_RomControl::ReadPage(std::int32_t page, std::uint32_t* words, std::uint32_t count)
{
    const std::uint32_t n = std::min(count, L::IdromPageWords);
    if (n == 0)
        return true;
    const std::uint64_t base = std::uint64_t(std::uint32_t(page)) * m_config.pageSize;
    // Checking the last word covers the whole range. Page 4095 with 1024 words ends at 0xFFF000 +
    // 0xFFC = 0xFFFFFC, which fits. A negative page is rejected first, without a log line.
    if (page < 0 || !Addressable(base + 4 * (n - 1)))
        return false;
    bool answered = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        words[i] = ReadWord(static_cast<std::uint32_t>(base + 4 * i));
        // One failed word fails the page, but the loop still fills the remaining words.
        answered = answered && !m_readFailed;
    }
    return answered;
}

void K7_RomControl::WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count)
{
    const std::uint32_t n = std::min(count, L::IdromPageWords);
    if (n == 0)
        return;
    const std::uint64_t base = std::uint64_t(std::uint32_t(page)) * m_config.pageSize;
    if (page < 0 || !Addressable(base + 4 * (n - 1)))
        return;
    for (std::uint32_t i = 0; i < n; ++i)
        ProgramWord(static_cast<std::uint32_t>(base + 4 * i), words[i]);
}

void K7_RomControl::SetPageAddress(std::uint32_t address)
{
    // Remembered for PageProgram, which would otherwise program the buffered data at the address
    // loaded earlier.
    m_pageRefused = !Addressable(address);
    if (!m_pageRefused)
        WriteAddress(address);
}

void K7_RomControl::PageProgram()
{
    if (m_config.quad)
        Log("QSpi_RomControl::PageProgram:");
    // Stays set on return, because the program is only started here; WaitForPageComplete has to
    // follow to learn whether it finished.
    m_waitFailed = true;
    if (m_pageRefused)
        return;
    WaitReady(kCommandWaitUs);
    WriteCommand(L::WriteEnable);
    WaitReady(kCommandWaitUs);
    WriteCommand(L::PageProgram);
}

void K7_RomControl::WaitForPageComplete()
{
    if (m_config.quad)
        Log("QSpi_RomControl::WaitForPageComplete:");
    WaitNotBusyUs(m_config.pageCompleteUs);
}

} // namespace Corvane
