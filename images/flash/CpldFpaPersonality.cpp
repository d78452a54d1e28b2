/*
 * Drives flash chips through a CPLD, with one personality for a chip written in words and one for
 * a chip written in bytes. Identify has to come first: it creates the chip object that supplies
 * commands, sector addresses and data swapping, and without it programming, erasing, verifying and
 * reading back return false. ReadWord and ProgramWord take addresses relative to the active image
 * area and add AreaBase, while PollFor and the CPLD's own Read take absolute ones. Program and
 * erase commands count as done when PollFor reads the expected value back.
 */
#include "images/flash/CpldFpaPersonality.h"

#include "support/StringUtils.h"

#include <algorithm>

namespace Corvane {

namespace {
// The two sizes are in different units, words here and bytes below, matching how each personality
// counts addresses. The image area size made from them is in the same unit: four sectors here
// would be 0x40000 words.
constexpr std::uint32_t kTarvoSectorWords = 0x10000;
constexpr std::uint32_t kVpxCopSectorBytes = 0x20000;
} // namespace

CpldFpaPersonality::CpldFpaPersonality(IFpaCpld* cpld, std::uint32_t sectorSize,
                                       std::uint32_t erasedValue)
    : m_cpld(cpld), m_sectorSize(sectorSize), m_erasedValue(erasedValue)
{
}

bool CpldFpaPersonality::Identify()
{
    m_cpld->Reset();
    m_mode = 0;
    // The old chip object is destroyed before its successor is built, so the two never exist side
    // by side.
    m_chip.reset();
    m_chip = MakeChip();
    PostStatus("Cpld Type: 0x" + Hex(CpldType()) + " Cpld Rev: 0x" + Hex(CpldRevision()) +
               " Mode:" + Hex(m_mode));
    // Cleared right before the chip is asked, so that only failures during its own identification
    // are judged below.
    m_cycleFailed = false;
    const bool identified = m_chip->Identify();
    // These values are stored even when identification fails, so callers must go by the return
    // value before using them.
    m_deviceId = m_chip->DeviceId();
    m_protected = m_chip->ProtectBit();
    m_imageAreaSize = m_chip->SectorsPerImage() * m_sectorSize;
    if (m_cycleFailed) {
        // The id and geometry were made of reads that got no data.
        PostStatus("Flash does not answer: identification failed");
        return false;
    }
    return identified;
}

std::uint32_t CpldFpaPersonality::AreaBase()
{
    if (!m_chip)
        return 0;
    // The base follows the golden image switch at each call, so the same relative address reaches
    // the other area once the switch changes.
    return m_chip->SectorAddress(GoldenImageActive() ? GoldenImageSector() : FirstImageSector());
}

std::uint32_t CpldFpaPersonality::ReadWord(std::uint32_t address)
{
    return m_cpld->Read(address + AreaBase());
}

void CpldFpaPersonality::WriteProgramCommand(std::uint32_t address, std::uint32_t value)
{
    if (m_chip)
        m_chip->ProgramWord(address, value);
}

// Waits until the absolute address reads as the given value. It gives up at once when the CPLD
// cannot be reached, and otherwise when the time is over; the deadline is tested after the read,
// so even a limit of 0 allows one attempt.
bool CpldFpaPersonality::PollFor(std::uint32_t address, std::uint32_t value, double seconds)
{
    const double deadline = m_watch.Now() + seconds;
    for (;;) {
        if (!m_cpld->Reachable())
            return false;
        // LastReadValid refers to the Read on its left, so the order matters; a matching value
        // from a read without data does not count.
        if (m_cpld->Read(address) == value && m_cpld->LastReadValid())
            return true;
        if (m_watch.Now() > deadline)
            return false;
    }
}

bool CpldFpaPersonality::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    // Worked out once and used for the command, the poll and the message. Going through ReadWord
    // here would add the area base a second time.
    const std::uint32_t absolute = address + AreaBase();
    WriteProgramCommand(absolute, value);
    if (PollFor(absolute, value, FpaPollLimits::ProgramWordSeconds))
        return true;
    // This is a fresh read after the poll has given up, so it can differ from the value the poll
    // last saw.
    PostStatus("Prom wrote 0x" + Hex(m_cpld->Read(absolute)) + " instead of 0x" + Hex(value) +
               " at address 0x" + Hex(absolute));
    return false;
}

bool CpldFpaPersonality::EraseSector(std::uint32_t sector)
{
    if (!m_chip)
        return false;
    m_chip->EraseSector(sector);
    // The sector number is counted over the whole chip, so AreaBase plays no part here.
    const std::uint32_t address = m_chip->SectorAddress(sector);
    m_watch.Delay(FpaPollLimits::EraseSettleUs);
    // The erased value has the width of one element, 0xFFFFFFFF for words and 0xFF for bytes,
    // because it is compared with a whole read.
    if (PollFor(address, m_erasedValue, FpaPollLimits::EraseSeconds))
        return true;
    PostStatus("Timeout erasing sector");
    return false;
}

// --- Tarvo ---

ITarvoFpaCpldPersonality::ITarvoFpaCpldPersonality(ITarvoFpaCpld* cpld)
    : CpldFpaPersonality(cpld, kTarvoSectorWords, 0xFFFFFFFF)
{
}

std::unique_ptr<IFpaChip> ITarvoFpaCpldPersonality::MakeChip()
{
    return std::make_unique<TypeM26EW_ChipImpl>(static_cast<IFpaChipOwner&>(*this));
}

bool ITarvoFpaCpldPersonality::Program(FpgaImage& image)
{
    IFpaChip* chip = Chip();
    if (!chip)
        return false;
    FpgaImageDatagram words(image);
    const std::uint64_t count = words.SizeInWords();
    BeginProgress();
    // Stays on for the whole run of words; every way out of the loop has to leave it again, as the
    // failure branch does.
    chip->EnterUnlockBypass();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t word = words.Word(static_cast<int>(i));
        // i is a word index and also the flash address, since this chip is addressed in words. On
        // failure ProgramWord has already posted the absolute address; the text below adds the
        // index and the unswapped image word.
        if (!ProgramWord(static_cast<std::uint32_t>(i), chip->SwapData(word))) {
            PostStatus("Unable to program word 0x" + Hex(i) + "[" + std::to_string(word) + "]");
            chip->ExitUnlockBypass();
            return false;
        }
        StepProgress(i, 1, count);
    }
    chip->ExitUnlockBypass();
    EndProgress();
    return true;
}

bool ITarvoFpaCpldPersonality::Verify(FpgaImage& image)
{
    IFpaChip* chip = Chip();
    if (!chip)
        return false;
    FpgaImageDatagram words(image);
    return CheckElements(
        words.SizeInWords(), [&](std::uint64_t i) { return words.Word(static_cast<int>(i)); },
        [&](std::uint64_t i) { return ReadWord(static_cast<std::uint32_t>(i)); },
        [&](std::uint32_t value) { return chip->SwapData(value); });
}

bool ITarvoFpaCpldPersonality::ReadBack(FpgaImage& image)
{
    IFpaChip* chip = Chip();
    if (!chip)
        return false;
    // The image is not resized here; its size on entry sets how many words are fetched.
    FpgaImageDatagram words(image);
    return CopyElements(
        words.SizeInWords(),
        [&](std::uint64_t i) { return chip->SwapData(ReadWord(static_cast<std::uint32_t>(i))); },
        [&](std::uint64_t i, std::uint32_t value) { words.SetWord(static_cast<int>(i), value); });
}

// --- VpxCop ---

IVpxCopFpaCpldPersonality::IVpxCopFpaCpldPersonality(IVpxCopFpaCpld* cpld)
    : CpldFpaPersonality(cpld, kVpxCopSectorBytes, 0xFF)
{
}

std::unique_ptr<IFpaChip> IVpxCopFpaCpldPersonality::MakeChip()
{
    return std::make_unique<TypeM29EW_8bit_ChipImpl>(static_cast<IFpaChipOwner&>(*this));
}

bool IVpxCopFpaCpldPersonality::Program(FpgaImage& image)
{
    // The downcast holds because MakeChip above creates exactly this type; a different chip there
    // needs a change here too.
    auto* chip = static_cast<TypeM29EW_8bit_ChipImpl*>(Chip());
    if (!chip)
        return false;
    FpgaImageDatagram bytes(image);
    const std::uint64_t size = image.Size();
    BeginProgress();
    // start counts bytes and k counts chunks. If a chunk were 256 bytes, a 600-byte image would
    // end with a chunk at 512 that holds 88 bytes, with last at 599.
    for (std::uint64_t start = 0, k = 0; start < size; start += kChunkBytes, ++k) {
        // The last chunk stops at the image's end.
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, size - start));
        const auto first = static_cast<std::uint32_t>(start);
        const std::uint32_t last = first + count - 1;
        (void)chip->BufferProgram(bytes, first, count);
        // The chunk is judged by its last byte alone, masked and swapped to the form in which the
        // chip returns it. Verify is what compares the bytes before it.
        const std::uint32_t expected =
            chip->SwapData(bytes.Byte(static_cast<int>(last)) & DataMask());
        if (!PollFor(last, expected, FpaPollLimits::ChunkSeconds)) {
            // The reset command goes out before the read that supplies the message's value.
            chip->ResetCommand();
            PostStatus("Prom wrote 0x" + Hex(Cpld().Read(last)) + " instead of 0x" + Hex(expected) +
                       " at address 0x" + Hex(last));
            return false;
        }
        StepProgress(k, kChunkBytes, size);
    }
    EndProgress();
    return true;
}

bool IVpxCopFpaCpldPersonality::Verify(FpgaImage& image)
{
    IFpaChip* chip = Chip();
    if (!chip)
        return false;
    // Elements are single bytes here, so the image's bytes are used directly and the index is the
    // byte offset in the area.
    return CheckElements(
        image.Size(), [&](std::uint64_t i) { return image.Bytes()[i] & DataMask(); },
        [&](std::uint64_t i) { return ReadWord(static_cast<std::uint32_t>(i)); },
        [&](std::uint32_t value) { return chip->SwapData(value); });
}

bool IVpxCopFpaCpldPersonality::ReadBack(FpgaImage& image)
{
    IFpaChip* chip = Chip();
    if (!chip)
        return false;
    return CopyElements(
        image.Size(),
        [&](std::uint64_t i) { return chip->SwapData(ReadWord(static_cast<std::uint32_t>(i))); },
        [&](std::uint64_t i, std::uint32_t value) {
            // Only the low eight bits are kept. The index stays below the size the image had on
            // entry, so the caller must size it first.
            image.Bytes()[i] = static_cast<std::uint8_t>(value);
        });
}

} // namespace Corvane
