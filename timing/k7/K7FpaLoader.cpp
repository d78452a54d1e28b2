/*
 * Drives a configuration flash in two layers: the chip adapter forwards each operation to the
 * engine and notes whether it succeeded, and the personality builds erase, program, verify and
 * read back from those operations. The layers share one failure flag, which the next operation
 * overwrites, so it has to be read straight after the call it concerns. Erase and page programming
 * lift the protection first and restore it once the flash has been changed. Image words are
 * bit-reversed on their way to the flash and reversed again when read back.
 */
#include "timing/k7/K7FpaLoader.h"

#include "support/Bits.h"
#include "support/OsHelpers.h"
#include "support/StopWatch.h"
#include "support/StringUtils.h"

#include <algorithm>

namespace Corvane {

bool K7FpaChipBase::Identify()
{
    if (!m_owner->ChipEnabled())
        return false;
    Engine().SoftwareReset();
    m_deviceId = Engine().ReadDeviceId();
    if (Engine().LastReadFailed()) {
        // An engine that never answers reads as id 0; nothing behind it can be programmed.
        m_deviceId = 0;
        Engine().Log(" FlashRom does not answer: no device id");
        return false;
    }
    m_secondId = 0;
    // Identification leaves the flash protected, and Protect sets the failure flag tested next.
    Protect();
    if (m_readFailed) {
        Engine().Log(" FlashRom protection not confirmed");
        return false;
    }
    return true;
}

std::uint32_t K7FpaChipBase::ReadWord(std::uint32_t address)
{
    // Set before the enable check, so that the 0 returned for a disabled engine counts as a failed
    // read and not as data.
    m_readFailed = true;
    if (!m_owner->ChipEnabled())
        return 0;
    const std::uint32_t word = Engine().ReadWord(address);
    m_readFailed = Engine().LastReadFailed();
    return word;
}

void K7FpaChipBase::ProgramWord(std::uint32_t address, std::uint32_t word)
{
    m_readFailed = true;
    if (!m_owner->ChipEnabled())
        return;
    Engine().ProgramWord(address, word);
    // Programming returns no data, so its outcome is taken from the engine's status wait.
    m_readFailed = Engine().LastWaitFailed();
}

void K7FpaChipBase::WaitForPageComplete()
{
    // Of the page steps, only this one updates the failure flag; a caller that skips it would see
    // the result of an earlier operation.
    Engine().WaitForPageComplete();
    m_readFailed = Engine().LastWaitFailed();
}

void K7FpaChipBase::EraseSector(std::uint32_t sector)
{
    m_readFailed = true;
    if (!m_owner->ChipEnabled())
        return;
    Engine().EraseSector(sector);
    m_readFailed = Engine().LastWaitFailed();
}

void K7FpaChipBase::Protect()
{
    // Counted protected whether or not the status write is seen through: writes unprotect first.
    Engine().Protect();
    m_protected = true;
    m_readFailed = Engine().LastWaitFailed();
}

std::uint32_t K7FpaChipBase::Unprotect()
{
    // With a mask of 0xFC, for instance, status 0x80 gives 0, meaning unprotected, while 0x9C
    // gives 0x1C. A masked status of 0 wraps to 0xFFFFFF80, which also counts as protected.
    Engine().Unprotect();
    // Taken before ReadStatus puts the engine to work again.
    const bool settled = !Engine().LastWaitFailed();
    const std::uint32_t mask = Engine().Config().protectionMask;
    const std::uint32_t status = Engine().ReadStatus();
    const bool seen = !Engine().LastReadFailed();
    // A status not seen leaves the whole protection in place as far as anyone knows.
    const std::uint32_t result = ((seen ? status : mask) & mask) - 0x80;
    m_readFailed = !seen || !settled;
    m_protected = m_readFailed || result != 0;
    // Counted protected but perhaps not: made so, for the flag to hold.
    if ((m_protected && result == 0) || !seen)
        Engine().Protect();
    // This can be 0 although the wait failed and the flash was protected again, so callers decide
    // by Protected() and not by this value.
    return result;
}

std::uint32_t K7FpaChipBase::SwapData(std::uint32_t word)
{
    // Reversal is its own inverse, so the same call serves writing and reading: 0x00000001 becomes
    // 0x80000000 and back.
    return BitReverse32(word);
}

namespace {

// Image word i: bytes 4i .. 4i+3, least significant first; bytes past the end read 0xFF.
std::uint32_t ImageWord(const FpgaImage& image, std::uint64_t i)
{
    // A last word with only bytes 0x11 and 0x22 left becomes 0xFFFF2211. The 0xFF filler is
    // unchanged by bit reversal and equals the erased state.
    const auto& bytes = image.Bytes();
    std::uint32_t word = 0;
    for (std::uint64_t b = 0; b < 4; ++b) {
        const std::uint64_t at = 4 * i + b;
        const std::uint32_t byte = at < bytes.size() ? bytes[at] : 0xFFu;
        word |= byte << (8 * b);
    }
    return word;
}

std::uint64_t ImageWords(const FpgaImage& image)
{
    // Rounded up, so 5 bytes make 2 words and an empty image makes none.
    return (image.Bytes().size() + 3) / 4;
}

} // namespace

bool K7FpaPersonality::Unprotected(const std::string& refusal)
{
    // The flag is tested again afterwards because Unprotect may leave it set.
    if (m_chip->Protected())
        m_chip->Unprotect();
    if (m_chip->Protected()) {
        PostStatus(refusal);
        return false;
    }
    return true;
}

bool K7FpaPersonality::FitsArea(const FpgaImage& image)
{
    // Summed in 64 bits so that the end of the area cannot wrap round below the address span. An
    // image exactly as large as the area fits.
    const std::uint64_t area = m_chip->ImageAreaSize();
    const std::uint64_t end = std::uint64_t{m_chip->SectorAddress(m_chip->FirstSector())} + area;
    if (image.Bytes().size() <= area && end <= K7RomLayout::AddressSpan)
        return true;
    PostStatus("Image of " + std::to_string(image.Bytes().size()) +
               " bytes exceeds the image area of " + std::to_string(area) + " bytes");
    return false;
}

bool K7FpaPersonality::EraseSector(std::uint32_t sector)
{
    if (!Unprotected("ROM is write protected @ sector " + std::to_string(sector)))
        return false;
    // Widened before multiplying: with 64 KiB sectors, sector 65536 would wrap to address 0 in 32
    // bits and pass the range check.
    const std::uint64_t address = std::uint64_t{sector} * m_chip->SectorSize();
    if (address >= K7RomLayout::AddressSpan) {
        PostStatus("Sector " + std::to_string(sector) + " lies beyond the flash address range");
        return false;
    }
    m_chip->EraseSector(sector);
    // Saved now, because Protect overwrites the failure flag. Protection is restored even when the
    // erase failed.
    const bool erased = !m_chip->LastReadFailed();
    m_chip->Protect();
    if (!erased || m_chip->LastReadFailed()) {
        PostStatus(erased ? "Protection after erasing sector " + std::to_string(sector) +
                                " not confirmed"
                          : "Erase of sector " + std::to_string(sector) + " not confirmed");
        return false;
    }
    DelayMicroseconds(EraseSettleUs);
    StopWatch watch;
    watch.Start();
    for (;;) {
        // The sector's first word stands for the whole sector. The failure flag is tested before
        // the value, so a read without an answer cannot pass for erased flash.
        const std::uint32_t word = m_chip->ReadWord(static_cast<std::uint32_t>(address));
        if (m_chip->LastReadFailed()) {
            PostStatus("Flash read failed at address 0x" + Hex(address));
            return false;
        }
        if (word == 0xFFFFFFFF)
            return true;
        if (watch.Elapsed() > EraseSeconds) {
            PostStatus("Timeout erasing sector");
            return false;
        }
    }
}

bool K7FpaPersonality::ProgramWord(std::uint32_t address, std::uint32_t value)
{
    // Unlike Program, this neither lifts the protection nor reverses bits: the caller must have
    // unprotected the flash, and the value is compared as stored.
    m_chip->ProgramWord(address, value);
    if (m_chip->LastReadFailed())
        return false;
    return m_chip->ReadWord(address) == value && !m_chip->LastReadFailed();
}

bool K7FpaPersonality::Program(FpgaImage& image)
{
    // Nothing is erased here, so the sectors must have been erased beforehand. The size check
    // comes first, so a refused image leaves the protection alone.
    if (!FitsArea(image) || !Unprotected("ROM is write protected"))
        return false;
    const std::uint64_t words = ImageWords(image);
    BeginProgress();
    m_chip->SetPageMode(true);
    // Whole pages are always sent. With 64-word pages, an image of 100 words takes two, at byte
    // addresses 0 and 256, the second filled up with 28 words of 0xFF.
    for (std::uint64_t w = 0; w < words; w += PageWords) {
        m_chip->SetPageAddress(static_cast<std::uint32_t>(4 * w));
        for (std::uint64_t i = w; i < w + PageWords; ++i)
            m_chip->WritePageData(m_chip->SwapData(ImageWord(image, i)));
        m_chip->PageProgram();
        m_chip->WaitForPageComplete();
        if (m_chip->LastReadFailed()) {
            // The page may still be programming: the rest is not sent, the flash is protected.
            m_chip->SetPageMode(false);
            EndProgress();
            m_chip->Protect();
            PostStatus("Page at 0x" + Hex(4 * w) + " not confirmed programmed");
            return false;
        }
        StepProgress(w / PageWords, PageWords, words);
    }
    // Page mode is ended before the protection command on this path as on the failing one.
    m_chip->SetPageMode(false);
    EndProgress();
    m_chip->Protect();
    if (m_chip->LastReadFailed()) {
        PostStatus("Protection after programming not confirmed");
        return false;
    }
    return true;
}

bool K7FpaPersonality::Verify(FpgaImage& image)
{
    if (!FitsArea(image))
        return false;
    const std::uint32_t base = m_chip->SectorAddress(m_chip->FirstSector());
    // The expected words come from ImageWord, so the filler after an image's last byte is compared
    // too, just as Program wrote it.
    return CheckElements(
        ImageWords(image), [&image](std::uint64_t i) { return ImageWord(image, i); },
        [this, base](std::uint64_t i) {
            return m_chip->ReadWord(static_cast<std::uint32_t>(base + 4 * i));
        },
        [this](std::uint32_t v) { return m_chip->SwapData(v); });
}

bool K7FpaPersonality::ReadBack(FpgaImage& image)
{
    if (!FitsArea(image))
        return false;
    const std::uint32_t base = m_chip->SectorAddress(m_chip->FirstSector());
    // The buffer's present size decides how much is read, so the caller sizes it first; an empty
    // one reads nothing.
    auto& bytes = image.Bytes();
    return CopyElements(
        ImageWords(image),
        [this, base](std::uint64_t i) {
            return m_chip->SwapData(m_chip->ReadWord(static_cast<std::uint32_t>(base + 4 * i)));
        },
        [&bytes](std::uint64_t i, std::uint32_t word) {
            // The second bound keeps the last word inside the buffer: with 5 bytes, word 1 stores
            // only byte 4.
            for (std::uint64_t b = 0; b < 4 && 4 * i + b < bytes.size(); ++b)
                bytes[4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
        });
}

} // namespace Corvane
