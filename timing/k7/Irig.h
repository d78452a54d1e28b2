#pragma once

#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "timing/k7/IrigLayout.h"

#include <array>
#include <cstdint>

namespace Corvane {

struct IrigTime
{
    std::int32_t seconds = 0;
    std::int32_t minutes = 0;
    std::int32_t hours = 0;
    std::int32_t day = 0; // day of year, 1 for the first of January
};

class IRealTimeClock
{
public:
    virtual ~IRealTimeClock() = default;
    virtual bool IsValid() = 0;
    virtual bool DdsFlag() = 0;
    virtual std::uint32_t RawDate() = 0;
    virtual IrigTime Time() = 0;
    // The local calendar time of the decoded time in `year` (years since 1900).
    virtual std::int64_t ToTime64(int year) = 0;
    virtual void Initialize() = 0;
    virtual void DdsWrite(std::uint32_t address, std::uint32_t value) = 0;
};

// IRIG time of year in a BCD date word, and the DDS that disciplines the time base, programmed
// over the logic's small SPI engine. SPI waits poll five times 200 us apart; a time-out is logged
// and the sequence goes on.
class IRIG_RealTimeClock final : public ITarvoSubDevice, public IRealTimeClock
{
public:
    using Layout = IrigLayout;
    using Record = std::array<std::uint32_t, Layout::Words>;
    static constexpr Record DefaultRecord{0, 1, 2, 3, 4, 5, 6};

    IRIG_RealTimeClock(IRequires_Nothing& owner, IAddressingSpace& space,
                       const Record& record = DefaultRecord);

    // When enabled: Initialize.
    void Reset() override;
    void Configure() override {}

    bool IsValid() override { return !m_date.TestBit(Layout::InvalidBit); }
    bool DdsFlag() override { return m_control.TestBit(Layout::DdsFlagBit); }
    std::uint32_t RawDate() override { return m_date.Read(); }
    IrigTime Time() override;
    std::int64_t ToTime64(int year) override;
    // Stops the DDS, resets and programs it, loads the nominal count and word, and runs it. A
    // register write not sent ends it there, the DDS stopped.
    void Initialize() override;
    // Addresses 0 to 7; a larger one is refused with a log line. An engine that is not idle
    // before the load, or does not finish it, fails the write (logged once).
    void DdsWrite(std::uint32_t address, std::uint32_t value) override;

    static IrigTime Decode(std::uint32_t date);

    // False, logged, after the last poll.
    [[nodiscard]] bool WaitSpiIdle();
    void WaitSpiStart();
    void LoadSpi(std::uint32_t address, std::uint32_t value);
    bool SpiIdle() { return m_spiStatus.TestBit(Layout::SpiIdleBit); }
    std::uint32_t SpiData() { return m_spiData.Read(); }

private:
    [[nodiscard]] bool Send(std::uint32_t address, std::uint32_t value);
    void Pulse(int bit);

    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_date;
    Register m_unused;
    Register m_control;
    CachedShadowRegister m_spiControl;
    Register m_spiStatus;
    Register m_spiData;
    Register m_desiredCount;
    Register m_frequencyWord;
};

} // namespace Corvane
