#pragma once

#include "support/Semaphore.h"
#include "support/SyncObject.h"

#include <Poco/Mutex.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane {

class MultipleObjects;

// The link a wait set registers with each of its members.
class MoSyncObjectOwner : public SyncObjectOwner
{
public:
    explicit MoSyncObjectOwner(MultipleObjects* set) : m_set(set) {}

    const void* Key() const override { return m_set; }
    void Signalled() override;
    void Removed(SyncObject* object) override;

private:
    MultipleObjects* m_set;
};

// Wait-any set: members are added with an id, and a wait returns the id of the first member,
// in the order of adding, that is set. Each signal of a member adds one wake count; a wait takes
// one count and then asks the members, so a member that stays set is reported once per signal.
// The set is filled before any thread waits on it; it is unusable (every wait returns -1) while
// it is empty and for good once a member was removed or destroyed.
class MultipleObjects
{
public:
    MultipleObjects();
    virtual ~MultipleObjects();
    MultipleObjects(const MultipleObjects&) = delete;
    MultipleObjects& operator=(const MultipleObjects&) = delete;

    // False for a null object. A member that is already set is reported by the next wait.
    bool Add(SyncObject* object, int id);
    // Id of the member that passed, 0 on time-out (ms = -1: without limit), -1 when unusable.
    // Passing consumes the member: an auto-reset event is cleared, a semaphore gives one count.
    int Wait(int ms);
    // Drops the wake counts that are left.
    void Flush();
    void Remove(SyncObject* object);
    // Adds a wake count without a member.
    void Signal();

private:
    friend class MoSyncObjectOwner;

    struct Entry
    {
        bool inUse;
        SyncObject* object;
        int id;
    };

    void Signalled();
    // Marks the first entry of `object` unused; true when no other entry still holds it.
    bool Drop(SyncObject* object);

    Poco::FastMutex m_entriesLock;
    std::vector<Entry> m_entries;
    std::atomic<bool> m_valid{false};
    MoSyncObjectOwner m_link{this};
    Semaphore m_wake{0, 0xFFFFFFFFu};
};

} // namespace Corvane
