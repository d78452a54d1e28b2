#include "support/Semaphore.h"

#include <algorithm>

namespace Corvane {

Semaphore::Semaphore(std::uint32_t initial, std::uint32_t maximum)
    : m_maximum(maximum), m_count(std::min(initial, maximum))
{
    if (m_count != 0) {
        m_signal.Set();
        NotifyOwners();
    }
}

Semaphore::~Semaphore()
{
    DetachOwners();
}

bool Semaphore::Release(std::uint32_t n)
{
    CriticalSectionLock hold(m_lock);
    // Saturates instead of wrapping: a huge n must not shrink the count.
    const std::uint64_t sum = std::uint64_t{m_count} + n;
    m_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, m_maximum));
    const bool result = m_signal.Set();
    NotifyOwners();
    return result;
}

bool Semaphore::Wait(int ms)
{
    if (!m_signal.Wait(ms))
        return false;
    CriticalSectionLock hold(m_lock);
    // A pass on a bare Signal leaves the count at zero.
    if (m_count != 0)
        --m_count;
    if (m_count == 0)
        return true;
    // The signal is auto-reset: pass it on while counts remain.
    const bool result = m_signal.Set();
    NotifyOwners();
    return result;
}

bool Semaphore::IsSet()
{
    CriticalSectionLock hold(m_lock);
    return m_count != 0;
}

std::uint32_t Semaphore::Count()
{
    CriticalSectionLock hold(m_lock);
    return m_count;
}

bool Semaphore::Reset()
{
    CriticalSectionLock hold(m_lock);
    m_count = 0;
    return m_signal.Reset();
}

std::uint32_t Semaphore::TakeAll()
{
    CriticalSectionLock hold(m_lock);
    const std::uint32_t taken = m_count;
    m_count = 0;
    m_signal.Reset();
    return taken;
}

bool Semaphore::Signal()
{
    CriticalSectionLock hold(m_lock);
    const bool result = m_signal.Set();
    NotifyOwners();
    return result;
}

} // namespace Corvane
