#include "support/CriticalSection.h"

#include <Poco/Mutex.h>

namespace Corvane {

// Constructed ready to use: owners embed the lock by value and lock it from their constructors.
CriticalSection::CriticalSection()
{
    Create();
}

CriticalSection::~CriticalSection() = default;

void CriticalSection::Create()
{
    if (!m_mutex)
        m_mutex = std::make_unique<Poco::Mutex>();
}

void CriticalSection::Destroy()
{
    m_mutex.reset();
}

bool CriticalSection::Lock()
{
    m_mutex->lock();
    return true;
}

bool CriticalSection::TryLock()
{
    return m_mutex->tryLock();
}

bool CriticalSection::Unlock()
{
    m_mutex->unlock();
    return true;
}

bool CriticalSection::IsLocked()
{
    if (!m_mutex->tryLock())
        return true;
    m_mutex->unlock();
    return false;
}

} // namespace Corvane
