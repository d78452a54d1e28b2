/*
 * Lets a test count the events posted through a pin while the wrapped synchroniser goes on doing
 * the real work. Each override hands its call to the owned inner object; Post() also raises a
 * public atomic counter.
 */
#pragma once

#include "support/EventHandler.h"

#include <atomic>
#include <memory>

namespace TestSupport {

// Passes a pin's posts on to the synchroniser it wraps and counts them.
class WatchingSynchronizer : public Tether::EventSynchronizerIntf
{
public:
    explicit WatchingSynchronizer(std::unique_ptr<Tether::EventSynchronizerIntf> inner)
        : m_inner(std::move(inner))
    {
    }
    std::atomic<int> posts{0};

    bool Post(std::unique_ptr<Tether::PostedEvent> record) override
    {
        // Counted before the hand-over, so a post the inner synchroniser answers with false is
        // included.
        ++posts;
        return m_inner->Post(std::move(record));
    }
    std::unique_ptr<Tether::EventSynchronizerIntf> Create() const override
    {
        // The new synchroniser comes unwrapped: posts made to it do not show in this counter.
        return m_inner->Create();
    }
    void Drain(Tether::Event& unused) override { m_inner->Drain(unused); }
    void Enqueue(std::unique_ptr<Tether::PostedEvent> record,
                 Corvane::ThunkerIntf* thunker) override
    {
        m_inner->Enqueue(std::move(record), thunker);
    }
    void Abort() override { m_inner->Abort(); }
    void Resume() override { m_inner->Resume(); }
    void Discard() override { m_inner->Discard(); }

private:
    std::unique_ptr<Tether::EventSynchronizerIntf> m_inner;
};

} // namespace TestSupport
