#pragma once

#include "streaming/Datagram.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <string>

namespace Corvane {

// What a flash chip driver uses of its owning personality: bus cycles at flash addresses in
// the bus's word units, its status pin, and the golden-image selection.
class IFpaChipOwner
{
public:
    virtual void WriteCycle(std::uint32_t address, std::uint32_t data) = 0;
    virtual std::uint32_t ReadCycle(std::uint32_t address) = 0;
    virtual void PostStatus(const std::string& text) = 0;
    virtual bool GoldenImageActive() = 0;
    virtual void SetGoldenImageActive(bool active) = 0;

protected:
    ~IFpaChipOwner() = default;
};

// The command set of one family of parallel NOR configuration flash. A driver issues command
// sequences through its owner and never waits for the chip itself: the owner polls.
class IFpaChip
{
public:
    explicit IFpaChip(IFpaChipOwner& owner) : m_owner(owner) {}
    virtual ~IFpaChip() = default;
    IFpaChip(const IFpaChip&) = delete;
    IFpaChip& operator=(const IFpaChip&) = delete;

    // Identifies the chip, posts the findings and sets id, protect bit and bypass flags.
    virtual bool Identify() = 0;
    virtual void EnterQuery() = 0;
    virtual void ExitQuery() = 0;
    virtual std::uint32_t SectorAddress(std::uint32_t sector) const = 0;
    // Between image data and flash data.
    virtual std::uint32_t SwapData(std::uint32_t word) const = 0;
    virtual std::uint32_t FirstSector() const { return 0; }
    virtual std::uint32_t SectorsPerImage() const = 0;
    virtual std::uint32_t SecondImageFirstSector() const
    {
        return FirstSector() + SectorsPerImage();
    }
    virtual std::uint32_t SecondImageSectors() const = 0;
    // Issues the program command of one word.
    virtual void ProgramWord(std::uint32_t address, std::uint32_t value) = 0;
    virtual void EnterUnlockBypass() = 0;
    virtual void ExitUnlockBypass() = 0;
    // Issues the erase command of one sector and posts its base address.
    virtual void EraseSector(std::uint32_t sector) = 0;
    // Writes `count` elements of `image` from `start` at bus address `start` through the write
    // buffer; false when the chip never offered its buffer.
    [[nodiscard]] virtual bool BufferProgram(IDatagram& image, std::uint32_t start,
                                             std::uint32_t count) = 0;

    std::uint32_t DeviceId() const { return m_deviceId; }
    bool ProtectBit() const { return m_protect; }
    bool UnlockBypassActive() const { return m_bypassActive; }
    bool UnlockBypassCapable() const { return m_bypassCapable; }

protected:
    void Write(std::uint32_t address, std::uint32_t data) { m_owner.WriteCycle(address, data); }
    std::uint32_t Read(std::uint32_t address) { return m_owner.ReadCycle(address); }
    void Post(const std::string& text) { m_owner.PostStatus(text); }
    IFpaChipOwner& Owner() { return m_owner; }

    IFpaChipOwner& m_owner;
    std::uint32_t m_deviceId = 0;
    bool m_protect = false;
    bool m_bypassActive = false;
    bool m_bypassCapable = false;
};

using ITarvoFpaChip = IFpaChip;
using IPirnFpaChip = IFpaChip;

// Two 16-bit chips side by side on the board CPLD's 32-bit bus: every command byte goes to both.
// Sectors are 0x10000 words; their count follows the low byte of the device id.
class TypeM26EW_ChipImpl : public IFpaChip
{
public:
    using IFpaChip::IFpaChip;

    bool Identify() override;
    void EnterQuery() override;
    void ExitQuery() override;
    std::uint32_t SectorAddress(std::uint32_t sector) const override;
    std::uint32_t SwapData(std::uint32_t word) const override { return word; }
    std::uint32_t SectorsPerImage() const override { return m_sectors / 2; }
    std::uint32_t SecondImageSectors() const override { return m_sectors / 2; }
    void ProgramWord(std::uint32_t address, std::uint32_t value) override;
    void EnterUnlockBypass() override;
    void ExitUnlockBypass() override;
    void EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool BufferProgram(IDatagram& image, std::uint32_t start,
                                     std::uint32_t count) override;

    std::uint32_t SectorCount() const { return m_sectors; }
    // Both chips back to reading the array, out of unlock bypass and any unfinished command.
    void ResetChips();

private:
    void Command(std::uint32_t address, std::uint32_t code);
    void Unlock();
    void Autoselect();

    std::uint32_t m_sectors = 0;
};

// A chip whose aborted write-to-buffer needs a reset sequence.
class IVpxCopFpaChip : public IFpaChip
{
public:
    using IFpaChip::IFpaChip;
    virtual void ResetCommand() = 0;
};

// One chip in 8-bit mode on a CPLD byte bus; sectors of 0x20000 bytes.
class TypeM29EW_8bit_ChipImpl : public IVpxCopFpaChip
{
public:
    using IVpxCopFpaChip::IVpxCopFpaChip;

    bool Identify() override;
    void EnterQuery() override;
    void ExitQuery() override;
    std::uint32_t SectorAddress(std::uint32_t sector) const override { return sector * 0x20000; }
    std::uint32_t SwapData(std::uint32_t word) const override { return word; }
    std::uint32_t SectorsPerImage() const override { return m_sectors / 2; }
    std::uint32_t SecondImageSectors() const override { return m_sectors / 2; }
    void ProgramWord(std::uint32_t address, std::uint32_t value) override;
    void EnterUnlockBypass() override;
    void ExitUnlockBypass() override;
    void EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool BufferProgram(IDatagram& image, std::uint32_t start,
                                     std::uint32_t count) override;
    void ResetCommand() override;

    std::uint32_t SectorCount() const { return m_sectors; }

private:
    void Unlock();
    void Autoselect();

    std::uint32_t m_sectors = 0;
};

// The 16-bit chips of the serial-port boards with the classic unlock command set.
class CommonNJ_FpaChipImpl : public IFpaChip
{
public:
    using IFpaChip::IFpaChip;

    void ExitQuery() override;
    std::uint32_t SwapData(std::uint32_t word) const override;
    void ProgramWord(std::uint32_t address, std::uint32_t value) override;
    void EnterUnlockBypass() override;
    void ExitUnlockBypass() override;
    void EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool BufferProgram(IDatagram& image, std::uint32_t start,
                                     std::uint32_t count) override;

protected:
    void Unlock();
    void Autoselect();
    // Device id and protect bit through autoselect.
    void ReadIdentity();
    void QueryValue();
};

// 8 small, 254 large and 8 small sectors.
class TypeJ_FpaChipImpl : public CommonNJ_FpaChipImpl
{
public:
    using CommonNJ_FpaChipImpl::CommonNJ_FpaChipImpl;

    bool Identify() override;
    void EnterQuery() override;
    std::uint32_t SectorAddress(std::uint32_t sector) const override;
    std::uint32_t SectorsPerImage() const override { return 135; }
    std::uint32_t SecondImageSectors() const override { return 135; }
};

// 4 small, 126 large and 4 small sectors.
class TypeN_FpaChipImpl : public CommonNJ_FpaChipImpl
{
public:
    using CommonNJ_FpaChipImpl::CommonNJ_FpaChipImpl;

    bool Identify() override;
    void EnterQuery() override;
    std::uint32_t SectorAddress(std::uint32_t sector) const override;
    std::uint32_t SectorsPerImage() const override { return 67; }
    std::uint32_t SecondImageSectors() const override { return 67; }
};

// 127 large and 4 small sectors with per-sector locks and a status-register command set.
class TypeX_FpaChipImpl : public IFpaChip
{
public:
    // Bound of the wait for the write buffer, in seconds.
    static constexpr double kBufferWaitSeconds = 10.0;
    static constexpr int kBufferWordDelayUs = 100;

    using IFpaChip::IFpaChip;

    bool Identify() override;
    void EnterQuery() override;
    void ExitQuery() override;
    std::uint32_t SectorAddress(std::uint32_t sector) const override;
    std::uint32_t SwapData(std::uint32_t word) const override;
    std::uint32_t SectorsPerImage() const override { return 64; }
    std::uint32_t SecondImageSectors() const override { return 67; }
    void ProgramWord(std::uint32_t address, std::uint32_t value) override;
    void EnterUnlockBypass() override {}
    void ExitUnlockBypass() override {}
    void EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool BufferProgram(IDatagram& image, std::uint32_t start,
                                     std::uint32_t count) override;

private:
    void UnlockAllSectors();
    bool UnlockSector(std::uint32_t sector);

    TraceLog m_log{true, 5};
};

} // namespace Corvane
