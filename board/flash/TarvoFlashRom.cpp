#include "board/flash/TarvoFlashRom.h"

#include "support/OsHelpers.h"

#include <string>

namespace Corvane {

namespace {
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
    Unprotect(IsGlobalUnlockFlash(JedecId()));
}

void TarvoFlashRom::Unprotect(bool global)
{
    if (global) {
        CheckedCommand(FlashRomLayout::WriteEnable);
        CheckedCommand(FlashRomLayout::GlobalUnlock);
    } else {
        CheckedCommand(FlashRomLayout::EnableWriteStatus);
        CheckedWriteTransaction(FlashRomLayout::WriteStatus, 0, 0);
    }
}

void TarvoFlashRom::WaitReady()
{
    for (int i = 0; i < kReadyTries; ++i) {
        if (m_addressControl.Ready.Test())
            return;
        DelayMicroseconds(kReadyDelayUs);
    }
    m_failed = true;
    Log().Log(" FlashRom Ready Failure (>50us)");
}

void TarvoFlashRom::WaitReadValid()
{
    for (int i = 0; i < kReadyTries; ++i) {
        if (m_addressControl.ReadValid.Test())
            return;
        DelayMicroseconds(kReadyDelayUs);
    }
    m_failed = true;
    Log().Log(" FlashRom Read Valid Failure (>50us)");
}

void TarvoFlashRom::WaitNotBusy(bool longWait)
{
    const int sleep = longWait ? kLongBusyMs : kShortBusyMs;
    for (int i = 0; i < kBusyTries; ++i) {
        if (!Enabled() || (ReadStatus() & FlashRomLayout::StatusBusy) == 0)
            return;
        SleepMs(sleep);
    }
    Log().Log(" FlashRom Not Busy Failure  (>" + std::to_string(sleep * kBusyTries) + "ms)");
}

void TarvoFlashRom::Command(std::uint32_t code)
{
    WaitReady();
    m_command.Write(code);
}

std::uint32_t TarvoFlashRom::Transaction(std::uint32_t code, std::uint32_t address)
{
    WaitReady();
    m_addressControl.Address.Write(address);
    m_command.Write(code);
    WaitReadValid();
    return m_data.Read();
}

void TarvoFlashRom::WriteTransaction(std::uint32_t code, std::uint32_t address, std::uint32_t data)
{
    WaitReady();
    m_data.Write(data);
    m_addressControl.Address.Write(address);
    m_command.Write(code);
}

void TarvoFlashRom::CheckedCommand(std::uint32_t code)
{
    if (Enabled())
        Command(code);
}

std::uint32_t TarvoFlashRom::CheckedTransaction(std::uint32_t code, std::uint32_t address)
{
    return Enabled() ? Transaction(code, address) : 0;
}

void TarvoFlashRom::CheckedWriteTransaction(std::uint32_t code, std::uint32_t address,
                                            std::uint32_t data)
{
    if (Enabled())
        WriteTransaction(code, address, data);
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

void TarvoFlashRom::EraseSector(std::int32_t page)
{
    if (!Enabled())
        return;
    Command(FlashRomLayout::WriteEnable);
    (void)Transaction(FlashRomLayout::SectorErase,
                      std::uint32_t(page) * FlashRomLayout::SectorBytes);
    WaitNotBusy(false);
}

void TarvoFlashRom::ChipErase()
{
    if (!Enabled())
        return;
    Command(FlashRomLayout::WriteEnable);
    Command(FlashRomLayout::ChipErase);
    WaitNotBusy(true);
}

void TarvoFlashRom::ProgramByte(std::uint32_t address, std::uint32_t byte)
{
    Command(FlashRomLayout::WriteEnable);
    WriteTransaction(FlashRomLayout::ProgramByte, address, byte);
    WaitNotBusy(false);
}

std::uint32_t TarvoFlashRom::ByteCount(std::uint32_t count)
{
    return count < FlashRomLayout::PageWords ? 4 * count : FlashRomLayout::SectorBytes;
}

void TarvoFlashRom::Read(std::int32_t page, std::uint32_t* words, std::uint32_t count)
{
    if (!Enabled())
        return;
    const std::uint32_t n = ByteCount(count);
    const std::uint32_t base = std::uint32_t(page) * FlashRomLayout::SectorBytes;
    for (std::uint32_t i = 0; 4 * i < n; ++i)
        words[i] = Transaction(FlashRomLayout::ReadWord, base + 4 * i);
}

void TarvoFlashRom::Write(std::int32_t page, const std::uint32_t* words, std::uint32_t count)
{
    if (!Enabled())
        return;
    const std::uint32_t n = ByteCount(count);
    const std::uint32_t base = std::uint32_t(page) * FlashRomLayout::SectorBytes;
    for (std::uint32_t i = 0; 4 * i < n; ++i) {
        const std::uint32_t a = base + 4 * i;
        // Least significant byte first, at the highest address; erased bytes stay as they are.
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t byte = (words[i] >> (8 * k)) & 0xFF;
            if (byte != 0xFF)
                ProgramByte(a + 3 - k, byte);
        }
    }
}

bool TarvoFlashRom::ReadPage(std::int32_t page, std::uint32_t* words, std::uint32_t count)
{
    if (!Enabled())
        return false;
    m_failed = false;
    Read(page, words, count);
    return !m_failed;
}

} // namespace Corvane
