/*
 * Packs the configured identity into register words at each read, so a SetIdentity shows from the
 * next read on. The peripherals word is the one word a host can write, and a rise of its
 * application-reset bit is counted and passed to the hook. One mutex covers all of this state,
 * while the static word builders work purely on their argument.
 */
#include "sim/board/IdentityModel.h"

#include "board/identity/IdentityLayout.h"

namespace Sim {

using Corvane::IdentityLayout;
using Corvane::PeripheralsLayout;

IdentityModel::IdentityModel() : IdentityModel(Identity{}) {}

IdentityModel::IdentityModel(const Identity& identity) : m_identity(identity) {}

std::uint32_t IdentityModel::VersionWord(const Identity& id)
{
    using L = IdentityLayout;
    return L::Revision.Put(id.revision) | L::Variant.Put(id.variant) |
           L::PcbRevision.Put(id.pcbRevision) | L::BoardType.Put(id.boardType) |
           L::Chip.Put(id.chip);
}

std::uint32_t IdentityModel::DateWord(const Identity& id)
{
    using L = IdentityLayout;
    // The year is kept as an offset from 2000, so 2026 is stored as 26; an earlier year would
    // wrap, the subtraction being unsigned.
    return L::Second.Put(id.second) | L::Minute.Put(id.minute) | L::Hour.Put(id.hour) |
           L::Year.Put(id.year - 2000) | L::Month.Put(id.month) | L::Day.Put(id.day);
}

std::uint32_t IdentityModel::SubRevisionWord(const Identity& id)
{
    using L = IdentityLayout;
    return L::SubRevisionLow.Put(id.subRevisionLow) | L::SubRevisionHigh.Put(id.subRevision);
}

std::uint32_t IdentityModel::PciVersionWord(const Identity& id)
{
    using L = IdentityLayout;
    return L::PciRevision.Put(id.pciRevision) | L::PciFamily.Put(id.pciFamily);
}

std::uint32_t IdentityModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case IdentityLayout::LogicVersion:
        return VersionWord(m_identity);
    case PeripheralsLayout::ResetNLed:
        return m_peripherals;
    case IdentityLayout::BitstreamDate:
        return DateWord(m_identity);
    case IdentityLayout::SubRevision:
        return SubRevisionWord(m_identity);
    default:
        return 0;
    }
}

void IdentityModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != PeripheralsLayout::ResetNLed)
        return; // identity words are read-only
    std::function<void()> hook;
    {
        std::lock_guard hold(m_lock);
        const std::uint32_t resetBit = 1u << PeripheralsLayout::AppResetBit;
        // Compared with the stored word before it is replaced below: from zero, writing the bit as
        // 1, 1, 0, 1 counts two resets.
        if ((value & resetBit) && !(m_peripherals & resetBit)) {
            ++m_appResets;
            hook = m_onAppReset;
        }
        m_peripherals = value;
    }
    // Called unlocked so that the hook may use this model's own methods; the counter and the word
    // are already updated by then.
    if (hook)
        hook();
}

void IdentityModel::SetIdentity(const Identity& identity)
{
    std::lock_guard hold(m_lock);
    m_identity = identity;
}

IdentityModel::Identity IdentityModel::CurrentIdentity() const
{
    std::lock_guard hold(m_lock);
    return m_identity;
}

void IdentityModel::OnAppReset(std::function<void()> hook)
{
    std::lock_guard hold(m_lock);
    m_onAppReset = std::move(hook);
}

std::uint32_t IdentityModel::AppResets() const
{
    std::lock_guard hold(m_lock);
    return m_appResets;
}

std::uint32_t IdentityModel::PeripheralsWord() const
{
    std::lock_guard hold(m_lock);
    return m_peripherals;
}

} // namespace Sim
