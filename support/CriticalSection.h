#pragma once

#include <memory>

namespace Poco {
class Mutex;
}

namespace Corvane {

// Recursive lock embedded by nearly every thread-shared object. The mutex exists between
// Create and Destroy; the holder may lock again (each Lock needs one Unlock).
class CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Create();
    void Destroy();
    bool Lock();
    // Takes the lock only when that needs no wait.
    bool TryLock();
    bool Unlock();
    // True only when another thread holds the lock; a lock held by the caller reads as free.
    bool IsLocked();

private:
    std::unique_ptr<Poco::Mutex> m_mutex;
};

// Holds a CriticalSection for the lifetime of a scope.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CriticalSectionLock() { m_cs.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_cs;
};

} // namespace Corvane
