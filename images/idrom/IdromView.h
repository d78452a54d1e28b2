#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// A view of an ID-ROM image as 32-bit words: the payload followed by its check words. The
// image is also addressed in bytes, 16-bit and 64-bit units, least significant first.
class IIdromViewable
{
public:
    virtual ~IIdromViewable() = default;
    virtual const std::uint32_t* ConstData() const = 0;
    virtual std::uint32_t* Data() = 0;
    virtual std::uint64_t TotalWords() const = 0;
    virtual std::uint64_t ChecksumWords() const = 0;
    virtual void UpdateChecksum() = 0;
};

// Typed access to a view's payload. An index at or beyond its unit's count reads 0 and writes
// nothing; every successful write refreshes the view's check words.
class IdromIoDG
{
public:
    explicit IdromIoDG(IIdromViewable* view = nullptr) : m_view(view) {}
    virtual ~IdromIoDG() = default;

    std::uint64_t Words() const;
    std::uint64_t Size() const { return Words(); }
    std::uint64_t Bytes() const { return 4 * Words(); }
    std::uint64_t Shorts() const { return Bytes() / 2; }
    std::uint64_t Doubles() const { return Bytes() / 8; }

    std::int32_t Int(std::uint32_t index) const;
    void SetInt(std::uint32_t index, std::int32_t value);
    float Float(std::uint32_t index) const;
    void SetFloat(std::uint32_t index, float value);
    double Double(std::uint32_t index) const;
    void SetDouble(std::uint32_t index, double value);
    std::uint32_t Short(std::uint32_t index) const;
    void SetShort(std::uint32_t index, std::uint32_t value);
    std::uint32_t Byte(std::uint32_t position) const;
    void SetByte(std::uint32_t position, std::uint32_t value);
    // Up to 4 × `words` characters from byte 4 × `start`, ending before the first 0 byte.
    std::string String(std::uint32_t start, std::int32_t words) const;
    // Writes the text over 4 × `words` bytes from byte 4 × `start`, cut to fit, 0-filled.
    void SetString(std::uint32_t start, std::uint32_t words, const std::string& text);

protected:
    void SetView(IIdromViewable* view) { m_view = view; }

private:
    IIdromViewable* m_view;
};

// The calibration registers of a converter set.
class IGainCalibrationDevice
{
public:
    virtual void SetOffset(std::uint32_t channel, std::int32_t code) = 0;
    virtual void SetGain(std::uint32_t channel, std::int32_t code) = 0;
    virtual ~IGainCalibrationDevice() = default;
};

// Float to a 32-bit code, truncated toward zero, saturating; NaN gives 0.
std::int32_t TruncateToCode(float value);

} // namespace Corvane
