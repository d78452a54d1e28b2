#pragma once

#include "board/identity/IdentityLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace Sim {

// Words 0-3 of the logic's window 0: the logic version, the peripherals word (application
// reset, LEDs, run bit), the bitstream date and the sub-revision. The identity is configurable
// and read-only to the host. Setting the application-reset bit clears data-path state only: the
// hook given to OnAppReset runs (the packet engine's production and sequence counters); no
// configuration register changes.
class IdentityModel final : public BlockModel
{
public:
    struct Identity
    {
        std::uint32_t boardType = 3; // Tarvo-Sorva
        std::uint32_t revision = 0x0102;
        std::uint32_t variant = 1;
        std::uint32_t pcbRevision = 2;
        std::uint32_t chip = 0;
        // Bitstream build time; the defaults make a valid date.
        std::uint32_t year = 2026, month = 12, day = 1, hour = 9, minute = 30, second = 15;
        std::uint32_t subRevision = 7;
        std::uint32_t subRevisionLow = 0;
        // The PCI interface logic's version word, in the PCI register space.
        std::uint32_t pciRevision = 0x0104;
        std::uint32_t pciFamily = 1;
    };

    static constexpr std::uint32_t Words = Corvane::IdentityLayout::Words;
    static constexpr Window kWindow{SimulatedBoard::Second, Corvane::IdentityLayout::Window, Words};

    IdentityModel();
    explicit IdentityModel(const Identity& identity);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetIdentity(const Identity& identity);
    Identity CurrentIdentity() const;
    // Words as the host reads them.
    static std::uint32_t VersionWord(const Identity& identity);
    static std::uint32_t DateWord(const Identity& identity);
    static std::uint32_t SubRevisionWord(const Identity& identity);
    static std::uint32_t PciVersionWord(const Identity& identity);

    // Runs on the writing thread each time the reset bit goes from clear to set.
    void OnAppReset(std::function<void()> hook);
    std::uint32_t AppResets() const;
    std::uint32_t PeripheralsWord() const;

private:
    mutable std::mutex m_lock; // guards every field
    Identity m_identity;
    std::uint32_t m_peripherals = 0;
    std::uint32_t m_appResets = 0;
    std::function<void()> m_onAppReset;
};

} // namespace Sim
