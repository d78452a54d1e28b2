/*
 * Carries word reads and writes from callers to mapped board memory and traces them. Write and
 * Read ask the derived space for its base at each call, so a base set or cleared later takes
 * effect from the next access. AddressingSpace keeps the base itself in an atomic pointer, while
 * WishboneBusSpace works it out from its parent, so the offsets of stacked windows add up.
 */
#include "device/AddressingSpace.h"

#include "platform/Mmio.h"
#include "support/StringUtils.h"

#include <charconv>
#include <string>

namespace Corvane {

namespace {

// Holds a pushed trace level for one access and pops it on every way out.
class PushedLevel
{
public:
    PushedLevel(TraceLog& log, int level) : m_log(log) { m_log.PushLevel(level); }
    ~PushedLevel() { m_log.PopLevel(); }
    PushedLevel(const PushedLevel&) = delete;
    PushedLevel& operator=(const PushedLevel&) = delete;

private:
    TraceLog& m_log;
};

// Whether a line of `level` would be written: only then is the level pushed and the line made.
bool WouldLog(const TraceLog& log, int level)
{
    return log.Enabled() && TraceLevelActive(level);
}

} // namespace

IAddressingSpace::IAddressingSpace() : m_log(true, 5) {}

IAddressingSpace::~IAddressingSpace() = default;

void IAddressingSpace::Write(std::uint32_t index, std::uint32_t value)
{
    if (IsNull())
        return;
    std::uint32_t* base = Base();
    if (base == nullptr) // the base went away since IsNull was asked
        return;
    // The index counts 32-bit words, so index 3 lands 12 bytes above the base.
    std::uint32_t* p = base + index;
    Platform::Mmio::Write32(p, value);

    if (!WouldLog(m_log, 6))
        return;
    PushedLevel level(m_log, 6);
    if (m_log.IsActive())
        m_log.Log("Reg[0x" + Hex(reinterpret_cast<std::uintptr_t>(p)) + " : " + Hex(index) +
                  "]=0x" + Hex(value));
}

std::uint32_t IAddressingSpace::Read(std::uint32_t index)
{
    if (IsNull())
        return 0;
    std::uint32_t* base = Base();
    if (base == nullptr)
        return 0;
    const std::uint32_t* p = base + index;
    // The word is read once and the trace line uses this copy, so tracing adds no second board
    // access.
    const std::uint32_t value = Platform::Mmio::Read32(p);

    if (!WouldLog(m_log, 7))
        return value;
    PushedLevel level(m_log, 7);
    if (m_log.IsActive())
        m_log.Log("0x" + Hex(value) + "=Reg[0x" + Hex(reinterpret_cast<std::uintptr_t>(p)) + " : " +
                  Hex(index) + "]");
    return value;
}

AddressingSpace::AddressingSpace(std::uint32_t* base) : m_base(base) {}

AddressingSpace::~AddressingSpace()
{
    m_base.store(nullptr);
    if (m_binder)
        m_binder->ForgetSpace(this);
}

void AddressingSpace::SetBase(std::uint32_t* base)
{
    // Pairs with the acquire loads in IsNull and Base: a thread that sees the new pointer also
    // sees what this thread wrote before setting it.
    m_base.store(base);
}

void AddressingSpace::SetBase(const IAddressingSpace& other)
{
    m_base.store(other.Base());
}

bool AddressingSpace::IsNull() const
{
    return m_base.load(std::memory_order_acquire) == nullptr;
}

bool AddressingSpace::IsValid() const
{
    return !IsNull();
}

std::uint32_t* AddressingSpace::Base() const
{
    return m_base.load(std::memory_order_acquire);
}

WishboneBusSpace::WishboneBusSpace(IAddressingSpace& parent, std::int32_t offset)
    : m_parent(&parent), m_offset(offset)
{
}

bool WishboneBusSpace::IsNull() const
{
    return m_parent->IsNull();
}

bool WishboneBusSpace::IsValid() const
{
    return m_parent->IsValid();
}

std::uint32_t* WishboneBusSpace::Base() const
{
    std::uint32_t* base = m_parent->Base();
    // A null parent base must stay null, since null plus an offset would pass the null checks in
    // Write and Read. The offset is in words: 0x10 on a base of 0x1000 gives 0x1040.
    return base == nullptr ? nullptr : base + m_offset;
}

} // namespace Corvane
