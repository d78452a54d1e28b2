/*
 * Drives the SPI flash through a register-based command engine, from single commands up to whole
 * ID-ROM pages. Everything rests on three primitives: a bare command, a command that returns a
 * word and one that carries data, each with bounded polls of the engine's flags around it. Erasing
 * and programming chain a write enable, the operation and a busy poll with &&, so the first
 * failure stops the rest. Public operations test the enabled flag before they reach the
 * primitives, which do not test it themselves. Reset lifts the chip's write protection, on which
 * later erases and programs depend.
 */
#include "board/flash/TarvoFlashRom.h"

#include "support/OsHelpers.h"

#include <string>

namespace Corvane {

namespace {
// Bounds of the polls: 5 tries of 10 us make the 50 us named in the ready log lines, and 10 tries
// of 5 or 8 ms make 50 or 80 ms of busy wait. The ready lines spell their time out as text, so a
// change here must be made there too.
constexpr int kReadyTries = 5;
constexpr int kReadyDelayUs = 10;
constexpr int kBusyTries = 10;
constexpr int kShortBusyMs = 5;
constexpr int kLongBusyMs = 8;
} // namespace

TarvoFlashRom::TarvoFlashRom(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                             const Record& record)
    : m_addressControl(window, record.addressControl), m_data(window, record.data),
      m_command(window, record.command)
{
}

bool TarvoFlashRom::IsGlobalUnlockFlash(std::uint32_t jedec)
{
    return FlashRomLayout::GlobalUnlockJedec(jedec);
}

void TarvoFlashRom::Reset()
{
    if (!Enabled())
        return;
    // The unlock method depends on the chip: one not identified is left protected.
    std::uint32_t jedec = 0;
    if (Transaction(FlashRomLayout::JedecId, 0, jedec))
        (void)Unprotect(IsGlobalUnlockFlash(jedec));
}

// Either way an enabling command has to come directly before the one that unlocks. Chips without
// the global unlock are opened by writing 0 to the status register, which clears its
// block-protection bits.
bool TarvoFlashRom::Unprotect(bool global)
{
    if (global)
        return CheckedCommand(FlashRomLayout::WriteEnable) &&
               CheckedCommand(FlashRomLayout::GlobalUnlock);
    return CheckedCommand(FlashRomLayout::EnableWriteStatus) &&
           CheckedWriteTransaction(FlashRomLayout::WriteStatus, 0, 0);
}

bool TarvoFlashRom::WaitReady()
{
    for (int i = 0; i < kReadyTries; ++i) {
        if (m_addressControl.Ready.Test())
            return true;
        DelayMicroseconds(kReadyDelayUs);
    }
    Log().Log(" FlashRom Ready Failure (>50us)");
    return false;
}

bool TarvoFlashRom::WaitReadValid()
{
    for (int i = 0; i < kReadyTries; ++i) {
        if (m_addressControl.ReadValid.Test())
            return true;
        DelayMicroseconds(kReadyDelayUs);
    }
    Log().Log(" FlashRom Read Valid Failure (>50us)");
    return false;
}

// Polls the chip's own status register, not the engine's flags: the engine is done once the
// command is sent, while the chip goes on erasing or programming by itself. A status read that
// fails ends the wait at once instead of using up the tries.
bool TarvoFlashRom::WaitNotBusy(bool longWait)
{
    const int sleep = longWait ? kLongBusyMs : kShortBusyMs;
    for (int i = 0; i < kBusyTries; ++i) {
        std::uint32_t status = 0;
        if (!Enabled())
            return true;
        if (!Transaction(FlashRomLayout::ReadStatus, 0, status))
            return false;
        if ((status & FlashRomLayout::StatusBusy) == 0)
            return true;
        SleepMs(sleep);
    }
    Log().Log(" FlashRom Not Busy Failure  (>" + std::to_string(sleep * kBusyTries) + "ms)");
    return false;
}

// Each transfer waits for the engine before it and, as the engine reports no status, for the
// transfer to end after it: one the engine never finished is said once and ends its operation.
bool TarvoFlashRom::Command(std::uint32_t code)
{
    if (!WaitReady())
        return false;
    m_command.Write(code);
    return WaitReady();
}

// Sets value only on success, so callers initialise it first.
bool TarvoFlashRom::Transaction(std::uint32_t code, std::uint32_t address, std::uint32_t& value)
{
    if (!WaitReady())
        return false;
    // The address must be in place before the command is written, since the command starts the
    // transfer.
    m_addressControl.Address.Write(address);
    m_command.Write(code);
    if (!WaitReadValid())
        return false;
    value = m_data.Read();
    return true;
}

bool TarvoFlashRom::WriteTransaction(std::uint32_t code, std::uint32_t address, std::uint32_t data)
{
    if (!WaitReady())
        return false;
    m_data.Write(data);
    m_addressControl.Address.Write(address);
    m_command.Write(code);
    return WaitReady();
}

bool TarvoFlashRom::CheckedCommand(std::uint32_t code)
{
    return Enabled() && Command(code);
}

// A 0 can be a real word, a failed read or a disabled sub-device. Code that must tell these apart
// calls Transaction, as Reset and WaitNotBusy do.
std::uint32_t TarvoFlashRom::CheckedTransaction(std::uint32_t code, std::uint32_t address)
{
    std::uint32_t value = 0;
    return Enabled() && Transaction(code, address, value) ? value : 0;
}

bool TarvoFlashRom::CheckedWriteTransaction(std::uint32_t code, std::uint32_t address,
                                            std::uint32_t data)
{
    return Enabled() && WriteTransaction(code, address, data);
}

std::uint32_t TarvoFlashRom::ReadStatus()
{
    return CheckedTransaction(FlashRomLayout::ReadStatus, 0);
}
std::uint32_t TarvoFlashRom::JedecId()
{
    return CheckedTransaction(FlashRomLayout::JedecId, 0);
}
std::uint32_t TarvoFlashRom::DeviceId()
{
    return CheckedTransaction(FlashRomLayout::DeviceId, 0);
}

bool TarvoFlashRom::EraseSector(std::int32_t page)
{
    if (!Enabled())
        return false;
    std::uint32_t ignored = 0;
    // Transaction is used because it sends an address without data; the word it returns is
    // dropped. Page 2, for example, erases the sector at byte 2 * 4096 = 8192.
    return Command(FlashRomLayout::WriteEnable) &&
           Transaction(FlashRomLayout::SectorErase,
                       std::uint32_t(page) * FlashRomLayout::SectorBytes, ignored) &&
           WaitNotBusy(false);
}

bool TarvoFlashRom::ChipErase()
{
    if (!Enabled())
        return false;
    return Command(FlashRomLayout::WriteEnable) && Command(FlashRomLayout::ChipErase) &&
           WaitNotBusy(true);
}

// The chip drops its write enable after each program, so every byte needs a new one, and the next
// byte may start only when the busy bit has cleared.
bool TarvoFlashRom::ProgramByte(std::uint32_t address, std::uint32_t byte)
{
    return Command(FlashRomLayout::WriteEnable) &&
           WriteTransaction(FlashRomLayout::ProgramByte, address, byte) && WaitNotBusy(false);
}

// 3 words give 12 bytes; a full page or more gives one sector, so a transfer cannot run into the
// next page. Comparing before multiplying also keeps a huge count from overflowing 4 * count.
std::uint32_t TarvoFlashRom::ByteCount(std::uint32_t count)
{
    return count < FlashRomLayout::PageWords ? 4 * count : FlashRomLayout::SectorBytes;
}

bool TarvoFlashRom::Read(std::int32_t page, std::uint32_t* words, std::uint32_t count)
{
    if (!Enabled())
        return false;
    const std::uint32_t n = ByteCount(count);
    const std::uint32_t base = std::uint32_t(page) * FlashRomLayout::SectorBytes;
    // When a word fails, those before it are already in the buffer and the rest of the buffer is
    // untouched.
    for (std::uint32_t i = 0; 4 * i < n; ++i)
        if (!Transaction(FlashRomLayout::ReadWord, base + 4 * i, words[i]))
            return false;
    return true;
}

// Programming only turns 1 bits into 0, so the sector has to be erased first. A failure leaves it
// partly programmed.
bool TarvoFlashRom::Write(std::int32_t page, const std::uint32_t* words, std::uint32_t count)
{
    if (!Enabled())
        return false;
    const std::uint32_t n = ByteCount(count);
    const std::uint32_t base = std::uint32_t(page) * FlashRomLayout::SectorBytes;
    for (std::uint32_t i = 0; 4 * i < n; ++i) {
        const std::uint32_t a = base + 4 * i;
        // Least significant byte first, at the highest address; erased bytes stay as they are.
        for (int k = 0; k < 4; ++k) {
            // For 0x11223344 at address a, k = 0 programs 0x44 at a + 3 and k = 3 programs 0x11 at
            // a.
            const std::uint32_t byte = (words[i] >> (8 * k)) & 0xFF;
            if (byte != 0xFF && !ProgramByte(a + 3 - k, byte))
                return false;
        }
    }
    return true;
}

bool TarvoFlashRom::ReadPage(std::int32_t page, std::uint32_t* words, std::uint32_t count)
{
    return Read(page, words, count);
}

} // namespace Corvane
