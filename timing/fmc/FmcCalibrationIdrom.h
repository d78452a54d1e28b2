#pragma once

#include "board/map/SubDevice.h"
#include "images/idrom/FmcStandardRomInfo.h"
#include "images/idrom/GeneralIdrom.h"

#include <cstdint>
#include <span>
#include <utility>

namespace Corvane {

// Sizes a calibration manager's image: 0 for the ADC (and ranged) image, 1 for the DAC image;
// the result is (total words, reserved tail words).
class IRequires_FmcCalibrationImage
{
public:
    virtual std::pair<std::uint32_t, std::int32_t> CalibrationImageSize(int which) = 0;
    virtual ~IRequires_FmcCalibrationImage() = default;
};

// A local calibration image bound to the ADC or DAC calibration record of a module's FRU
// EEPROM (not owned; it must outlive the image). Load reads the EEPROM and copies the record
// into the words (a read or parse that failed leaves them as they were); Save copies the words into
// the record and writes the EEPROM. A missing record is created, and a short one grown with zero
// words.
class FmcCalibrationIDROMImage : public GeneralIdromImage
{
public:
    // a + 1 words, one of them reserved.
    FmcCalibrationIDROMImage(FmcStandardRomInfo* fru, bool adc, std::uint32_t a);

    // True when the EEPROM was read and parsed.
    bool Load(std::uint32_t offset, std::span<std::uint32_t> words, std::uint32_t count) override;
    // True when the EEPROM was written.
    bool Save(std::uint32_t offset, std::span<const std::uint32_t> words,
              std::uint32_t count) override;

    // The record's first `count` words into `words` (at most their size).
    void ToLocalImage(std::span<std::uint32_t> words, std::uint32_t count);

    bool IsAdc() const { return m_adc; }

private:
    FmcStandardRomInfo::CalCoefficientsMR* Record(std::uint32_t count);

    FmcStandardRomInfo* m_fru;
    bool m_adc;
};

// A local image of the ranged ADC calibration records, one record per input range. With n
// ranges in `count` words each range has count / n words: its data words (an even number, one
// range after another) and one reserved tail word that holds the record's last (valid) word.
// Load and Save size a range's record the same way, so a round trip neither grows a record nor
// leaves a stale word in it.
class FmcRangedCalibrationIDROMImage : public GeneralIdromImage
{
public:
    FmcRangedCalibrationIDROMImage(FmcStandardRomInfo* fru, std::uint32_t a);

    bool Load(std::uint32_t offset, std::span<std::uint32_t> words, std::uint32_t count) override;
    bool Save(std::uint32_t offset, std::span<const std::uint32_t> words,
              std::uint32_t count) override;

    // The records into the image; nothing, with a line, when range 0's record does not fit.
    void ToLocalImage(std::uint32_t offset, std::span<std::uint32_t> words, std::uint32_t count);

    // Data words of each range in an image of `count` words with `ranges` ranges.
    static std::uint32_t RangeDataWords(std::uint32_t count, std::uint32_t ranges);

private:
    FmcStandardRomInfo* m_fru;
    TraceLog m_log{true, 5};
};

// A sub-device that owns an ADC or DAC calibration image, sizes it from its board and
// refreshes it from the FRU object's record at every reset (without reading the EEPROM).
class FmcCalibrationIDROM_Manager : public ITarvoSubDevice
{
public:
    FmcCalibrationIDROM_Manager(IRequires_FmcCalibrationImage& supplier, FmcStandardRomInfo* fru,
                                bool adc);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override {}

    FmcCalibrationIDROMImage& Image() { return m_image; }

private:
    IRequires_FmcCalibrationImage* m_supplier;
    FmcCalibrationIDROMImage m_image;
    bool m_adc;
};

// The same for the ranged ADC calibration image.
class FmcRangedCalibrationIDROM_Manager : public ITarvoSubDevice
{
public:
    FmcRangedCalibrationIDROM_Manager(IRequires_FmcCalibrationImage& supplier,
                                      FmcStandardRomInfo* fru);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override {}

    FmcRangedCalibrationIDROMImage& Image() { return m_image; }

private:
    IRequires_FmcCalibrationImage* m_supplier;
    FmcRangedCalibrationIDROMImage m_image;
};

} // namespace Corvane
