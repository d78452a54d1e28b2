#include "support/MultipleObjects.h"

#include <algorithm>

namespace Corvane {

void MoSyncObjectOwner::Signalled()
{
    m_set->Signalled();
}

void MoSyncObjectOwner::Removed(SyncObject* object)
{
    m_set->Drop(object);
    // Wake a waiter so that it sees the set has become unusable.
    m_set->Signal();
}

MultipleObjects::MultipleObjects() = default;

MultipleObjects::~MultipleObjects()
{
    std::vector<SyncObject*> members;
    {
        std::lock_guard hold(m_entriesLock);
        for (const auto& entry : m_entries)
            if (entry.inUse &&
                std::find(members.begin(), members.end(), entry.object) == members.end())
                members.push_back(entry.object);
    }
    for (auto* member : members)
        member->RemoveOwner(this);
}

bool MultipleObjects::Add(SyncObject* object, int id)
{
    if (!object)
        return false;
    {
        std::lock_guard hold(m_entriesLock);
        m_entries.push_back({true, object, id});
        m_valid = std::all_of(m_entries.begin(), m_entries.end(),
                              [](const Entry& entry) { return entry.inUse; });
    }
    // Registered before the state is read, so a Set in between is never lost (at worst it
    // leaves a surplus count).
    object->AddOwner(&m_link);
    if (object->IsSet())
        m_wake.Release(1);
    return true;
}

int MultipleObjects::Wait(int ms)
{
    for (;;) {
        if (!m_valid)
            return -1;
        if (!m_wake.Wait(ms))
            return 0;
        std::lock_guard hold(m_entriesLock);
        if (!m_valid)
            return -1;
        for (auto& entry : m_entries) {
            // Consumed without blocking: a member may have been reset or taken by another
            // waiter since it read as set.
            if (entry.inUse && entry.object->IsSet() && entry.object->Wait(0))
                return entry.id;
        }
        // A surplus count: wait again, with the full time-out.
    }
}

void MultipleObjects::Flush()
{
    while (m_wake.Count() != 0)
        m_wake.Wait(-1);
}

void MultipleObjects::Remove(SyncObject* object)
{
    if (Drop(object))
        object->RemoveOwner(this);
    Signal();
}

void MultipleObjects::Signal()
{
    m_wake.Release(1);
}

void MultipleObjects::Signalled()
{
    m_wake.Release(1);
}

bool MultipleObjects::Drop(SyncObject* object)
{
    std::lock_guard hold(m_entriesLock);
    auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                              [object](const Entry& e) { return e.inUse && e.object == object; });
    if (entry == m_entries.end())
        return false;
    *entry = {false, nullptr, entry->id};
    m_valid = false;
    return std::none_of(m_entries.begin(), m_entries.end(),
                        [object](const Entry& e) { return e.inUse && e.object == object; });
}

} // namespace Corvane
