/*
 * Erases, programs, verifies and reads back flash chips behind page-writing and word-writing
 * engines. The template holds the shared part: Verify and ReadBack pair image word i with the
 * chip's byte address base + 4 * i, and SwapData converts between the image's and the chip's form
 * of a word. The derived classes add erasing and programming, and both finish an erase in
 * WaitErased. LastReadFailed speaks of the latest ReadWord only, so it has to be asked before the
 * next read.
 */
#include "images/flash/AdapterFpaPersonality.h"

#include "images/flash/CpldFpaPersonality.h"
#include "support/StringUtils.h"

#include <algorithm>

namespace Corvane {

template <class Chip> bool AdapterFpaPersonality<Chip>::Verify(FpgaImage& image)
{
    FpgaImageDatagram words(image);
    // Sector numbers become byte addresses here: with 0x10000-byte sectors and the default
    // SectorAddress, first sector 2 gives base 0x20000, and word 3 is read at 0x2000C.
    const std::uint32_t base = m_chip->SectorAddress(m_chip->FirstSector());
    return CheckElements(
        words.SizeInWords(), [&](std::uint64_t i) { return words.Word(static_cast<int>(i)); },
        [&](std::uint64_t i) { return m_chip->ReadWord(base + 4 * static_cast<std::uint32_t>(i)); },
        [&](std::uint32_t value) { return m_chip->SwapData(value); });
}

// The image's present size decides how many words are read, so the caller sizes it beforehand.
template <class Chip> bool AdapterFpaPersonality<Chip>::ReadBack(FpgaImage& image)
{
    FpgaImageDatagram words(image);
    const std::uint32_t base = m_chip->SectorAddress(m_chip->FirstSector());
    return CopyElements(
        words.SizeInWords(),
        [&](std::uint64_t i) {
            return m_chip->SwapData(m_chip->ReadWord(base + 4 * static_cast<std::uint32_t>(i)));
        },
        [&](std::uint64_t i, std::uint32_t value) { words.SetWord(static_cast<int>(i), value); });
}

template <class Chip> bool AdapterFpaPersonality<Chip>::WaitErased(std::uint32_t sector)
{
    const std::uint32_t address = m_chip->SectorAddress(sector);
    m_watch.Delay(FpaPollLimits::EraseSettleUs);
    // The time limit starts after the settling delay, not with the erase command.
    const double deadline = m_watch.Now() + FpaPollLimits::EraseSeconds;
    for (;;) {
        // A failed read may also deliver all ones, so the value counts as erased only if the read
        // itself worked. The read comes before the deadline test, so the sector is looked at least
        // once.
        if (m_chip->ReadWord(address) == 0xFFFFFFFF && !m_chip->LastReadFailed())
            return true;
        if (m_watch.Now() > deadline)
            break;
    }
    PostStatus("Timeout erasing sector");
    return false;
}

// The member bodies are in this source file and the header declares these instantiations extern,
// so a further chip interface needs a line in both places.
template class AdapterFpaPersonality<IPagedFpaChip>;
template class AdapterFpaPersonality<IVpxFpaChip>;

bool PagedFpaPersonality::EraseSector(std::uint32_t sector)
{
    if (m_chip->Protected())
        m_chip->Unprotect();
    // Unprotect returns nothing, so asking again is the only way to learn whether it worked.
    if (m_chip->Protected()) {
        PostStatus("ROM is write protected @ sector " + std::to_string(sector));
        return false;
    }
    m_chip->EraseSector(sector);
    // Protection is set again before the poll, so it is back on after a timeout as well.
    m_chip->Protect();
    return WaitErased(sector);
}

bool PagedFpaPersonality::Program(FpgaImage& image)
{
    if (m_chip->Protected())
        m_chip->Unprotect();
    if (m_chip->Protected()) {
        PostStatus("ROM is write protected");
        return false;
    }
    FpgaImageDatagram words(image);
    const std::uint64_t count = words.SizeInWords();
    BeginProgress();
    m_chip->SetPageMode(true);
    // page counts words and k counts pages. An image of 100 words takes two pages: the second
    // starts at word 64, byte address 256, and carries 36 image words and 28 erased ones.
    for (std::uint64_t page = 0, k = 0; page < count; page += kPageWords, ++k) {
        m_chip->SetPageAddress(static_cast<std::uint32_t>(4 * page));
        // Past the image's end the page is filled with erased words.
        for (std::uint64_t i = page; i < page + kPageWords; ++i)
            m_chip->WritePageData(i < count ? m_chip->SwapData(words.Word(static_cast<int>(i)))
                                            : 0xFFFFFFFF);
        m_chip->PageProgram();
        m_chip->WaitForPageComplete();
        StepProgress(k, kPageWords, count);
    }
    m_chip->SetPageMode(false);
    EndProgress();
    m_chip->Protect();
    return true;
}

bool VpxFpaPersonality::EraseSector(std::uint32_t sector)
{
    m_chip->EraseSector(sector);
    return WaitErased(sector);
}

bool VpxFpaPersonality::Program(FpgaImage& image)
{
    FpgaImageDatagram words(image);
    const std::uint64_t count = words.SizeInWords();
    const std::uint32_t base = m_chip->SectorAddress(m_chip->FirstSector());
    BeginProgress();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto address = base + 4 * static_cast<std::uint32_t>(i);
        const std::uint32_t data = m_chip->SwapData(words.Word(static_cast<int>(i)));
        m_chip->WriteWord(address, data);
        const std::uint32_t read = m_chip->ReadWord(address);
        // Both values are in the chip's form, so they compare directly. The message gives the
        // word's index in hex, not its address, and the two values in decimal.
        if (read != data || m_chip->LastReadFailed()) {
            PostStatus("Unable to program word 0x" + Hex(i) + "[" + std::to_string(data) +
                       "] read back [" + std::to_string(read) + "]");
            return false;
        }
        StepProgress(i, 1, count);
    }
    EndProgress();
    return true;
}

} // namespace Corvane
