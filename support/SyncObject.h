#pragma once

#include "support/Noncopyable.h"

#include <Poco/Mutex.h>
#include <map>
#include <mutex>

namespace Corvane {

class SyncObject;

// Link from a waitable object to one wait set that holds it.
class SyncObjectOwner
{
public:
    // Identity of the wait set; an object keeps one link per set.
    virtual const void* Key() const = 0;
    // The object was signalled.
    virtual void Signalled() = 0;
    // The object is being destroyed.
    virtual void Removed(SyncObject* object) = 0;
    virtual ~SyncObjectOwner() = default;
};

// Base of the waitable objects. Keeps the links of the wait sets that hold the object and tells
// them when it is signalled or destroyed.
class SyncObject : public Noncopyable
{
public:
    virtual ~SyncObject();

    // Waits at most `ms` milliseconds (-1: without limit) for the object; true when it passed.
    virtual bool Wait(int ms) = 0;
    virtual bool IsSet() = 0;

    // Calls Signalled on every owner link, in key order.
    void NotifyOwners();

    // Enters `link` under its key; a second link for the same set replaces the first.
    void AddOwner(SyncObjectOwner* link);
    void RemoveOwner(const void* key);

protected:
    SyncObject() = default;

    // Tells every owner that the object goes away. Derived destructors call it first, so no
    // wait set scans an object whose members are already gone.
    void DetachOwners();

private:
    // The small locks of the wait objects are Poco mutexes: they release their OS mutex when
    // destroyed, so a race checker never takes a new object for an old one at the same address.
    Poco::FastMutex m_ownersLock;
    std::map<const void*, SyncObjectOwner*> m_owners;
};

} // namespace Corvane
