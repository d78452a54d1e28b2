#pragma once

#include "images/flash/FpaPersonality.h"
#include "support/Bits.h"
#include "support/StopWatch.h"

#include <cstdint>

namespace Corvane {

// A flash chip behind a logic-side engine that programs whole pages. Addresses are bytes.
class IPagedFpaChip
{
public:
    virtual ~IPagedFpaChip() = default;

    virtual bool Identify() = 0;
    virtual void SetPageMode(bool on) = 0;
    virtual void SetPageAddress(std::uint32_t byteAddress) = 0;
    virtual void WritePageData(std::uint32_t word) = 0;
    virtual void WaitForPageComplete() = 0;
    virtual void PageProgram() = 0;
    virtual std::uint32_t ReadWord(std::uint32_t byteAddress) = 0;
    // Whether the last ReadWord got no data; an engine that cannot tell answers false.
    virtual bool LastReadFailed() { return false; }
    virtual void ProgramWord(std::uint32_t byteAddress, std::uint32_t word) = 0;
    virtual void Protect() = 0;
    virtual void Unprotect() = 0;
    virtual std::uint32_t SectorSize() = 0;
    virtual std::uint32_t ImageAreaSize() = 0;
    virtual std::uint32_t SectorsPerImage() = 0;
    virtual std::uint32_t SecondImageSectors() = 0;
    virtual std::uint32_t FirstSector() = 0;
    virtual std::uint32_t SecondImageFirstSector() = 0;
    virtual std::uint32_t SwapData(std::uint32_t word) { return BitReverse32(word); }
    virtual void EraseSector(std::uint32_t sector) = 0;
    virtual std::uint32_t SectorAddress(std::uint32_t sector) { return sector * SectorSize(); }

    virtual std::uint32_t DeviceId() const = 0;
    // 0 after Identify.
    virtual std::uint32_t SecondIdWord() const = 0;
    virtual bool Protected() const = 0;
};

class IK7FpaChip : public IPagedFpaChip
{
};

class IDovuFpaChip : public IPagedFpaChip
{
};

// A flash chip behind a logic-side engine that writes single words. Addresses are bytes.
class IVpxFpaChip
{
public:
    virtual ~IVpxFpaChip() = default;

    virtual bool Identify() = 0;
    virtual std::uint32_t ReadWord(std::uint32_t byteAddress) = 0;
    // Whether the last ReadWord got no data; an engine that cannot tell answers false.
    virtual bool LastReadFailed() { return false; }
    virtual void WriteWord(std::uint32_t byteAddress, std::uint32_t word) = 0;
    virtual std::uint32_t SectorSize() = 0;
    virtual std::uint32_t ImageAreaSize() { return SectorSize() * SectorsPerImage(); }
    virtual std::uint32_t SectorsPerImage() = 0;
    virtual std::uint32_t SecondImageSectors() = 0;
    virtual std::uint32_t FirstSector() = 0;
    virtual std::uint32_t SecondImageFirstSector() = 0;
    virtual std::uint32_t SwapData(std::uint32_t word) { return BitReverse32(word); }
    virtual void EraseSector(std::uint32_t sector) = 0;
    virtual std::uint32_t SectorAddress(std::uint32_t sector) { return sector * SectorSize(); }

    virtual std::uint32_t DeviceId() const = 0;
    virtual std::uint32_t SecondIdWord() const = 0;
};

// Shared by the chip-adapter personalities: one image area, no golden image, no CPLD. The chip
// adapter belongs to the loader sub-device. A read the chip reports as failed fails a verify,
// a read back, an erase poll and a word's program check.
template <class Chip> class AdapterFpaPersonality : public IFpaPersonality
{
public:
    explicit AdapterFpaPersonality(Chip* chip) : m_chip(chip) {}

    std::uint32_t HardwareRevision() override { return 0; }
    std::uint32_t HardwareType() override { return m_chip->DeviceId(); }
    std::uint32_t DeviceId() override { return m_chip->DeviceId(); }
    std::uint32_t ImageAreaSize() override { return m_chip->ImageAreaSize(); }
    std::uint32_t SectorSize() override { return m_chip->SectorSize(); }
    std::uint32_t FirstImageSector() override { return m_chip->FirstSector(); }
    std::uint32_t ImageSectorCount() override { return m_chip->SectorsPerImage(); }
    std::uint32_t GoldenImageSector() override { return m_chip->SecondImageFirstSector(); }
    std::uint32_t GoldenImageSectorCount() override { return m_chip->SecondImageSectors(); }
    std::uint32_t DataMask() override { return 0xFFFFFFFF; }
    bool IsProtected() override { return m_chip->SecondIdWord() != 0; }
    [[nodiscard]] bool ProgramWord(std::uint32_t, std::uint32_t) override { return true; }
    std::uint32_t ReadWord(std::uint32_t) override { return 0; }
    [[nodiscard]] bool LinkTest() override { return true; }
    [[nodiscard]] bool Identify() override { return m_chip->Identify(); }
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;
    bool SupportsGoldenImage() override { return false; }
    bool StatusFlag() override { return false; }
    bool GoldenImageActive() override { return false; }
    void SetGoldenImageActive(bool) override {}
    std::uint32_t CpldRevision() override { return DeviceId(); }
    std::uint32_t CpldType() override { return 0; }

protected:
    bool LastReadFailed() override { return m_chip->LastReadFailed(); }
    // Polls the sector's first word for the erased value after the settling time.
    bool WaitErased(std::uint32_t sector);

    Chip* m_chip;
    StopWatch m_watch;
};

// The paged engines of the Kintex-7 boards: erase and program lift the chip's write
// protection for their work and set it again.
class PagedFpaPersonality : public AdapterFpaPersonality<IPagedFpaChip>
{
public:
    static constexpr std::uint32_t kPageWords = 64;

    using AdapterFpaPersonality::AdapterFpaPersonality;

    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool Program(FpgaImage& image) override;
};

class K7FpaPersonality final : public PagedFpaPersonality
{
public:
    explicit K7FpaPersonality(IK7FpaChip* chip) : PagedFpaPersonality(chip) {}
};

class DovuFpaPersonality final : public PagedFpaPersonality
{
public:
    explicit DovuFpaPersonality(IDovuFpaChip* chip) : PagedFpaPersonality(chip) {}
};

// Word-writing engines: every word is read back after it is written.
class VpxFpaPersonality final : public AdapterFpaPersonality<IVpxFpaChip>
{
public:
    using AdapterFpaPersonality::AdapterFpaPersonality;

    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool Program(FpgaImage& image) override;
};

extern template class AdapterFpaPersonality<IPagedFpaChip>;
extern template class AdapterFpaPersonality<IVpxFpaChip>;

} // namespace Corvane
