#include "support/SyncObject.h"

#include <vector>

namespace Corvane {

SyncObject::~SyncObject()
{
    DetachOwners();
}

void SyncObject::NotifyOwners()
{
    std::lock_guard hold(m_ownersLock);
    for (auto& [key, link] : m_owners)
        link->Signalled();
}

void SyncObject::AddOwner(SyncObjectOwner* link)
{
    std::lock_guard hold(m_ownersLock);
    m_owners[link->Key()] = link;
}

void SyncObject::RemoveOwner(const void* key)
{
    std::lock_guard hold(m_ownersLock);
    m_owners.erase(key);
}

void SyncObject::DetachOwners()
{
    // The links are called without our lock: they take their set's lock, which a scanning
    // waiter holds while it asks this object for its state.
    std::vector<SyncObjectOwner*> links;
    {
        std::lock_guard hold(m_ownersLock);
        for (auto& [key, link] : m_owners)
            links.push_back(link);
        m_owners.clear();
    }
    for (auto* link : links)
        link->Removed(this);
}

} // namespace Corvane
