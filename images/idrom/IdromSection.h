#pragma once

#include "images/idrom/IdromView.h"

#include <algorithm>
#include <cstdint>

namespace Corvane {

// A window of `total` words from word `start` of an image, whose last `validity` words are
// validity words, not payload. The window is usable only while it lies inside the image's
// words (an image may shrink after the section was built); otherwise it has no words, reads 0
// and takes no write. Writes refresh the image's own checksum.
template <class Image> class IdromWordSection : public IIdromViewable, public IdromIoDG
{
public:
    IdromWordSection(Image* image, std::int32_t start, std::int32_t payloadWords,
                     std::int32_t validityWords)
        : m_image(image), m_start(std::max(0, start)), m_validity(std::max(0, validityWords)),
          m_total(std::int64_t(std::max(0, payloadWords)) + m_validity)
    {
        SetView(this);
    }
    IdromWordSection(const IdromWordSection&) = delete;
    IdromWordSection& operator=(const IdromWordSection&) = delete;

    const std::uint32_t* ConstData() const override
    {
        return Fits() ? m_image->ConstData() + m_start : nullptr;
    }
    std::uint32_t* Data() override { return Fits() ? m_image->Data() + m_start : nullptr; }
    std::uint64_t TotalWords() const override { return Fits() ? std::uint64_t(m_total) : 0; }
    std::uint64_t ChecksumWords() const override { return Fits() ? std::uint64_t(m_validity) : 0; }
    void UpdateChecksum() override
    {
        if (m_image)
            m_image->UpdateChecksum();
    }

    // Every payload word 0, through the accessors.
    void Clear()
    {
        for (std::uint64_t i = 0; i < Words(); ++i)
            SetInt(std::uint32_t(i), 0);
    }
    [[nodiscard]] bool Read() { return m_image && m_image->Read(); }
    [[nodiscard]] bool Write() { return m_image && m_image->Write(); }

    std::int32_t ValidityWordCount() const { return Fits() ? m_validity : 0; }
    // Validity word k, or 0 when there is none.
    std::uint32_t ValidityWord(std::int32_t k) const
    {
        if (k < 0 || k >= ValidityWordCount())
            return 0;
        return ConstData()[m_total - m_validity + k];
    }
    // Validity word k := value & 0xFF; the image's checksum is left as it is.
    void SetValidityWord(std::int32_t k, std::int32_t value)
    {
        if (k < 0 || k >= ValidityWordCount())
            return;
        Data()[m_total - m_validity + k] = std::uint32_t(value) & 0xFF;
    }

    Image* Owner() const { return m_image; }
    std::int32_t Start() const { return m_start; }

private:
    bool Fits() const
    {
        return m_image && std::uint64_t(m_start) + std::uint64_t(m_total) <= m_image->TotalWords();
    }

    Image* m_image;
    std::int32_t m_start;
    std::int32_t m_validity;
    std::int64_t m_total;
};

// Offsets (words 0 to n-1) and gains (words n to 2n-1) of n channels as floats, pushed to a
// calibration device as integer codes: the offset truncated, the gain times the scale.
template <class Section> class CalibrationWords
{
public:
    CalibrationWords(Section& section, std::int32_t channels, std::int32_t scale,
                     IGainCalibrationDevice* device)
        : m_section(section), m_channels(std::max(0, channels)), m_scale(scale), m_device(device)
    {
    }

    std::uint32_t ToCode(float x) const
    {
        return std::uint32_t(TruncateToCode(x * float(m_scale)));
    }
    float FromCode(std::uint32_t code) const
    {
        return m_scale == 0 ? 0.0f : float(code) / float(m_scale);
    }
    std::int32_t Scale() const { return m_scale; }
    std::int32_t Channels() const { return m_channels; }

    float Offset(std::uint32_t i) const { return i < Count() ? m_section.Float(i) : 0.0f; }
    float Gain(std::uint32_t i) const { return i < Count() ? m_section.Float(Count() + i) : 0.0f; }
    void SetOffset(std::uint32_t i, float x)
    {
        if (i >= Count())
            return;
        m_section.SetFloat(i, x);
        if (m_device)
            m_device->SetOffset(i, TruncateToCode(x));
    }
    void SetGain(std::uint32_t i, float g)
    {
        if (i >= Count())
            return;
        m_section.SetFloat(Count() + i, g);
        if (m_device)
            m_device->SetGain(i, TruncateToCode(g * float(m_scale)));
    }
    void ApplyDefaults()
    {
        for (std::uint32_t i = 0; i < Count(); ++i) {
            SetOffset(i, 0.0f);
            SetGain(i, 1.0f);
        }
    }
    // Pushes the stored values to the device (and writes them back).
    void ApplyStored()
    {
        for (std::uint32_t i = 0; i < Count(); ++i) {
            SetOffset(i, Offset(i));
            SetGain(i, Gain(i));
        }
    }

private:
    std::uint32_t Count() const { return std::uint32_t(m_channels); }

    Section& m_section;
    std::int32_t m_channels;
    std::int32_t m_scale;
    IGainCalibrationDevice* m_device;
};

} // namespace Corvane
