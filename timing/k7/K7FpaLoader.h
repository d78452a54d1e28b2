#pragma once

#include "board/map/SubDevice.h"
#include "images/flash/FpaLoadThread.h"
#include "images/flash/FpaPersonality.h"
#include "timing/k7/K7RomControl.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// The flash engine as an ID-ROM device: Reset resets the flash and unprotects it.
class K7FlashRom final : public ITarvoSubDevice, public K7RomRegisters<K7_RomControl>
{
public:
    K7FlashRom(IRequires_Nothing& owner, int ignored, IAddressingSpace& space,
               const Record& record = Record{})
        : K7RomRegisters<K7_RomControl>(space, record), m_owner(&owner)
    {
        (void)ignored;
    }

    using ITarvoSubDevice::Log;
    void Log(const std::string& text) override { ITarvoSubDevice::Log().Log(text); }

    void Reset() override
    {
        if (!Enabled())
            return;
        SoftwareReset();
        Unprotect();
    }
    void Configure() override {}

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
};

// A configuration flash behind a Kintex-7 flash engine as the flash personality sees it.
// Addresses are byte addresses.
class IK7FpaChip
{
public:
    virtual ~IK7FpaChip() = default;
    virtual bool Identify() = 0;
    virtual void SetPageMode(bool on) = 0;
    virtual void SetPageAddress(std::uint32_t address) = 0;
    virtual void WritePageData(std::uint32_t word) = 0;
    virtual void WaitForPageComplete() = 0;
    virtual void PageProgram() = 0;
    virtual std::uint32_t ReadWord(std::uint32_t address) = 0;
    // Whether the last ReadWord got no data (engine off, address refused, or no answer), or the
    // last program, erase, page or protection change is not known done (its status wait lost a
    // read or ran out).
    virtual bool LastReadFailed() = 0;
    virtual void ProgramWord(std::uint32_t address, std::uint32_t word) = 0;
    virtual void Protect() = 0;
    // (status AND mask) - 0x80: 0 when the flash is now unprotected.
    virtual std::uint32_t Unprotect() = 0;
    virtual std::uint32_t SectorSize(std::uint32_t sector = 0) = 0;
    virtual std::uint32_t ImageAreaSize() = 0;
    virtual std::uint32_t SectorsPerImage() = 0;
    virtual std::uint32_t SecondImageSectors() = 0;
    virtual std::uint32_t FirstSector() = 0;
    virtual std::uint32_t SecondImageFirstSector() = 0;
    virtual std::uint32_t SwapData(std::uint32_t word) = 0;
    virtual void EraseSector(std::uint32_t sector) = 0;
    virtual std::uint32_t SectorAddress(std::uint32_t sector) = 0;

    virtual std::uint32_t DeviceId() const = 0;
    virtual bool Protected() const = 0;
};

// What a chip adapter needs of the sub-device that owns the engine.
class IK7FpaChipOwner
{
public:
    virtual ~IK7FpaChipOwner() = default;
    virtual K7_RomControl& Engine() = 0;
    virtual bool ChipEnabled() = 0;
};

// A chip of `sectors` 64 KiB sectors, split into two image areas of half each.
class K7FpaChipBase : public IK7FpaChip
{
public:
    K7FpaChipBase(IK7FpaChipOwner& owner, std::uint32_t sectors)
        : m_owner(&owner), m_sectors(sectors)
    {
    }

    bool Identify() override;
    void SetPageMode(bool on) override { Engine().SetPageMode(on); }
    void SetPageAddress(std::uint32_t address) override { Engine().SetPageAddress(address); }
    void WritePageData(std::uint32_t word) override { Engine().WritePageData(word); }
    void WaitForPageComplete() override;
    void PageProgram() override { Engine().PageProgram(); }
    std::uint32_t ReadWord(std::uint32_t address) override;
    bool LastReadFailed() override { return m_readFailed; }
    void ProgramWord(std::uint32_t address, std::uint32_t word) override;
    void Protect() override;
    std::uint32_t Unprotect() override;
    std::uint32_t SectorSize(std::uint32_t = 0) override { return K7RomLayout::SectorBytes; }
    std::uint32_t ImageAreaSize() override { return SectorSize() * SectorsPerImage(); }
    std::uint32_t SectorsPerImage() override { return m_sectors / 2; }
    std::uint32_t SecondImageSectors() override { return m_sectors / 2; }
    std::uint32_t FirstSector() override { return 0; }
    std::uint32_t SecondImageFirstSector() override { return FirstSector() + SectorsPerImage(); }
    std::uint32_t SwapData(std::uint32_t word) override;
    void EraseSector(std::uint32_t sector) override;
    std::uint32_t SectorAddress(std::uint32_t sector) override { return sector * SectorSize(); }

    std::uint32_t DeviceId() const override { return m_deviceId; }
    std::uint32_t SecondId() const { return m_secondId; }
    std::uint32_t Sectors() const { return m_sectors; }
    bool Protected() const override { return m_protected; }

private:
    K7_RomControl& Engine() { return m_owner->Engine(); }

    IK7FpaChipOwner* m_owner;
    std::uint32_t m_sectors;
    std::uint32_t m_deviceId = 0;
    std::uint32_t m_secondId = 0;
    bool m_protected = false;
    bool m_readFailed = false;
};

// The flash as a generic PROM: the engine operations under their own names.
class IVpxProm
{
public:
    virtual ~IVpxProm() = default;
    virtual void EraseSector(std::uint32_t sector) = 0;
    virtual std::uint32_t ReadWord(std::uint32_t address) = 0;
    virtual void ProgramWord(std::uint32_t address, std::uint32_t word) = 0;
    virtual std::uint32_t ReadStatus() = 0;
    virtual std::uint32_t ReadDeviceId() = 0;
    virtual void IssueCommand(std::uint32_t command, std::uint32_t address, std::uint32_t data) = 0;
    virtual std::uint32_t ReadCommand(std::uint32_t command, std::uint32_t address) = 0;
    virtual void SendCommand(std::uint32_t command) = 0;
};

class K7LocalProm final : public IVpxProm
{
public:
    explicit K7LocalProm(K7_RomControl& engine) : m_engine(&engine) {}
    void EraseSector(std::uint32_t sector) override { m_engine->EraseSector(sector); }
    std::uint32_t ReadWord(std::uint32_t address) override { return m_engine->ReadWord(address); }
    void ProgramWord(std::uint32_t address, std::uint32_t word) override
    {
        m_engine->ProgramWord(address, word);
    }
    std::uint32_t ReadStatus() override { return m_engine->ReadStatus(); }
    std::uint32_t ReadDeviceId() override { return m_engine->ReadDeviceId(); }
    void IssueCommand(std::uint32_t command, std::uint32_t address, std::uint32_t data) override
    {
        m_engine->IssueCommand(command, address, data);
    }
    std::uint32_t ReadCommand(std::uint32_t command, std::uint32_t address) override
    {
        return m_engine->ReadCommand(command, address);
    }
    void SendCommand(std::uint32_t command) override { m_engine->SendCommand(command); }

private:
    K7_RomControl* m_engine;
};

// The configuration flash behind a Kintex-7 flash engine. Image word i lies at byte 4i of the
// first area, each word bit-reversed; pages of 64 words go through the engine's page buffer. An
// image larger than the area, or a sector the engine cannot address, is refused. A read the
// engine did not answer never counts as the flash's word: it fails a verify, a read back, a
// word's program check and an erase poll.
class K7FpaPersonality final : public IFpaPersonality
{
public:
    explicit K7FpaPersonality(IK7FpaChip& chip) : m_chip(&chip) {}

    std::uint32_t HardwareRevision() override { return 0; }
    std::uint32_t HardwareType() override { return 0; }
    std::uint32_t DeviceId() override { return m_chip->DeviceId(); }
    std::uint32_t ImageAreaSize() override { return m_chip->ImageAreaSize(); }
    std::uint32_t SectorSize() override { return m_chip->SectorSize(); }
    std::uint32_t FirstImageSector() override { return m_chip->FirstSector(); }
    std::uint32_t ImageSectorCount() override { return m_chip->SectorsPerImage(); }
    std::uint32_t GoldenImageSector() override { return m_chip->SecondImageFirstSector(); }
    std::uint32_t GoldenImageSectorCount() override { return m_chip->SecondImageSectors(); }
    std::uint32_t DataMask() override { return 0xFFFFFFFF; }
    bool IsProtected() override { return m_chip->Protected(); }
    [[nodiscard]] bool ProgramWord(std::uint32_t address, std::uint32_t value) override;
    std::uint32_t ReadWord(std::uint32_t address) override { return m_chip->ReadWord(address); }
    [[nodiscard]] bool LinkTest() override { return true; }
    [[nodiscard]] bool Identify() override { return m_chip->Identify(); }
    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool Program(FpgaImage& image) override;
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;
    bool SupportsGoldenImage() override { return false; }
    bool StatusFlag() override { return false; }
    bool GoldenImageActive() override { return false; }
    void SetGoldenImageActive(bool) override {}
    std::uint32_t CpldRevision() override { return 0; }
    std::uint32_t CpldType() override { return 0; }

    static constexpr std::uint32_t PageWords = K7RomLayout::PageBytes / 4;
    static constexpr double EraseSeconds = 10.0;
    static constexpr int EraseSettleUs = 5000;

protected:
    bool LastReadFailed() override { return m_chip->LastReadFailed(); }

private:
    bool Unprotected(const std::string& refusal);
    bool FitsArea(const FpgaImage& image);

    IK7FpaChip* m_chip;
};

// A sub-device owning a flash engine, its chip adapter and the loader thread over them. The
// thread idles until a caller raises a command; Reset makes its next command identify again.
template <class EngineT>
class K7FpaLoaderBase : public ITarvoSubDevice,
                        public K7RomRegisters<EngineT>,
                        private IK7FpaChipOwner
{
public:
    using Record = typename K7RomRegisters<EngineT>::Record;

    K7FpaLoaderBase(IAddressingSpace& space, const Record& record, std::uint32_t sectors)
        : K7RomRegisters<EngineT>(space, record), m_chip(*this, sectors), m_prom(*this),
          m_thread(std::make_unique<FpaLoadThread>(new K7FpaPersonality(m_chip)))
    {
    }
    ~K7FpaLoaderBase() override { m_thread.reset(); }

    using ITarvoSubDevice::Log;
    void Log(const std::string& text) override { ITarvoSubDevice::Log().Log(text); }

    void Reset() override
    {
        if (Enabled())
            m_thread->ResetInitialized();
    }
    void Configure() override {}

    K7FpaChipBase& Chip() { return m_chip; }
    IVpxProm& LocalProm() { return m_prom; }
    FpaLoadThread& LoadThread() { return *m_thread; }

private:
    K7_RomControl& Engine() override { return *this; }
    bool ChipEnabled() override { return Enabled(); }

    K7FpaChipBase m_chip;
    K7LocalProm m_prom;
    std::unique_ptr<FpaLoadThread> m_thread;
};

// The SPI flash loader: 128 sectors with the system chip, else 512 (whose second area lies
// beyond the engine's 24-bit address field).
class K7FpaLoader final : public K7FpaLoaderBase<K7_RomControl>
{
public:
    static constexpr std::uint32_t SystemChipSectors = 128;
    static constexpr std::uint32_t ChipSectors = 512;

    K7FpaLoader(IRequires_Nothing& owner, bool systemChip, IAddressingSpace& space,
                const Record& record = Record{})
        : K7FpaLoaderBase(space, record, systemChip ? SystemChipSectors : ChipSectors),
          m_owner(&owner)
    {
    }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
};

// The quad-SPI flash loader: a 128-sector chip.
class QSpiFpaLoader final : public K7FpaLoaderBase<QSpi_RomControl>
{
public:
    static constexpr std::uint32_t ChipSectors = 128;

    QSpiFpaLoader(IRequires_Nothing& owner, IAddressingSpace& space,
                  const Record& record = Record{})
        : K7FpaLoaderBase(space, record, ChipSectors), m_owner(&owner)
    {
    }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
};

} // namespace Corvane
