#pragma once

#include "clocks/I2CDevice.h"
#include "images/idrom/AdvI2CIdromLayout.h"
#include "images/idrom/IdromSection.h"
#include "images/idrom/IdromView.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Corvane {

// An I2C EEPROM image of one 256-byte page (64 words) or, in two-page mode, two pages switched
// by page-select writes (128 words). The last word is the wrapping sum of the others. The I2C
// device is not owned; without one, transfers fail. Before the first Read, after a failed one
// and after a page-mode change the words are not the EEPROM's, so Write refuses until a Read
// succeeds or the whole image is set (LoadBytes, Clear).
class AdvI2CIdrom : public IIdromViewable, public IdromIoDG
{
public:
    explicit AdvI2CIdrom(I2CDevice* device);
    AdvI2CIdrom(const AdvI2CIdrom&) = delete;
    AdvI2CIdrom& operator=(const AdvI2CIdrom&) = delete;

    const std::uint32_t* ConstData() const override { return m_words.data(); }
    std::uint32_t* Data() override { return m_words.data(); }
    std::uint64_t TotalWords() const override { return m_count; }
    std::uint64_t ChecksumWords() const override { return 1; }
    void UpdateChecksum() override;

    // Sets the mode and zeroes the words of the new size, which Write refuses until a Read or
    // Clear.
    void SetTwoPages(bool on);
    bool TwoPages() const { return m_twoPages; }
    void Clear();
    // The whole image from the EEPROM; true when every transfer (page selections included)
    // succeeded. Words keep what was transferred and are 0 where nothing was.
    [[nodiscard]] bool Read();
    // The whole image to the EEPROM; true when every transfer succeeded. False, with nothing
    // sent, while ReadFailed.
    [[nodiscard]] bool Write();
    bool ReadFailed() const { return m_readFailed; }
    // Page 0 or 1 by a write to its select address; the device's own address is restored.
    [[nodiscard]] bool SelectPage(int page);

    bool ChecksumMatches() const;
    I2CDevice* Device() const { return m_device; }
    // The image as bytes, least significant byte of each word first.
    std::vector<std::uint8_t> ImageBytes() const;
    // Copies at most the image's bytes; the rest becomes 0.
    void LoadBytes(std::span<const std::uint8_t> bytes);

private:
    I2CDevice* m_device;
    std::array<std::uint32_t, AdvI2CIdromLayout::MaxWords> m_words{};
    std::uint32_t m_count = AdvI2CIdromLayout::PageWords;
    bool m_twoPages = false;
    bool m_readFailed = true;
};

// An 8 KiB I2C EEPROM image (2048 words, 16-bit addresses); word 2047 is the sum of the others.
// As for the page image, Write refuses before the first Read and after a failed one until a Read
// succeeds or Clear.
class AdvI2C_16Idrom : public IIdromViewable, public IdromIoDG
{
public:
    explicit AdvI2C_16Idrom(I2CDevice* device);
    AdvI2C_16Idrom(const AdvI2C_16Idrom&) = delete;
    AdvI2C_16Idrom& operator=(const AdvI2C_16Idrom&) = delete;

    const std::uint32_t* ConstData() const override { return m_words.data(); }
    std::uint32_t* Data() override { return m_words.data(); }
    std::uint64_t TotalWords() const override { return m_words.size(); }
    std::uint64_t ChecksumWords() const override { return 1; }
    void UpdateChecksum() override;

    void Clear();
    [[nodiscard]] bool Read();
    [[nodiscard]] bool Write();
    bool ReadFailed() const { return m_readFailed; }

    bool ChecksumMatches() const;
    I2CDevice* Device() const { return m_device; }

private:
    I2CDevice* m_device;
    std::vector<std::uint32_t> m_words;
    bool m_readFailed = true;
};

// A window of an I2C image whose last words are validity words. A section without one is
// always valid.
template <class Image> class AdvI2CSectionOf : public IdromWordSection<Image>
{
public:
    using IdromWordSection<Image>::IdromWordSection;

    bool IsValid() const { return this->ValidityWordCount() == 0 || this->ValidityWord(0) == 1; }
    // First validity word := value & 0xFF, without recomputing the image's checksum.
    void SetValid(std::int32_t value) { this->SetValidityWord(0, value); }
};

class AdvI2CRomSection : public AdvI2CSectionOf<AdvI2CIdrom>
{
public:
    using AdvI2CSectionOf::AdvI2CSectionOf;
};

class AdvI2C_16RomSection : public AdvI2CSectionOf<AdvI2C_16Idrom>
{
public:
    using AdvI2CSectionOf::AdvI2CSectionOf;
};

// Offsets and gains of n channels, then one validity word, on an 8 KiB image.
class AdvCalibrationSection : public AdvI2C_16RomSection
{
public:
    AdvCalibrationSection(AdvI2C_16Idrom* image, std::int32_t start, std::int32_t channels,
                          std::int32_t scale, IGainCalibrationDevice* device);

    std::uint32_t ToCode(float x) const { return m_cal.ToCode(x); }
    float FromCode(std::uint32_t code) const { return m_cal.FromCode(code); }
    std::int32_t Scale() const { return m_cal.Scale(); }
    float Offset(std::uint32_t i) const { return m_cal.Offset(i); }
    float Gain(std::uint32_t i) const { return m_cal.Gain(i); }
    void SetOffset(std::uint32_t i, float x) { m_cal.SetOffset(i, x); }
    void SetGain(std::uint32_t i, float g) { m_cal.SetGain(i, g); }
    void ApplyDefaults() { m_cal.ApplyDefaults(); }
    // The stored values, or the defaults when the section is marked invalid.
    void Apply();

private:
    CalibrationWords<AdvCalibrationSection> m_cal;
};

} // namespace Corvane
