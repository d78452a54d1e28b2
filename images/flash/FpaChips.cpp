#include "images/flash/FpaChips.h"

#include "images/flash/NorFlashCommands.h"
#include "support/StopWatch.h"
#include "support/StringUtils.h"

namespace Corvane {

namespace {

using Cmd = NorFlashCommands;

std::uint32_t SwapBytes16(std::uint32_t word)
{
    return ((word & 0xFF) << 8) | ((word >> 8) & 0xFF);
}

// Status-register commands of the TypeX chips.
enum TypeXCommand : std::uint32_t {
    XProgram = 0x40,
    XEraseSetup = 0x20,
    XConfirm = 0xD0,
    XReadArray = 0xFF,
    XReadSignature = 0x90,
    XQuery = 0x98,
    XLockSetup = 0x60,
    XSetConfiguration = 0x03,
    XBufferedProgram = 0xE8,
};
constexpr std::uint32_t XConfigurationAddress = 0xBDDF;
constexpr std::uint32_t XBufferReady = 0x80;
constexpr std::uint32_t XLockStatusOffset = 2;

} // namespace

// --- two 16-bit chips on a 32-bit bus ---

void TypeM26EW_ChipImpl::Command(std::uint32_t address, std::uint32_t code)
{
    Write(address, code * Cmd::DualChip);
}

void TypeM26EW_ChipImpl::Unlock()
{
    Command(Cmd::Unlock1Address, Cmd::Unlock1Data);
    Command(Cmd::Unlock2Address, Cmd::Unlock2Data);
}

void TypeM26EW_ChipImpl::Autoselect()
{
    Unlock();
    Command(Cmd::Unlock1Address, Cmd::Autoselect);
}

void TypeM26EW_ChipImpl::ResetChips()
{
    for (const auto& cycle : Cmd::DualChipReset)
        Write(cycle.address, cycle.data);
    m_bypassActive = false;
}

bool TypeM26EW_ChipImpl::Identify()
{
    // The chips may still be in a mode an earlier run left them in (a close in the middle of
    // programming): what they answer below is only meaningful from reading the array.
    ResetChips();
    Post("M26EW Type ROM Detected");
    EnterQuery();
    Post("Prom Query: 0x" + Hex(Read(Cmd::QuerySignatureAddress)) + " = [0x00510051]");
    ExitQuery();

    Autoselect();
    m_deviceId =
        ((Read(Cmd::DeviceIdAddress) & 0xFFFF) << 16) | (Read(Cmd::DeviceId2Address) & 0xFFFF);
    Post("Prom DevId: 0x" + Hex(m_deviceId));
    Command(0, Cmd::ReadArray);
    m_sectors = Cmd::SectorsForIdByte(m_deviceId);

    Autoselect();
    m_protect = (Read(Cmd::ProtectAddress) & 1) != 0;
    Post("Protected Bit: 0x" + Hex(m_protect ? 1 : 0));
    Command(0, Cmd::ReadArray);

    m_bypassCapable = true;
    Post("Unlock Bypass Capable Bit: 0x1");
    m_bypassActive = false;
    return true;
}

void TypeM26EW_ChipImpl::EnterQuery()
{
    Command(Cmd::QueryAddress, Cmd::Query);
}

void TypeM26EW_ChipImpl::ExitQuery()
{
    Command(0, Cmd::ReadArray);
}

std::uint32_t TypeM26EW_ChipImpl::SectorAddress(std::uint32_t sector) const
{
    return (sector % 0x10000) * 0x10000;
}

void TypeM26EW_ChipImpl::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    if (!m_bypassActive)
        Unlock();
    Command(Cmd::Unlock1Address, Cmd::Program);
    Write(address, value);
}

void TypeM26EW_ChipImpl::EnterUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Unlock();
    Command(Cmd::Unlock1Address, Cmd::UnlockBypass);
    m_bypassActive = true;
}

void TypeM26EW_ChipImpl::ExitUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Command(Cmd::Unlock1Address, Cmd::Autoselect);
    Command(Cmd::Unlock2Address, Cmd::UnlockBypassReset);
    m_bypassActive = false;
}

void TypeM26EW_ChipImpl::EraseSector(std::uint32_t sector)
{
    const std::uint32_t base = SectorAddress(sector);
    Unlock();
    Command(Cmd::Unlock1Address, Cmd::EraseSetup);
    Unlock();
    Command(base, Cmd::SectorErase);
    Post("Sector Base Address: 0x" + Hex(base));
}

bool TypeM26EW_ChipImpl::BufferProgram(IDatagram& image, std::uint32_t start, std::uint32_t count)
{
    Unlock();
    Command(start, Cmd::WriteToBuffer);
    Command(start, count - 1);
    for (std::uint32_t i = 0; i < count; ++i)
        Write(start + i, SwapData(image.Short(static_cast<int>(start + i))) * Cmd::DualChip);
    Command(start, Cmd::BufferConfirm);
    return true;
}

// --- one chip on a byte bus ---

namespace {
constexpr std::uint32_t M29Unlock1 = 0xAAA;
constexpr std::uint32_t M29Unlock2 = 0x555;
constexpr std::uint32_t M29QueryAddress = 0xAA;
constexpr std::uint32_t M29QuerySignatureAddress = 0x20;
constexpr std::uint32_t M29DeviceIdAddress = 0x02;
constexpr std::uint32_t M29DeviceId2Address = 0x1C;
constexpr std::uint32_t M29ProtectAddress = 0x04;
} // namespace

void TypeM29EW_8bit_ChipImpl::Unlock()
{
    Write(M29Unlock1, Cmd::Unlock1Data);
    Write(M29Unlock2, Cmd::Unlock2Data);
}

void TypeM29EW_8bit_ChipImpl::Autoselect()
{
    Unlock();
    Write(M29Unlock1, Cmd::Autoselect);
}

bool TypeM29EW_8bit_ChipImpl::Identify()
{
    Post("M29EW (8 bit) Type ROM Detected");
    EnterQuery();
    Post("Prom Query: 0x" + Hex(Read(M29QuerySignatureAddress)) + " = [0x51]");
    ExitQuery();

    Autoselect();
    m_deviceId = ((Read(M29DeviceIdAddress) & 0xFF) << 8) | (Read(M29DeviceId2Address) & 0xFF);
    Post("Prom DevId: 0x" + Hex(m_deviceId));
    Write(0, Cmd::ReadArray);
    m_sectors = Cmd::SectorsForIdByte(m_deviceId);

    Autoselect();
    m_protect = (Read(M29ProtectAddress) & 1) != 0;
    Post("Protected Bit: 0x" + Hex(m_protect ? 1 : 0));
    Write(0, Cmd::ReadArray);

    m_bypassCapable = true;
    Post("Unlock Bypass Capable Bit: 0x1");
    m_bypassActive = false;
    return true;
}

void TypeM29EW_8bit_ChipImpl::EnterQuery()
{
    Write(M29QueryAddress, Cmd::Query);
}

void TypeM29EW_8bit_ChipImpl::ExitQuery()
{
    Write(0, Cmd::ReadArray);
}

void TypeM29EW_8bit_ChipImpl::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    if (!m_bypassActive)
        Unlock();
    Write(M29Unlock1, Cmd::Program);
    Write(address, value);
}

void TypeM29EW_8bit_ChipImpl::EnterUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Unlock();
    Write(M29Unlock1, Cmd::UnlockBypass);
    m_bypassActive = true;
}

void TypeM29EW_8bit_ChipImpl::ExitUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Write(M29Unlock1, Cmd::Autoselect);
    Write(M29Unlock2, Cmd::UnlockBypassReset);
    m_bypassActive = false;
}

void TypeM29EW_8bit_ChipImpl::EraseSector(std::uint32_t sector)
{
    const std::uint32_t base = SectorAddress(sector);
    Unlock();
    Write(M29Unlock1, Cmd::EraseSetup);
    Unlock();
    Write(base, Cmd::SectorErase);
    Post("Sector Base Address: 0x" + Hex(base));
}

bool TypeM29EW_8bit_ChipImpl::BufferProgram(IDatagram& image, std::uint32_t start,
                                            std::uint32_t count)
{
    Unlock();
    Write(start, Cmd::WriteToBuffer);
    Write(start, count - 1);
    for (std::uint32_t i = 0; i < count; ++i)
        Write(start + i, SwapData(image.Byte(static_cast<int>(start + i))));
    Write(start, Cmd::BufferConfirm);
    return true;
}

void TypeM29EW_8bit_ChipImpl::ResetCommand()
{
    Write(M29Unlock1, Cmd::Unlock1Data);
    Write(M29Unlock2, Cmd::Unlock2Data);
    Write(M29Unlock1, Cmd::ReadArray);
}

// --- 16-bit chips of the serial-port boards ---

namespace {
constexpr std::uint32_t NJReadConfiguration = 0xC6;
constexpr std::uint32_t NJBypassCapableAddress = 0x51;
} // namespace

void CommonNJ_FpaChipImpl::Unlock()
{
    Write(Cmd::Unlock1Address, Cmd::Unlock1Data);
    Write(Cmd::Unlock2Address, Cmd::Unlock2Data);
}

void CommonNJ_FpaChipImpl::Autoselect()
{
    Unlock();
    Write(Cmd::Unlock1Address, Cmd::Autoselect);
}

void CommonNJ_FpaChipImpl::QueryValue()
{
    EnterQuery();
    Post("Prom Query: 0x" + Hex(Read(Cmd::QuerySignatureAddress) & 0xFF));
    ExitQuery();
}

void CommonNJ_FpaChipImpl::ReadIdentity()
{
    // The id read leaves autoselect without a reset; the protect read enters it again.
    Autoselect();
    m_deviceId =
        ((Read(Cmd::DeviceIdAddress) & 0xFFFF) << 16) | (Read(Cmd::DeviceId2Address) & 0xFFFF);
    Post("Prom DevId: 0x" + Hex(m_deviceId));
    Autoselect();
    m_protect = (Read(Cmd::ProtectAddress) & 1) != 0;
    Post("Protected Bit: 0x" + Hex(m_protect ? 1 : 0));
}

void CommonNJ_FpaChipImpl::ExitQuery()
{
    Write(0, Cmd::ReadArray);
}

std::uint32_t CommonNJ_FpaChipImpl::SwapData(std::uint32_t word) const
{
    return SwapBytes16(word);
}

void CommonNJ_FpaChipImpl::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    if (!m_bypassActive)
        Unlock();
    Write(Cmd::Unlock1Address, Cmd::Program);
    Write(address, value);
}

void CommonNJ_FpaChipImpl::EnterUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Unlock();
    Write(Cmd::Unlock1Address, Cmd::UnlockBypass);
    m_bypassActive = true;
}

void CommonNJ_FpaChipImpl::ExitUnlockBypass()
{
    if (!m_bypassCapable)
        return;
    Write(Cmd::Unlock1Address, Cmd::Autoselect);
    Write(Cmd::Unlock2Address, Cmd::UnlockBypassReset);
    m_bypassActive = false;
}

void CommonNJ_FpaChipImpl::EraseSector(std::uint32_t sector)
{
    const std::uint32_t base = SectorAddress(sector);
    Unlock();
    Write(Cmd::Unlock1Address, Cmd::EraseSetup);
    Unlock();
    Write(base, Cmd::SectorErase);
    Post("Sector Base Address: 0x" + Hex(base));
}

bool CommonNJ_FpaChipImpl::BufferProgram(IDatagram& image, std::uint32_t start, std::uint32_t count)
{
    Unlock();
    Write(start, Cmd::WriteToBuffer);
    Write(start, count - 1);
    for (std::uint32_t i = 0; i < count; ++i)
        Write(start + i, SwapData(image.Short(static_cast<int>(start + i))));
    Write(start, Cmd::BufferConfirm);
    return true;
}

bool TypeJ_FpaChipImpl::Identify()
{
    Post("J Type ROM Detected");
    QueryValue();
    ReadIdentity();
    m_bypassCapable = true;
    Post("Unlock Bypass Capable Bit: 0x1");
    Write(Cmd::Unlock1Address, Cmd::ReadArray);
    m_bypassActive = false;
    return true;
}

void TypeJ_FpaChipImpl::EnterQuery()
{
    Write(Cmd::QueryAddress, Cmd::Query);
}

std::uint32_t TypeJ_FpaChipImpl::SectorAddress(std::uint32_t sector) const
{
    if (sector < 8)
        return sector * 0x1000;
    if (sector < 262)
        return (sector - 7) * 0x8000;
    return (sector + 1778) * 0x1000;
}

bool TypeN_FpaChipImpl::Identify()
{
    Post("N Type ROM Detected");
    QueryValue();
    Unlock();
    Write(Cmd::Unlock1Address, NJReadConfiguration);
    Post("Prom Config: 0x" + Hex(Read(0)));
    Write(0, Cmd::ReadArray);
    ReadIdentity();
    EnterQuery();
    m_bypassCapable = (Read(NJBypassCapableAddress) & 1) != 0;
    Post("Unlock Bypass Capable Bit: 0x" + Hex(m_bypassCapable ? 1 : 0));
    Write(Cmd::Unlock1Address, Cmd::ReadArray);
    m_bypassActive = false;
    return true;
}

void TypeN_FpaChipImpl::EnterQuery()
{
    Write(Cmd::Unlock1Address, Cmd::Query);
}

std::uint32_t TypeN_FpaChipImpl::SectorAddress(std::uint32_t sector) const
{
    if (sector < 4)
        return sector * 0x4000;
    if (sector < 130)
        return (sector - 3) * 0x10000;
    return (sector + 378) * 0x4000;
}

// --- status-register chips ---

bool TypeX_FpaChipImpl::Identify()
{
    Post("X Type ROM Detected");
    Write(XConfigurationAddress, XLockSetup);
    Write(XConfigurationAddress, XSetConfiguration);
    UnlockAllSectors();

    EnterQuery();
    Post("Prom Query: 0x" + Hex(Read(Cmd::QuerySignatureAddress) & 0xFF));
    m_deviceId = ((Read(0) & 0xFFFF) << 16) | (Read(1) & 0xFFFF);
    Post("Prom DevId: 0x" + Hex(m_deviceId));
    ExitQuery();

    Write(0, XReadSignature);
    Post("Block Protect(0x2): 0x" + Hex(Read(0x2)));
    Post("Cfg Reg(0x5): 0x" + Hex(Read(0x5)));
    Post("Pr0 Lock(0x80): 0x" + Hex(Read(0x80)));
    Write(0, XReadArray);
    return true;
}

void TypeX_FpaChipImpl::UnlockAllSectors()
{
    const bool remembered = Owner().GoldenImageActive();
    Owner().SetGoldenImageActive(false);
    Post("GoldenImageActive=false reads " + std::to_string(Owner().GoldenImageActive() ? 1 : 0));
    bool unlocked = true;
    for (std::uint32_t s = FirstSector(); s < SectorsPerImage() && unlocked; ++s)
        unlocked = UnlockSector(s);
    if (unlocked) {
        Owner().SetGoldenImageActive(true);
        Post("GoldenImageActive=true reads " + std::to_string(Owner().GoldenImageActive() ? 1 : 0));
        const std::uint32_t end = SectorsPerImage() + SecondImageSectors();
        for (std::uint32_t s = SecondImageFirstSector(); s < end && unlocked; ++s)
            unlocked = UnlockSector(s);
    }
    Owner().SetGoldenImageActive(remembered);
}

bool TypeX_FpaChipImpl::UnlockSector(std::uint32_t sector)
{
    const std::uint32_t base = SectorAddress(sector);
    Write(base, XLockSetup);
    Write(base, XConfirm);
    Post("Unlock Sector Base Address: 0x" + Hex(base));
    Write(base, XReadSignature);
    const std::uint32_t status = Read(base + XLockStatusOffset);
    if (status != 0) {
        Post("   Check Readback: 0x" + Hex(status));
        Post("Unable to unlock sector " + std::to_string(sector));
    }
    Write(base, XReadArray);
    return status == 0;
}

void TypeX_FpaChipImpl::EnterQuery()
{
    Write(0, XQuery);
}

void TypeX_FpaChipImpl::ExitQuery()
{
    Write(0, XReadArray);
}

std::uint32_t TypeX_FpaChipImpl::SectorAddress(std::uint32_t sector) const
{
    if (sector < 127)
        return sector * 0x10000;
    return (sector + 381) * 0x4000;
}

std::uint32_t TypeX_FpaChipImpl::SwapData(std::uint32_t word) const
{
    return SwapBytes16(word);
}

void TypeX_FpaChipImpl::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    Write(address, XProgram);
    Write(address, value);
    Write(address, XReadArray);
}

void TypeX_FpaChipImpl::EraseSector(std::uint32_t sector)
{
    const std::uint32_t base = SectorAddress(sector);
    Write(base, XEraseSetup);
    Write(base, XConfirm);
    Post("Sector Base Address: 0x" + Hex(base));
    Write(base, XReadArray);
}

bool TypeX_FpaChipImpl::BufferProgram(IDatagram& image, std::uint32_t start, std::uint32_t count)
{
    StopWatch watch;
    const double deadline = watch.Now() + kBufferWaitSeconds;
    for (;;) {
        Write(start, XBufferedProgram);
        if (Read(start) & XBufferReady)
            break;
        if (watch.Now() > deadline) {
            Write(start, XReadArray);
            const std::string text = "Write buffer not available at address 0x" + Hex(start);
            m_log.Log(text);
            Post(text);
            return false;
        }
    }
    Write(start, count - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        Write(start + i, SwapData(image.Short(static_cast<int>(start + i))));
        watch.Delay(kBufferWordDelayUs);
    }
    Write(start, XConfirm);
    watch.Delay(kBufferWordDelayUs);
    Write(start, XReadArray);
    return true;
}

} // namespace Corvane
