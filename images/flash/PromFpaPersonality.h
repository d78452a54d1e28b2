/*
 * Drives a board's configuration flash through a few port pins, turning word reads and writes into
 * shifted bits and mode strobes. One small base passes on the port's revision and type, a second
 * holds the bus protocol with its port state and default geometry, and two final classes add
 * identification, erasing, programming and verification for their own flash. The standard class
 * answers from its own fields, while the Pirn class asks a chip driver for the geometry and lends
 * that driver its bus cycles through a privately inherited owner interface. All layers work on the
 * same port pointer, which none of them owns, so the port must outlive them.
 */
#pragma once

#include "images/flash/FpaChips.h"
#include "images/flash/FpaPersonality.h"
#include "support/StopWatch.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// The pins of a bit-serial configuration-PROM port, supplied by the board.
class IFpaPromPort
{
public:
    virtual ~IFpaPromPort() = default;
    // The data-out line, 0 or 1.
    virtual int ReadDataBit() = 0;
    virtual void SetDataBit(int bit) = 0;
    virtual void SetClock(int level) = 0;
    // Takes a plain int; the FpaPortMode codes are unscoped and convert to it without a cast.
    virtual void SetMode(int mode) = 0;
    virtual std::uint32_t Revision() = 0;
    virtual std::uint32_t Type() = 0;
};

// Mode codes of the port.
enum FpaPortMode : int {
    PortShiftAddress = 0,
    PortShiftData = 1,
    PortReadStrobe = 2,
    PortWriteStrobe = 3,
    PortLoopBack = 4,
    PortNextAddress = 5,
    PortReadStatus = 6,
    PortToggleGolden = 7,
};

// Asks the port anew on every revision or type query instead of caching the answer. The pointer is
// used without a null check, so a port is required.
class IFpaLoadBasePersonality : public IFpaPersonality
{
public:
    explicit IFpaLoadBasePersonality(IFpaPromPort* port) : m_port(port) {}
    std::uint32_t HardwareRevision() override { return m_port->Revision(); }
    std::uint32_t HardwareType() override { return m_port->Type(); }

protected:
    IFpaPromPort* m_port;
};

// The port protocol: an address or a data word is shifted in most significant bit first with
// a clock pulse per bit, a strobe mode reads or writes the addressed word, and the next address
// costs a single increment pulse.
class FpaPersonalityBase : public IFpaLoadBasePersonality
{
public:
    // Negative and held in 64 bits, so it differs from every 32-bit flash address, 0xFFFFFFFF
    // included.
    static constexpr std::int64_t kInvalidAddress = -1;

    FpaPersonalityBase(IFpaPromPort* port, int dataWidth);

    std::uint32_t ImageAreaSize() override { return m_imageAreaSize; }
    std::uint32_t SectorSize() override { return m_sectorSize; }
    // A width of 8 gives 0xFF and 16 gives 0xFFFF. The width must stay below 32, because shifting
    // a 32-bit value by 32 is undefined.
    std::uint32_t DataMask() override { return (1u << m_dataWidth) - 1; }
    bool IsProtected() override { return m_protect; }
    [[nodiscard]] bool ProgramWord(std::uint32_t address, std::uint32_t value) override;
    // ReadCycle is not virtual in this class, so this runs the shift protocol directly even when a
    // derived class declares a ReadCycle of its own.
    std::uint32_t ReadWord(std::uint32_t address) override { return ReadCycle(address); }
    [[nodiscard]] bool LinkTest() override;

    // Returns nothing, so a caller cannot learn from this call whether the flash took the word.
    virtual void WriteProgramCommand(std::uint32_t address, std::uint32_t value) = 0;

    void SendAddress(std::uint32_t address);
    void SendData(std::uint32_t word);
    std::uint32_t ReadData();
    std::uint32_t ReadCycle(std::uint32_t address);
    void WriteCycle(std::uint32_t address, std::uint32_t word);

protected:
    void ClockPulse();
    void SetPortMode(int mode);
    bool PollFor(std::uint32_t address, std::uint32_t value, double seconds);
    bool PollBit7(std::uint32_t address, double seconds);

    std::uint32_t m_sectorSize = 0x10000;
    std::uint32_t m_deviceCode = 0;
    // Starts out unknown. At the default width of 19, shifting in a full address costs 19 clock
    // pulses, against one for stepping to the next address.
    std::int64_t m_currentAddress = kInvalidAddress;
    std::uint32_t m_lastData = 0;
    int m_clock = 0;
    int m_mode = 0;
    int m_dataBit = 0;
    std::uint32_t m_loopPattern = 0;
    int m_addressWidth = 19;
    bool m_protect = false;
    // Stays 0 until set, so an area size of 0 means that no geometry has been established.
    std::uint32_t m_imageAreaSize = 0;
    int m_dataWidth;
    StopWatch m_watch;
};

// Byte-wide flash with the classic command set, identified by its device code.
class StandardFpaPersonality final : public FpaPersonalityBase
{
public:
    explicit StandardFpaPersonality(IFpaPromPort* port, int dataWidth = 8);

    std::uint32_t DeviceId() override { return m_deviceCode; }
    std::uint32_t FirstImageSector() override { return 0; }
    std::uint32_t ImageSectorCount() override { return m_sectors; }
    std::uint32_t GoldenImageSector() override { return m_sectors; }
    std::uint32_t GoldenImageSectorCount() override { return m_sectors; }
    [[nodiscard]] bool Identify() override;
    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool Program(FpgaImage& image) override;
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;
    bool SupportsGoldenImage() override { return false; }
    bool StatusFlag() override { return false; }
    bool GoldenImageActive() override { return false; }
    // Ignores the request: after passing true, GoldenImageActive still answers false. Callers
    // should ask SupportsGoldenImage first.
    void SetGoldenImageActive(bool) override {}
    std::uint32_t CpldRevision() override { return 0; }
    std::uint32_t CpldType() override { return 0; }
    void WriteProgramCommand(std::uint32_t address, std::uint32_t value) override;

    int AddressWidth() const { return m_addressWidth; }

private:
    void Unlock();

    // Eight sectors of the default 0x10000 make 0x80000 addresses, which is exactly what 19
    // address bits reach (2^19). Changing one of the three defaults calls for checking the others.
    std::uint32_t m_sectors = 8;
};

// The Pirn boards: a 16-bit flash driven by a chip driver chosen by the CPLD type, a CPLD
// status word and a golden-image switch. The board maps the selected area from address 0.
class PirnFpaPersonality final : public FpaPersonalityBase, private IFpaChipOwner
{
public:
    enum ChipKind : int { KindN = 0, KindJ = 1, KindX = 2 };
    static constexpr std::uint32_t kChunkElements = 32;

    explicit PirnFpaPersonality(IFpaPromPort* port, int dataWidth = 16);

    // This and the four geometry getters below answer 0 while there is no chip driver, so a sector
    // count of 0 means an unknown chip and not an empty image.
    std::uint32_t DeviceId() override { return m_chip ? m_chip->DeviceId() : 0; }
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
    [[nodiscard]] bool Identify() override;
    [[nodiscard]] bool EraseSector(std::uint32_t sector) override;
    [[nodiscard]] bool Program(FpgaImage& image) override;
    [[nodiscard]] bool Verify(FpgaImage& image) override;
    [[nodiscard]] bool ReadBack(FpgaImage& image) override;
    bool SupportsGoldenImage() override { return true; }
    bool StatusFlag() override { return m_statusFlag; }
    bool GoldenImageActive() override { return m_goldenActive; }
    void SetGoldenImageActive(bool active) override;
    std::uint32_t CpldRevision() override { return m_cpldRevision; }
    std::uint32_t CpldType() override { return m_cpldType; }
    void WriteProgramCommand(std::uint32_t address, std::uint32_t value) override;

    ChipKind Kind() const { return m_kind; }
    // Ownership stays with this object. The pointer may be null, and it dangles once the driver is
    // replaced or this object is destroyed.
    IFpaChip* Chip() { return m_chip.get(); }

private:
    void ReadStatusWord();
    bool ProgramWords(FpgaImage& image);
    bool ProgramChunks(FpgaImage& image);

    // Chip driver bus.
    void WriteCycle(std::uint32_t address, std::uint32_t data) override
    {
        // The class qualifier is essential here and in the two forwards below: an unqualified name
        // would find this override again and recurse without end.
        FpaPersonalityBase::WriteCycle(address, data);
    }
    std::uint32_t ReadCycle(std::uint32_t address) override
    {
        return FpaPersonalityBase::ReadCycle(address);
    }
    void PostStatus(const std::string& text) override { IFpaPersonality::PostStatus(text); }

    bool m_goldenActive = false;
    bool m_statusFlag = false;
    std::uint32_t m_cpldRevision = 0;
    std::uint32_t m_cpldType = 0;
    std::unique_ptr<IFpaChip> m_chip;
    ChipKind m_kind = KindN;
};

} // namespace Corvane
