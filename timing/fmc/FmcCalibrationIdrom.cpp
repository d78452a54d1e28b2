/*
 * Moves calibration words between a flat local image and the coefficient records of an FMC
 * module's FRU object. Load reads the FRU and then fills the image; Save puts the words into the
 * records and then writes the FRU. One image class serves a single ADC or DAC record; the other
 * lays the ADC records of several ranges end to end and passes each record's last word through
 * SetInt and Int. The managers size their image in ResolveRequirements and fill it in Reset, so
 * sizing has to come first.
 */
#include "timing/fmc/FmcCalibrationIdrom.h"

#include <algorithm>

namespace Corvane {

namespace {

// The image's default shape: 8 words and one reserved word.
constexpr std::uint32_t DefaultWords = 8;

std::uint32_t Bounded(std::uint32_t count, std::size_t words)
{
    // The smaller of the two keeps the copy loops inside the span: a count of 9 with 8 words gives
    // 8. The result never exceeds count, so the cast loses nothing.
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, words));
}

} // namespace

// --- ADC or DAC record ---

FmcCalibrationIDROMImage::FmcCalibrationIDROMImage(FmcStandardRomInfo* fru, bool adc,
                                                   std::uint32_t a)
    : GeneralIdromImage(a + 1, 1), m_fru(fru), m_adc(adc)
{
}

FmcStandardRomInfo::CalCoefficientsMR* FmcCalibrationIDROMImage::Record(std::uint32_t count)
{
    FmcStandardRomInfo::CalCoefficientsMR* record = nullptr;
    if (m_adc)
        record = m_fru->AdcCalCoefficients();
    else
        record = m_fru->DacCalCoefficients();
    // A short record is grown so that the loops can index up to count; a longer one keeps its
    // extra words.
    if (record->DataWords().size() < count)
        record->ResizeWords(count);
    return record;
}

void FmcCalibrationIDROMImage::ToLocalImage(std::span<std::uint32_t> words, std::uint32_t count)
{
    auto* record = Record(count);
    const std::uint32_t n = Bounded(count, words.size());
    for (std::uint32_t i = 0; i < n; ++i)
        words[i] = static_cast<std::uint32_t>(record->Int(i));
}

bool FmcCalibrationIDROMImage::Load(std::uint32_t, std::span<std::uint32_t> words,
                                    std::uint32_t count)
{
    // What a failed read left in the FRU object is not the module's record.
    if (!m_fru->Read())
        return false;
    ToLocalImage(words, count);
    return true;
}

bool FmcCalibrationIDROMImage::Save(std::uint32_t, std::span<const std::uint32_t> words,
                                    std::uint32_t count)
{
    auto* record = Record(count);
    const std::uint32_t n = Bounded(count, words.size());
    for (std::uint32_t i = 0; i < n; ++i)
        record->SetInt(i, static_cast<std::int32_t>(words[i]));
    return m_fru->Write();
}

// --- ranged ADC records ---

FmcRangedCalibrationIDROMImage::FmcRangedCalibrationIDROMImage(FmcStandardRomInfo* fru,
                                                               std::uint32_t a)
    : GeneralIdromImage(a + 1, 1), m_fru(fru)
{
}

std::uint32_t FmcRangedCalibrationIDROMImage::RangeDataWords(std::uint32_t count,
                                                             std::uint32_t ranges)
{
    // Testing for 0 ranges first avoids a division by zero, and requiring one word per range keeps
    // the subtraction below from wrapping.
    if (ranges == 0 || count / ranges < 1)
        return 0;
    const std::uint32_t b = count / ranges - 1; // one tail word per range
    // Rounds down to an even number. With 2 ranges, a count of 18 gives 9 - 1 = 8 words each; a
    // count of 20 gives 10 - 1 = 9, which also becomes 8.
    return b & ~1u;
}

void FmcRangedCalibrationIDROMImage::ToLocalImage(std::uint32_t, std::span<std::uint32_t> words,
                                                  std::uint32_t count)
{
    const auto n = static_cast<std::uint32_t>(m_fru->MultiRecords().RangedTable().size());
    if (n == 0)
        return;
    auto* first = m_fru->AdcRangedCalCoefficients(0);
    if (!first)
        return;
    const std::uint64_t needed = std::uint64_t(n) * (first->DataWords().size() - 1);
    // The first record's size, without its last word, stands for every range. For an empty record
    // the subtraction above wraps, but the empty test comes first and the wrapped number decides
    // nothing.
    if (first->DataWords().empty() || count < needed) {
        m_log.Log("FmcRangedCalibrationIDROMImage::ToLocalImage() - can't copy Cal, ROM image "
                  "to large");
        return;
    }
    const std::uint32_t data = RangeDataWords(count, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* record = m_fru->AdcRangedCalCoefficients(static_cast<std::int32_t>(i));
        // A missing record leaves its block of words as it was; later ranges keep their positions
        // because the offset depends on i alone.
        if (!record)
            continue;
        const auto size = static_cast<std::uint32_t>(record->DataWords().size());
        for (std::uint32_t j = 0; j < data && j < size; ++j) {
            // Blocks follow each other without gaps: with 8 data words, word 3 of range 1 is at
            // 11.
            const std::uint64_t at = std::uint64_t(data) * i + j;
            if (at < words.size())
                words[at] = static_cast<std::uint32_t>(record->Int(j));
        }
        // The last word does not go through the span but into the image's own slot i, where Save
        // picks it up with Int(i).
        if (size > 0)
            SetInt(i, record->Int(size - 1));
    }
}

bool FmcRangedCalibrationIDROMImage::Load(std::uint32_t offset, std::span<std::uint32_t> words,
                                          std::uint32_t count)
{
    if (!m_fru->Read())
        return false;
    ToLocalImage(offset, words, count);
    return true;
}

bool FmcRangedCalibrationIDROMImage::Save(std::uint32_t, std::span<const std::uint32_t> words,
                                          std::uint32_t count)
{
    const auto n = static_cast<std::uint32_t>(m_fru->MultiRecords().RangedTable().size());
    const std::uint32_t data = RangeDataWords(count, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* record = m_fru->AdcRangedCalCoefficients(static_cast<std::int32_t>(i));
        if (!record)
            continue;
        // Each record gets exactly its data words and one last word, whatever its size before.
        // Data words beyond the end of the span are stored as 0.
        record->ResizeWords(data + 1);
        for (std::uint32_t j = 0; j < data; ++j) {
            const std::uint64_t at = std::uint64_t(data) * i + j;
            record->SetInt(j, at < words.size() ? static_cast<std::int32_t>(words[at]) : 0);
        }
        record->SetInt(data, Int(i));
    }
    return m_fru->Write();
}

// --- managers ---

FmcCalibrationIDROM_Manager::FmcCalibrationIDROM_Manager(IRequires_FmcCalibrationImage& supplier,
                                                         FmcStandardRomInfo* fru, bool adc)
    : m_supplier(&supplier), m_image(fru, adc, DefaultWords), m_adc(adc)
{
}

void FmcCalibrationIDROM_Manager::ResolveRequirements()
{
    Log().Log("FmcCalibrationIDROM_Manager::ConstructCustomParts()");
    if (!Enabled())
        return;
    // The supplier is asked with 0 for the ADC image and 1 for the DAC image. A disabled manager
    // returns before this and keeps the default shape.
    const auto [words, tail] = m_supplier->CalibrationImageSize(m_adc ? 0 : 1);
    m_image.Resize(words, tail);
}

void FmcCalibrationIDROM_Manager::Reset()
{
    if (!Enabled())
        return;
    Log().Log(m_adc ? "Refresh ADC Local Cal Rom Image" : "Refresh DAC Local Cal Rom Image");
    const auto total = static_cast<std::uint32_t>(m_image.TotalWords());
    // Fills the image in place from what the FRU object already holds; unlike Load, this does not
    // read the FRU again.
    m_image.ToLocalImage({m_image.Data(), total}, total);
}

FmcRangedCalibrationIDROM_Manager::FmcRangedCalibrationIDROM_Manager(
    IRequires_FmcCalibrationImage& supplier, FmcStandardRomInfo* fru)
    : m_supplier(&supplier), m_image(fru, DefaultWords)
{
}

void FmcRangedCalibrationIDROM_Manager::ResolveRequirements()
{
    Log().Log("FmcCalibrationIDROM_Manager::ConstructCustomParts()");
    if (!Enabled())
        return;
    const auto [words, tail] = m_supplier->CalibrationImageSize(0);
    m_image.Resize(words, tail);
}

void FmcRangedCalibrationIDROM_Manager::Reset()
{
    if (!Enabled())
        return;
    Log().Log("Refresh ADC Local Cal Rom Image");
    const auto total = static_cast<std::uint32_t>(m_image.TotalWords());
    // The span covers the whole image, so the count that is divided among the ranges includes
    // their last words.
    m_image.ToLocalImage(0, {m_image.Data(), total}, total);
}

} // namespace Corvane
