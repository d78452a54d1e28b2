#pragma once

#include "board/flash/IdromLayout.h"
#include "images/idrom/IdromView.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// Page-level storage behind the ID-ROM pages (the board's SPI flash).
class IIdRomDevice
{
public:
    virtual void ErasePage(std::int32_t page) = 0;
    // Reads up to a page of words. False when the storage did not answer every read.
    [[nodiscard]] virtual bool ReadPage(std::int32_t page, std::uint32_t* words,
                                        std::uint32_t count) = 0;
    virtual void WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count) = 0;
    virtual std::uint32_t JedecId() = 0;
    virtual std::uint32_t DeviceId() = 0;
    virtual ~IIdRomDevice() = default;
};

// What the last load found in a page.
enum class IdromPageState {
    NotLoaded,
    Valid,      // the page sum is right
    Erased,     // every word reads 0xFFFFFFFF
    Unreadable, // the storage failed, or the sum is wrong
};

const char* IdromPageStateText(IdromPageState state);

// One ID-ROM page: its last word is the wrapping sum of the others (IdromLayout).
class TarvoIdromPage : public IIdromViewable, public IdromIoDG
{
public:
    static constexpr std::uint32_t PageWords = IdromLayout::PageWords;

    TarvoIdromPage(IIdRomDevice* device, std::int32_t page);
    TarvoIdromPage(const TarvoIdromPage&) = delete;
    TarvoIdromPage& operator=(const TarvoIdromPage&) = delete;

    // Every write through a view of the page refreshes the page sum, a pass over the whole
    // page. While a batch lives the refresh waits and is done once when the last batch ends, so
    // writing every word of a section costs one pass, not one per word.
    class SumBatch
    {
    public:
        explicit SumBatch(TarvoIdromPage& page) : m_page(page) { ++m_page.m_batches; }
        ~SumBatch();
        SumBatch(const SumBatch&) = delete;
        SumBatch& operator=(const SumBatch&) = delete;

    private:
        TarvoIdromPage& m_page;
    };

    const std::uint32_t* ConstData() const override { return m_image.data(); }
    std::uint32_t* Data() override { return m_image.data(); }
    std::uint64_t TotalWords() const override { return PageWords; }
    std::uint64_t ChecksumWords() const override { return 1; }
    void UpdateChecksum() override;

    // Reads the page and checks it; the image holds whatever was read.
    IdromPageState Load();
    // Erases the page, programs the image and reads it back; false when the flash does not
    // hold the image afterwards. Before the first Load and after one whose read failed the image
    // is not the page's: Store refuses, touching nothing, until a Load reads the page or Clear
    // sets the whole image.
    [[nodiscard]] bool Store();
    void Erase();
    void Clear();

    IdromPageState LoadState() const { return m_state; }
    // Defaults may be stored over a page only when it was found erased; a page that could not
    // be read is never overwritten.
    bool MayStoreDefaults() const { return m_state == IdromPageState::Erased; }
    bool SumMatches() const;

    IIdRomDevice* Device() const { return m_device; }
    std::int32_t PageNumber() const { return m_page; }

private:
    IIdRomDevice* m_device;
    std::vector<std::uint32_t> m_image;
    std::int32_t m_page;
    IdromPageState m_state = IdromPageState::NotLoaded;
    bool m_readFailed = true; // until a Load reads the page or Clear
    int m_batches = 0;
    bool m_sumDue = false; // a refresh was asked for during a batch
};

// Page 0: the board's system fields.
class TarvoSystemIdromPage : public TarvoIdromPage
{
public:
    using TarvoIdromPage::TarvoIdromPage;
    using L = IdromLayout;

    static constexpr std::uint32_t DefinedWords = L::SystemWords;

    std::string CharText() const;
    void SetCharText(const std::string& text);
    std::string CharA() const { return std::string(1, char(Int(L::CharA) & 0xFF)); }
    void SetCharA(const std::string& text) { SetInt(L::CharA, FirstCharacter(text)); }
    std::string CharB() const { return std::string(1, char(Int(L::CharB) & 0xFF)); }
    void SetCharB(const std::string& text) { SetInt(L::CharB, FirstCharacter(text)); }
    std::int32_t ValueA() const { return Int(L::ValueA); }
    void SetValueA(std::int32_t v) { SetInt(L::ValueA, v); }
    std::int32_t ValueB() const { return Int(L::ValueB); }
    void SetValueB(std::int32_t v) { SetInt(L::ValueB, v); }
    std::int32_t ValueC() const { return Int(L::ValueC); }
    void SetValueC(std::int32_t v) { SetInt(L::ValueC, v); }
    std::int32_t ValueD() const { return Int(L::ValueD); }
    void SetValueD(std::int32_t v) { SetInt(L::ValueD, v); }
    bool Flag() const { return Int(L::Flag) == 1; }
    void SetFlag(bool on) { SetInt(L::Flag, on ? 1 : 0); }
    std::string PackedText() const { return String(L::PackedText, L::PackedTextWords); }
    void SetPackedText(const std::string& text)
    {
        SetString(L::PackedText, L::PackedTextWords, text);
    }
    std::int32_t ValueE() const { return Int(L::ValueE); }
    void SetValueE(std::int32_t v) { SetInt(L::ValueE, v); }
    std::int32_t ValueF() const { return Int(L::ValueF); }
    void SetValueF(std::int32_t v) { SetInt(L::ValueF, v); }
    std::int32_t ValueG() const { return Int(L::ValueG); }
    void SetValueG(std::int32_t v) { SetInt(L::ValueG, v); }

private:
    static std::int32_t FirstCharacter(const std::string& text)
    {
        return text.empty() ? 0 : std::int32_t(static_cast<signed char>(text[0]));
    }
};

// A window on a page; its check words are the page's sum, not a sum of its own.
class TarvoIdromPageSection : public IIdromViewable, public IdromIoDG
{
public:
    // A section reaching past the page's payload is cut at its end.
    TarvoIdromPageSection(TarvoIdromPage* page, std::int32_t start, std::int32_t payloadWords,
                          std::int32_t checkWords);
    TarvoIdromPageSection(const TarvoIdromPageSection&) = delete;
    TarvoIdromPageSection& operator=(const TarvoIdromPageSection&) = delete;

    const std::uint32_t* ConstData() const override { return m_page->ConstData() + m_start; }
    std::uint32_t* Data() override { return m_page->Data() + m_start; }
    std::uint64_t TotalWords() const override { return m_total; }
    std::uint64_t ChecksumWords() const override { return m_check; }
    void UpdateChecksum() override { m_page->UpdateChecksum(); }

    void Clear();
    IdromPageState Load() { return m_page->Load(); }
    [[nodiscard]] bool Store() { return m_page->Store(); }

    TarvoIdromPage& Page() const { return *m_page; }

private:
    TarvoIdromPage* m_page;
    std::int32_t m_start;
    std::int32_t m_total;
    std::int32_t m_check;
};

// Per-channel offsets and gains (floats) of n channels, then one valid word (IdromLayout).
class TarvoCalibrationSection : public TarvoIdromPageSection
{
public:
    TarvoCalibrationSection(TarvoIdromPage* page, std::int32_t start, std::int32_t channels,
                            std::int32_t scale, IGainCalibrationDevice* device);

    bool IsValid() const;
    void SetValid(bool valid);
    float Offset(std::uint32_t channel) const { return Float(IdromLayout::OffsetWord(channel)); }
    float Gain(std::uint32_t channel) const
    {
        return Float(IdromLayout::GainWord(std::uint32_t(m_channels), channel));
    }
    std::int32_t Scale() const { return m_scale; }
    std::int32_t Channels() const { return m_channels; }
    void SetOffset(std::uint32_t channel, float offset);
    void SetGain(std::uint32_t channel, float gain);
    // Gain × scale, truncated; saturates at the 32-bit range, NaN gives 0.
    std::int32_t GainToCode(float gain) const;
    float CodeToGain(std::uint32_t code) const;
    // Offsets 0.0 and gains 1.0 into the image and the device.
    void ApplyDefaults();
    // The stored values to the device, or the defaults (with a trace line when the page sum is
    // wrong) when the section is not valid or its page is corrupt.
    void Apply();

private:
    std::int32_t m_channels;
    std::int32_t m_scale;
    IGainCalibrationDevice* m_device;
    TraceLog m_log{true, 5};
};

class IIdRom
{
public:
    virtual IIdRomDevice* Device() = 0;
    virtual TarvoSystemIdromPage* Page0() = 0;
    virtual TarvoIdromPage* Page1() = 0;
    virtual TarvoIdromPage* Page2() = 0;
    virtual TarvoIdromPage* Page3() = 0;
    virtual ~IIdRom() = default;
};

// Page 1's calibration made permanent after an open: a section that is not valid is marked
// valid and its page stored, but only over a page that was found erased. False when a store
// was due and did not take or was refused.
[[nodiscard]] bool MakeCalibrationPermanent(TarvoCalibrationSection& section);

} // namespace Corvane
