/*
 * Drives configuration flash over a clocked serial port. The base class shifts addresses and data
 * bit by bit and builds read cycles, write cycles and polling from that. The standard variant
 * sends byte-wide unlock and command cycles itself; the other reads a status word, picks a chip
 * object by it and leaves the command sequences to that object. Identify has to run first, since
 * it sets the geometry and creates the chip object. m_currentAddress mirrors the address held by
 * the port, which saves clocks on repeated or consecutive accesses.
 */
#include "images/flash/PromFpaPersonality.h"

#include "images/flash/CpldFpaPersonality.h"
#include "support/StringUtils.h"

#include <algorithm>

namespace Corvane {

namespace {

// Classic byte-wide command cycles.
constexpr std::uint32_t StdUnlock1Address = 0x5555;
constexpr std::uint32_t StdUnlock2Address = 0x2AAA;
constexpr std::uint32_t StdUnlock1Data = 0xAA;
constexpr std::uint32_t StdUnlock2Data = 0x55;
constexpr std::uint32_t StdAutoselect = 0x90;
constexpr std::uint32_t StdReadArray = 0xF0;
constexpr std::uint32_t StdProgram = 0xA0;
constexpr std::uint32_t StdEraseSetup = 0x80;
constexpr std::uint32_t StdSectorErase = 0x30;
constexpr std::uint32_t StdDeviceCodeAddress = 1;
constexpr std::uint32_t StdProtectAddress = 2;
// Erased flash reads as ones, and this bit reads 0 while an erase is under way, so seeing it set
// marks the end.
constexpr std::uint32_t ErasedBit = 0x80;

constexpr int kFirstProbeWidth = 19;
constexpr int kLastProbeWidth = 23;

struct StandardGeometry
{
    std::uint32_t code;
    std::uint32_t sectorSize;
    std::uint32_t sectors;
    int addressWidth;
    std::uint32_t imageAreaSize;
};

constexpr StandardGeometry kGeometries[] = {
    {0x20, 0x4000, 8, 19, 0x80000},
    {0x38, 0x10000, 16, 20, 0x100000},
    {0xA3, 0x10000, 64, 22, 0x400000},
    {0xC7, 0x10000, 35, 21, 0x200000},
};
constexpr StandardGeometry kDefaultGeometry = {0, 0x10000, 8, 19, 0x80000};

// Pirn status word.
constexpr std::uint32_t StatusGolden = 1u << 0;
constexpr std::uint32_t StatusFlagBit = 1u << 1;
constexpr int StatusRevisionShift = 4;
constexpr std::uint32_t StatusRevisionMask = 0xF;
constexpr int StatusTypeShift = 8;
constexpr std::uint32_t StatusTypeMask = 0x7F;
constexpr std::uint32_t TypeXCpld = 15;
constexpr std::uint32_t TypeJCpld = 127;
constexpr int kPirnAddressWidth = 22;
constexpr std::uint32_t kPirnImageArea = 0x400000;
constexpr std::uint32_t kPirnSectorSize = 0x10000;

} // namespace

FpaPersonalityBase::FpaPersonalityBase(IFpaPromPort* port, int dataWidth)
    : IFpaLoadBasePersonality(port), m_dataWidth(dataWidth)
{
}

void FpaPersonalityBase::ClockPulse()
{
    m_port->SetClock(1);
    m_port->SetClock(0);
    m_clock = 0;
}

void FpaPersonalityBase::SetPortMode(int mode)
{
    m_mode = mode;
    m_port->SetMode(mode);
}

// Sends nothing for the address already set, one pulse for the next one, and otherwise every
// address bit, highest first. Going from 0x100 to 0x101 takes one pulse, to 0x102 a full shift.
// The test against kInvalidAddress forces the full shift while the port's address is unknown.
void FpaPersonalityBase::SendAddress(std::uint32_t address)
{
    if (m_currentAddress == address)
        return;
    if (m_currentAddress != kInvalidAddress && address == m_currentAddress + 1) {
        SetPortMode(PortNextAddress);
        ClockPulse();
        m_currentAddress = address;
        return;
    }
    m_currentAddress = address;
    SetPortMode(PortShiftAddress);
    for (int bit = m_addressWidth - 1; bit >= 0; --bit) {
        m_dataBit = static_cast<int>((address >> bit) & 1);
        m_port->SetDataBit(m_dataBit);
        ClockPulse();
    }
}

// Shifts the low m_dataWidth bits, highest first: at width 8, 0xA0 goes out as 1, 0, 1 and five
// zeros. The flash is not written until WriteCycle strobes.
void FpaPersonalityBase::SendData(std::uint32_t word)
{
    m_lastData = word;
    SetPortMode(PortShiftData);
    for (int bit = m_dataWidth - 1; bit >= 0; --bit) {
        m_dataBit = static_cast<int>((word >> bit) & 1);
        m_port->SetDataBit(m_dataBit);
        ClockPulse();
    }
}

std::uint32_t FpaPersonalityBase::ReadData()
{
    // This pulse still runs in the mode the caller set and fetches the word that is then shifted
    // out. Each bit is sampled before its pulse; bits 1, 0, 1 build up as 1, 2, 5.
    ClockPulse();
    SetPortMode(PortShiftData);
    std::uint32_t value = 0;
    for (int i = 0; i < m_dataWidth; ++i) {
        const int bit = m_port->ReadDataBit() & 1;
        ClockPulse();
        value = value * 2 + static_cast<std::uint32_t>(bit);
    }
    m_lastData = value;
    return value;
}

std::uint32_t FpaPersonalityBase::ReadCycle(std::uint32_t address)
{
    SendAddress(address);
    SetPortMode(PortReadStrobe);
    return ReadData();
}

void FpaPersonalityBase::WriteCycle(std::uint32_t address, std::uint32_t word)
{
    SendAddress(address);
    SendData(word);
    SetPortMode(PortWriteStrobe);
    ClockPulse();
}

// Reads at least once, even with no time allowed, since the deadline is tested after a read that
// did not match. The value must fit in m_dataWidth bits or it can never match.
bool FpaPersonalityBase::PollFor(std::uint32_t address, std::uint32_t value, double seconds)
{
    const double deadline = m_watch.Now() + seconds;
    for (;;) {
        if (ReadCycle(address) == value)
            return true;
        if (m_watch.Now() > deadline)
            return false;
    }
}

bool FpaPersonalityBase::PollBit7(std::uint32_t address, double seconds)
{
    const double deadline = m_watch.Now() + seconds;
    for (;;) {
        if (ReadCycle(address) & ErasedBit)
            return true;
        if (m_watch.Now() > deadline)
            return false;
    }
}

bool FpaPersonalityBase::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    WriteProgramCommand(address, value);
    if (PollFor(address, value, FpaPollLimits::ProgramWordSeconds))
        return true;
    // The text reads the flash once more, so it may show a newer value than the last poll saw.
    PostStatus("Prom wrote 0x" + Hex(ReadCycle(address)) + " instead of 0x" + Hex(value) +
               " at address 0x" + Hex(address));
    return false;
}

bool FpaPersonalityBase::LinkTest()
{
    // The time supplies a changing byte: 0.5 s gives 0x80.
    std::uint32_t pattern = static_cast<std::uint32_t>(m_watch.Now() * 256.0) & 0xFF;
    m_loopPattern = pattern;
    SendData(pattern);
    SetPortMode(PortLoopBack);
    for (int i = 0; i < 8; ++i)
        ClockPulse();
    std::uint32_t received = 0;
    for (int i = 0; i < 8; ++i) {
        received = received * 2 + static_cast<std::uint32_t>(m_port->ReadDataBit() & 1);
        ClockPulse();
        // Advances the expected byte: bit 7 xor bit 1 enters at the bottom, so 0x81 becomes 0x03.
        // The eight bits received must equal the byte after eight such steps.
        pattern = (((pattern >> 7) ^ (pattern >> 1)) & 1) | ((pattern * 2) & 0xFF);
    }
    return received == pattern;
}

// --- Standard ---

StandardFpaPersonality::StandardFpaPersonality(IFpaPromPort* port, int dataWidth)
    : FpaPersonalityBase(port, dataWidth)
{
    m_imageAreaSize = kDefaultGeometry.imageAreaSize;
}

void StandardFpaPersonality::Unlock()
{
    WriteCycle(StdUnlock1Address, StdUnlock1Data);
    WriteCycle(StdUnlock2Address, StdUnlock2Data);
}

bool StandardFpaPersonality::Identify()
{
    for (int width = kFirstProbeWidth; width <= kLastProbeWidth; ++width) {
        // The port's address was shifted in with another width, so it is forgotten and sent in
        // full.
        m_currentAddress = kInvalidAddress;
        m_addressWidth = width;
        Unlock();
        WriteCycle(StdUnlock1Address, StdAutoselect);
        m_deviceCode = ReadCycle(StdDeviceCodeAddress);
        // A data line stuck low or high gives 0 or 0xFF, so these count as no answer and the next
        // width is tried.
        if (m_deviceCode != 0 && m_deviceCode != 0xFF)
            break;
    }
    // Must be read before the read-array command below, while the chip still answers with id data.
    m_protect = (ReadCycle(StdProtectAddress) & 1) != 0;
    Unlock();
    WriteCycle(StdUnlock1Address, StdReadArray);

    // The default stays when no width answered or the code is not in the table; the result is true
    // even then.
    StandardGeometry geometry = kDefaultGeometry;
    for (const auto& entry : kGeometries)
        if (entry.code == m_deviceCode)
            geometry = entry;
    m_sectorSize = geometry.sectorSize;
    m_sectors = geometry.sectors;
    m_addressWidth = geometry.addressWidth;
    m_imageAreaSize = geometry.imageAreaSize;
    return true;
}

void StandardFpaPersonality::WriteProgramCommand(std::uint32_t address, std::uint32_t value)
{
    Unlock();
    WriteCycle(StdUnlock1Address, StdProgram);
    WriteCycle(address, value);
}

bool StandardFpaPersonality::EraseSector(std::uint32_t sector)
{
    // Sector 3 of 0x10000 bytes starts at 0x30000. The erase takes six writes, with a second
    // unlock between the setup and the sector command, and the last write goes to the sector's own
    // address.
    const std::uint32_t address = sector * m_sectorSize;
    Unlock();
    WriteCycle(StdUnlock1Address, StdEraseSetup);
    Unlock();
    WriteCycle(address, StdSectorErase);
    if (PollBit7(address, FpaPollLimits::EraseSeconds))
        return true;
    PostStatus("Timeout erasing sector");
    return false;
}

// Puts image byte i at address i. Programming can only turn ones into zeros, so a byte that needs
// a bit set again times out unless its sector was erased first. An empty image succeeds at once; a
// failure leaves the earlier bytes written.
bool StandardFpaPersonality::Program(FpgaImage& image)
{
    const auto& bytes = image.Bytes();
    BeginProgress();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!ProgramWord(static_cast<std::uint32_t>(i), bytes[i])) {
            PostStatus("Unable to program byte " + std::to_string(i));
            return false;
        }
        StepProgress(i, 1, bytes.size());
    }
    EndProgress();
    return true;
}

bool StandardFpaPersonality::Verify(FpgaImage& image)
{
    const auto& bytes = image.Bytes();
    return CheckElements(
        bytes.size(), [&](std::uint64_t i) { return bytes[i]; },
        [&](std::uint64_t i) { return ReadWord(static_cast<std::uint32_t>(i)); },
        [](std::uint32_t value) { return value; });
}

// Reads as many bytes as the image already holds, so its size has to be set beforehand. A failure
// midway leaves new bytes followed by old ones.
bool StandardFpaPersonality::ReadBack(FpgaImage& image)
{
    auto& bytes = image.Bytes();
    return CopyElements(
        bytes.size(), [&](std::uint64_t i) { return ReadWord(static_cast<std::uint32_t>(i)); },
        [&](std::uint64_t i, std::uint32_t value) { bytes[i] = static_cast<std::uint8_t>(value); });
}

// --- Pirn ---

PirnFpaPersonality::PirnFpaPersonality(IFpaPromPort* port, int dataWidth)
    : FpaPersonalityBase(port, dataWidth)
{
}

// Bit 0 is the golden selection, bit 1 the status flag, bits 4 to 7 the revision and bits 8 to 14
// the type: 0xF31 means golden active, flag clear, revision 3, type 15. The data width has to be
// at least 15 bits for the whole type to arrive.
void PirnFpaPersonality::ReadStatusWord()
{
    SetPortMode(PortReadStatus);
    ClockPulse();
    const std::uint32_t word = ReadData();
    m_goldenActive = (word & StatusGolden) != 0;
    m_statusFlag = (word & StatusFlagBit) != 0;
    m_cpldRevision = (word >> StatusRevisionShift) & StatusRevisionMask;
    m_cpldType = (word >> StatusTypeShift) & StatusTypeMask;
    IFpaPersonality::PostStatus("Raw Status:" + Hex(word));
}

bool PirnFpaPersonality::Identify()
{
    ReadStatusWord();
    // Type 15 gives KindX and 127 KindJ; every other type, 0 included, is handled as KindN.
    m_kind = m_cpldType == TypeXCpld ? KindX : m_cpldType == TypeJCpld ? KindJ : KindN;
    m_chip.reset();
    auto& owner = static_cast<IFpaChipOwner&>(*this);
    if (m_kind == KindX)
        m_chip = std::make_unique<TypeX_FpaChipImpl>(owner);
    else if (m_kind == KindJ)
        m_chip = std::make_unique<TypeJ_FpaChipImpl>(owner);
    else
        m_chip = std::make_unique<TypeN_FpaChipImpl>(owner);
    IFpaPersonality::PostStatus("Cpld Type: 0x" + Hex(m_cpldType) + " Cpld Rev: 0x" +
                                Hex(m_cpldRevision) + " Mode:" + Hex(m_kind));
    // Set before the chip identifies the flash, because the chip object works with this object as
    // its owner.
    m_currentAddress = kInvalidAddress;
    m_addressWidth = kPirnAddressWidth;
    m_imageAreaSize = kPirnImageArea;
    const bool identified = m_chip->Identify();
    m_sectorSize = kPirnSectorSize;
    m_protect = m_chip->ProtectBit();
    return identified;
}

void PirnFpaPersonality::SetGoldenImageActive(bool active)
{
    if (active == m_goldenActive)
        return;
    m_goldenActive = active;
    // The same pulse serves both directions, so it must not be sent when the selection already
    // fits. The status word read afterwards replaces m_goldenActive with what the hardware
    // reports.
    SetPortMode(PortToggleGolden);
    ClockPulse();
    ReadStatusWord();
}

void PirnFpaPersonality::WriteProgramCommand(std::uint32_t address, std::uint32_t value)
{
    if (m_chip)
        m_chip->ProgramWord(address, value);
}

bool PirnFpaPersonality::EraseSector(std::uint32_t sector)
{
    if (!m_chip)
        return false;
    m_chip->EraseSector(sector);
    const std::uint32_t address = m_chip->SectorAddress(sector);
    // Until the erase has begun, old data with bit 7 set would pass for a finished erase, so
    // polling starts after a delay.
    m_watch.Delay(FpaPollLimits::EraseSettleUs);
    if (PollBit7(address, FpaPollLimits::EraseSeconds))
        return true;
    IFpaPersonality::PostStatus("Timeout erasing sector");
    return false;
}

bool PirnFpaPersonality::Program(FpgaImage& image)
{
    if (!m_chip)
        return false;
    return m_kind == KindJ ? ProgramWords(image) : ProgramChunks(image);
}

bool PirnFpaPersonality::ProgramWords(FpgaImage& image)
{
    FpgaImageDatagram data(image);
    const std::uint64_t count = data.SizeInShorts();
    BeginProgress();
    // Entered once for the whole run. Both returns below leave bypass again, or the chip would
    // still be in it when the next command comes.
    m_chip->EnterUnlockBypass();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint32_t>(i);
        // The value is swapped to flash order first, so ProgramWord also polls for it in that
        // order.
        if (!ProgramWord(address, m_chip->SwapData(data.Short(static_cast<int>(i))))) {
            IFpaPersonality::PostStatus("Unable to program byte " + std::to_string(i));
            m_chip->ExitUnlockBypass();
            return false;
        }
        StepProgress(i, 1, count);
    }
    m_chip->ExitUnlockBypass();
    EndProgress();
    return true;
}

bool PirnFpaPersonality::ProgramChunks(FpgaImage& image)
{
    FpgaImageDatagram data(image);
    const std::uint64_t count = data.SizeInShorts();
    BeginProgress();
    // If kChunkElements were 256, 600 elements would go out as 256, 256 and 88, ending at
    // addresses 255, 511 and 599. As start is below count, a chunk has at least one element.
    for (std::uint64_t start = 0, k = 0; start < count; start += kChunkElements, ++k) {
        // The last chunk stops at the image's end.
        const auto length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkElements, count - start));
        const auto first = static_cast<std::uint32_t>(start);
        const std::uint32_t last = first + length - 1;
        if (!m_chip->BufferProgram(data, first, length))
            return false;
        const std::uint32_t expected = m_chip->SwapData(data.Short(static_cast<int>(last)));
        // Polling the last element shows that the buffered write has finished; the rest of the
        // chunk is compared only by Verify.
        if (!PollFor(last, expected, FpaPollLimits::ChunkSeconds)) {
            IFpaPersonality::PostStatus("Prom wrote 0x" + Hex(ReadCycle(last)) + " instead of 0x" +
                                        Hex(expected) + " at address 0x" + Hex(last));
            return false;
        }
        StepProgress(k, kChunkElements, count);
    }
    EndProgress();
    return true;
}

bool PirnFpaPersonality::Verify(FpgaImage& image)
{
    if (!m_chip)
        return false;
    FpgaImageDatagram data(image);
    // SwapData is applied to the flash value here but to the image value when programming, so it
    // has to be its own inverse. A mismatch is reported with the flash value unswapped.
    return CheckElements(
        data.SizeInShorts(), [&](std::uint64_t i) { return data.Short(static_cast<int>(i)); },
        [&](std::uint64_t i) { return ReadWord(static_cast<std::uint32_t>(i)); },
        [&](std::uint32_t value) { return m_chip->SwapData(value); });
}

bool PirnFpaPersonality::ReadBack(FpgaImage& image)
{
    if (!m_chip)
        return false;
    FpgaImageDatagram data(image);
    // Values are swapped to image order before they are stored. If the copy stops early, the
    // elements already stored stay in the image, which then mixes new and old data.
    return CopyElements(
        data.SizeInShorts(),
        [&](std::uint64_t i) { return m_chip->SwapData(ReadWord(static_cast<std::uint32_t>(i))); },
        [&](std::uint64_t i, std::uint32_t value) {
            data.SetShort(static_cast<int>(i), static_cast<std::uint16_t>(value));
        });
}

} // namespace Corvane
