#pragma once

#include "clocks/I2CDevice.h"
#include "images/idrom/IdromSection.h"
#include "images/idrom/IdromView.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Corvane {

// A resizable word image of N words: payload, one checksum word (the wrapping sum of the
// payload) and a tail of T extra words. The derived image supplies the transfers. A shape
// with no room for the checksum word (T ≥ N) has no payload and no checksum.
// Before the first Read and after a failed one the words are not the stored ones, so Write
// refuses until a Read succeeds or Clear sets the whole image.
class GeneralIdromImage : public IIdromViewable, public IdromIoDG
{
public:
    GeneralIdromImage(std::uint32_t words, std::int32_t tail);
    GeneralIdromImage(const GeneralIdromImage&) = delete;
    GeneralIdromImage& operator=(const GeneralIdromImage&) = delete;

    const std::uint32_t* ConstData() const override { return m_words.data(); }
    std::uint32_t* Data() override { return m_words.data(); }
    std::uint64_t TotalWords() const override { return m_words.size(); }
    // The typed accessors reach words 0 to N - T - 1, the checksum word included.
    std::uint64_t ChecksumWords() const override { return std::uint64_t(m_tail); }
    void UpdateChecksum() override;

    // Transfers of the derived image: `count` words at an address.
    [[nodiscard]] virtual bool Load(std::uint32_t address, std::span<std::uint32_t> words,
                                    std::uint32_t count) = 0;
    [[nodiscard]] virtual bool Save(std::uint32_t address, std::span<const std::uint32_t> words,
                                    std::uint32_t count) = 0;

    // Keeps the first words; new words are 0.
    void Resize(std::uint32_t words, std::int32_t tail);
    void Clear();
    // Every word 0, then Load of the whole image.
    [[nodiscard]] bool Read();
    // Save of the whole image; false, with nothing saved, while ReadFailed.
    [[nodiscard]] bool Write();
    bool ReadFailed() const { return m_readFailed; }

    // Tail word i (0 beyond the tail); the setter leaves the checksum as it is.
    std::int32_t Int(std::int64_t i) const;
    void SetInt(std::int64_t i, std::int32_t value);

    // Index of the checksum word, or -1 when the shape has none.
    std::int64_t ChecksumIndex() const;
    bool ChecksumMatches() const;
    std::int32_t Tail() const { return m_tail; }

    // Every write through a section refreshes the checksum, a pass over the image. While a
    // batch lives the refresh waits and is done once when the last batch ends, so applying
    // every word of a section costs one pass, not one per word.
    class SumBatch
    {
    public:
        explicit SumBatch(GeneralIdromImage* image) : m_image(image)
        {
            if (m_image)
                ++m_image->m_batches;
        }
        ~SumBatch();
        SumBatch(const SumBatch&) = delete;
        SumBatch& operator=(const SumBatch&) = delete;

    private:
        GeneralIdromImage* m_image;
    };

private:
    std::vector<std::uint32_t> m_words;
    std::int32_t m_tail;
    int m_batches = 0;
    bool m_sumDue = false; // a refresh was asked for during a batch
    bool m_readFailed = true;
};

// A general image on a 24Cxx EEPROM, from a word address of its own.
class GeneralI2CIdromImage : public GeneralIdromImage
{
public:
    GeneralI2CIdromImage(I2CDevice* device, std::uint32_t words, std::int32_t tail,
                         std::uint32_t wordAddress = 0);

    bool Load(std::uint32_t address, std::span<std::uint32_t> words, std::uint32_t count) override;
    bool Save(std::uint32_t address, std::span<const std::uint32_t> words,
              std::uint32_t count) override;

private:
    I2CDevice* m_device;
    std::uint32_t m_base;
};

// A window of a general image whose last words are validity words, one per range. Unlike the
// I2C sections, a section without validity words is never valid.
class GeneralRomSection : public IdromWordSection<GeneralIdromImage>
{
public:
    using IdromWordSection::IdromWordSection;

    bool IsValid() const { return IsRangeValid(0); }
    bool IsRangeValid(std::int32_t k) const
    {
        return k >= 0 && k < ValidityWordCount() && ValidityWord(k) == 1;
    }
    // The checksum is not recomputed.
    void SetValid(std::int32_t value) { SetValidityWord(0, value); }
    void SetRangeValid(std::int32_t k, std::int32_t value) { SetValidityWord(k, value); }
};

// Offsets and gains of n channels, a reserved word and a validity word.
class GeneralCalibrationSection : public GeneralRomSection
{
public:
    GeneralCalibrationSection(GeneralIdromImage* image, std::int32_t start, std::int32_t channels,
                              std::int32_t scale, IGainCalibrationDevice* device);

    std::uint32_t ToCode(float x) const { return m_cal.ToCode(x); }
    float FromCode(std::uint32_t code) const { return m_cal.FromCode(code); }
    std::int32_t Scale() const { return m_cal.Scale(); }
    float Offset(std::uint32_t i) const { return m_cal.Offset(i); }
    float Gain(std::uint32_t i) const { return m_cal.Gain(i); }
    void SetOffset(std::uint32_t i, float x) { m_cal.SetOffset(i, x); }
    void SetGain(std::uint32_t i, float g) { m_cal.SetGain(i, g); }
    void ApplyDefaults() { m_cal.ApplyDefaults(); }
    // The stored values when the section is valid, else the defaults.
    void Apply();

private:
    CalibrationWords<GeneralCalibrationSection> m_cal;
};

// Offsets and gains of n channels for each of r input ranges (range k from word 2kn), a
// reserved word, then one validity word per range; each channel has a selected range.
class GeneralRangedCalibrationSection : public GeneralRomSection
{
public:
    GeneralRangedCalibrationSection(GeneralIdromImage* image, std::int32_t start,
                                    std::int32_t ranges, std::int32_t channels, std::int32_t scale,
                                    IGainCalibrationDevice* device);

    std::uint32_t ToCode(float x) const;
    float FromCode(std::uint32_t code) const;
    std::int32_t Scale() const { return m_scale; }
    std::int32_t Ranges() const { return m_ranges; }
    std::int32_t Channels() const { return m_channels; }

    std::int32_t RangeOf(std::int32_t channel) const;
    void SetRangeOf(std::int32_t channel, std::int32_t range);

    float Offset(std::int32_t range, std::int32_t channel) const;
    float Gain(std::int32_t range, std::int32_t channel) const;
    void SetOffset(std::int32_t range, std::int32_t channel, float x);
    void SetGain(std::int32_t range, std::int32_t channel, float g);
    void ApplyDefaults();
    // Each channel gets its selected range's values when that range is valid, else offset 0
    // and gain 1.0.
    void Apply();

private:
    // Word of a range's channel offset (gain: + n), or -1 when either lies outside.
    std::int64_t WordOf(std::int32_t range, std::int32_t channel) const;

    std::int32_t m_ranges;
    std::int32_t m_channels;
    std::int32_t m_scale;
    IGainCalibrationDevice* m_device;
    std::vector<std::int32_t> m_selected;
};

} // namespace Corvane
