#pragma once

#include "images/flash/FpaChips.h"
#include "images/flash/FpaCpld.h"
#include "images/flash/FpaPersonality.h"
#include "support/StopWatch.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// Time bounds of the CPLD personalities' polls, in seconds, and the settling time before an
// erase is polled, in microseconds.
struct FpaPollLimits
{
    static constexpr double ProgramWordSeconds = 0.5;
    static constexpr double ChunkSeconds = 2.0;
    static constexpr double EraseSeconds = 10.0;
    static constexpr int EraseSettleUs = 5000;
};

// A personality that reaches its flash through a board CPLD. The chip driver is made by
// Identify; the selected image area moves every flash address by its base. A read whose
// handshake ran out fails Identify, Verify and ReadBack: its value is not the flash's.
class CpldFpaPersonality : public IFpaPersonality, protected IFpaChipOwner
{
public:
    std::uint32_t HardwareRevision() override { return m_cpld->Revision(); }
    std::uint32_t HardwareType() override { return m_cpld->Type(); }
    std::uint32_t DeviceId() override { return m_deviceId; }
    std::uint32_t ImageAreaSize() override { return m_imageAreaSize; }
    std::uint32_t SectorSize() override { return m_sectorSize; }
    std::uint32_t FirstImageSector() override { return m_chip ? m_chip->FirstSector() : 0; }
    std::uint32_t ImageSectorCount() override { return m_chip ? m_chip->SectorsPerImage() : 0; }
    std::uint32_t GoldenImageSector() override
    {
        return m_chip ? m_chip->SecondImageFirstSector() : 0;
    }
    std::uint32_t GoldenImageSectorCount() override
    {
        return m_chip ? m_chip->SecondImageSectors() : 0;
    }
    bool IsProtected() override { return m_protected; }
    [[nodiscard]] bool ProgramWord(std::uint32_t address, std::uint32_t value) override;
    std::uint32_t ReadWord(std::uint32_t address) override;
    [[nodiscard]] bool LinkTest() override { return true; }
    bool Reachable() override { return m_cpld->Reachable(); }
    [[nodiscard]] bool Identify() override;
    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    bool SupportsGoldenImage() override { return true; }
    bool StatusFlag() override { return m_cpld->StatusBit(); }
    bool GoldenImageActive() override { return m_cpld->GoldenImage() != 0; }
    void SetGoldenImageActive(bool active) override { m_cpld->SetGoldenImage(active ? 1 : 0); }
    std::uint32_t CpldRevision() override { return m_cpld->Revision(); }
    std::uint32_t CpldType() override { return HardwareType(); }

    // Issues the flash's program command for one word without waiting.
    void WriteProgramCommand(std::uint32_t address, std::uint32_t value);
    std::uint32_t Mode() const { return m_mode; }

protected:
    void PostStatus(const std::string& text) override { IFpaPersonality::PostStatus(text); }
    bool LastReadFailed() override { return !m_cpld->LastReadValid(); }

    CpldFpaPersonality(IFpaCpld* cpld, std::uint32_t sectorSize, std::uint32_t erasedValue);

    virtual std::unique_ptr<IFpaChip> MakeChip() = 0;
    // Flash address of the selected image area's first word.
    std::uint32_t AreaBase();
    IFpaChip* Chip() { return m_chip.get(); }
    IFpaCpld& Cpld() { return *m_cpld; }
    // Reads `address` until it holds `value`, for at most `seconds`; a read without data never
    // matches, and an unreachable CPLD ends the poll at once.
    bool PollFor(std::uint32_t address, std::uint32_t value, double seconds);

    StopWatch m_watch;

private:
    void WriteCycle(std::uint32_t address, std::uint32_t data) override
    {
        m_cpld->Write(address, data);
    }
    std::uint32_t ReadCycle(std::uint32_t address) override
    {
        const std::uint32_t value = m_cpld->Read(address);
        m_cycleFailed = m_cycleFailed || !m_cpld->LastReadValid();
        return value;
    }

    IFpaCpld* m_cpld;
    std::unique_ptr<IFpaChip> m_chip;
    std::uint32_t m_deviceId = 0;
    std::uint32_t m_imageAreaSize = 0;
    std::uint32_t m_sectorSize = 0;
    const std::uint32_t m_erasedValue;
    bool m_protected = false;
    std::uint32_t m_mode = 0;   // programming mode: word by word
    bool m_cycleFailed = false; // a chip driver's read got no data since Identify began
};

// The Tarvo board's flash pair behind its CPLD: 32-bit words, sectors of 0x10000 words, the
// normal image in the lower half of the sectors and the golden image in the upper half.
class ITarvoFpaCpldPersonality : public CpldFpaPersonality
{
public:
    explicit ITarvoFpaCpldPersonality(ITarvoFpaCpld* cpld);

    std::uint32_t DataMask() override { return 0xFFFFFFFF; }
    // Word by word in unlock-bypass mode, which is left also when a word fails. Programming
    // does not erase.
    [[nodiscard]] bool Program(FpgaImage& image) override;
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;

    // The CPLD's own operations.
    bool SupportsCpld() { return true; }
    bool Bit23Clear() { return Cpld().StatusBit(); }
    std::uint8_t CpldMode() { return Cpld().GoldenImage(); }
    void SetCpldMode(std::uint32_t value) { Cpld().SetGoldenImage(value & 0xFF); }
    std::uint32_t CpldField28() { return Cpld().Revision(); }

protected:
    std::unique_ptr<IFpaChip> MakeChip() override;
};

class TarvoFpaCpldPersonality final : public ITarvoFpaCpldPersonality
{
public:
    using ITarvoFpaCpldPersonality::ITarvoFpaCpldPersonality;
};

// One byte-wide flash behind a CPLD, programmed through the write buffer in 256-byte chunks.
class IVpxCopFpaCpldPersonality : public CpldFpaPersonality
{
public:
    static constexpr std::uint32_t kChunkBytes = 256;

    explicit IVpxCopFpaCpldPersonality(IVpxCopFpaCpld* cpld);

    std::uint32_t DataMask() override { return 0xFF; }
    [[nodiscard]] bool Program(FpgaImage& image) override;
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;

protected:
    std::unique_ptr<IFpaChip> MakeChip() override;
};

} // namespace Corvane
