#pragma once

#include <memory>
#include <utility>

namespace Corvane {
class ThunkerIntf;
struct PostCompletion;
} // namespace Corvane

namespace Tether {

// Base of every event. Events are copied when they are handed to another thread.
class Event
{
public:
    virtual ~Event() = default;
};

// A notification without data: timer ticks, start, stop and close signals.
class NotifyEvent : public Event
{
};

class BaseEventHandler;
class EventSynchronizerIntf;

// One post that runs its pin's function several times in a row: Run calls pin.Execute(event)
// once per item, in order, on the thread the post reaches, and may end early.
class EventBatch
{
public:
    virtual ~EventBatch() = default;
    virtual void Run(BaseEventHandler& pin, Event& event) = 0;
};

// One fired event on its way to the GUI thread: the pin that was fired and a copy of the event.
struct PostedEvent
{
    BaseEventHandler* handler = nullptr;
    std::unique_ptr<Event> event;
    // Set for a post whose sender waits until this very record has run.
    std::shared_ptr<Corvane::PostCompletion> completion;
    // Set for a batch, which runs in place of the one call of the handler.
    std::unique_ptr<EventBatch> batch;
};

// Carries posted events from any thread to the GUI thread and runs them there.
class EventSynchronizerIntf
{
public:
    virtual ~EventSynchronizerIntf() = default;
    // Takes the record. Returns true when it was handed to the GUI thread (and, for a waiting
    // kind, has run there); false when it ran at once on the calling GUI thread or stays queued.
    virtual bool Post(std::unique_ptr<PostedEvent> record) = 0;
    // A new, empty synchroniser of the same kind.
    virtual std::unique_ptr<EventSynchronizerIntf> Create() const = 0;
    // Runs every queued record on the calling thread; the argument is not used.
    virtual void Drain(Event& unused) = 0;
    virtual void Enqueue(std::unique_ptr<PostedEvent> record, Corvane::ThunkerIntf* thunker) = 0;
    // Releases senders that wait in Post (they get an exception) and lets later posts return at
    // once, until Resume. Nothing for kinds whose senders never wait.
    virtual void Abort() {}
    virtual void Resume() {}
    // Drops every queued record unexecuted. Only while no sender waits for one (after Abort).
    virtual void Discard() {}
};

// The synchroniser of a synchronisation type: 1 hands the event to the GUI thread and goes on,
// 2 also waits until it has run there; any other type has none (null).
std::unique_ptr<EventSynchronizerIntf> CreateSynchronizer(int type);

// An event pin. The synchroniser is not owned; null runs the bound function on the firing thread.
class BaseEventHandler
{
public:
    BaseEventHandler() = default;
    virtual ~BaseEventHandler() = default;
    BaseEventHandler(const BaseEventHandler&) = delete;
    BaseEventHandler& operator=(const BaseEventHandler&) = delete;

    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Runs the bound function with `event` on the calling thread, ignoring the synchroniser.
    virtual void Execute(Event& event) = 0;

    EventSynchronizerIntf* Synchronizer() const { return m_synchroniser; }
    // Uses `synchroniser` (not owned) for later fires; null runs them on the firing thread.
    void SetSynchronizer(EventSynchronizerIntf* synchroniser) { m_synchroniser = synchroniser; }

    // Releases a sender that waits for this pin's hand-off; see EventSynchronizerIntf::Abort.
    void AbortPosts()
    {
        if (m_synchroniser)
            m_synchroniser->Abort();
    }
    void ResumePosts()
    {
        if (m_synchroniser)
            m_synchroniser->Resume();
    }

private:
    EventSynchronizerIntf* m_synchroniser = nullptr;
};

class BaseEventPointer
{
public:
    virtual ~BaseEventPointer() = default;
};

template <class E> class CommonEventPointer : public BaseEventPointer
{
public:
    virtual void Invoke(E& event) = 0;
    virtual std::unique_ptr<CommonEventPointer> Clone(BaseEventHandler* handler) const = 0;
};

// Binds one member function of one owner to a pin. A null owner calls nothing.
template <class Owner, class E> class EventPointer : public CommonEventPointer<E>
{
public:
    using Member = void (Owner::*)(E&);

    EventPointer(BaseEventHandler* handler, Owner* owner, Member member)
        : m_handler(handler), m_owner(owner), m_member(member)
    {
    }

    void Invoke(E& event) override
    {
        if (m_owner)
            (m_owner->*m_member)(event);
    }

    std::unique_ptr<CommonEventPointer<E>> Clone(BaseEventHandler* handler) const override
    {
        return std::make_unique<EventPointer>(handler, m_owner, m_member);
    }

    BaseEventHandler* Handler() const { return m_handler; }

private:
    BaseEventHandler* m_handler;
    Owner* m_owner;
    Member m_member;
};

// A pin for events of type E with at most one binding.
template <class E> class StdEventHandler : public BaseEventHandler
{
public:
    StdEventHandler() = default;

    // Replaces the binding by `member` of `owner`.
    template <class Owner, class Class> void Connect(Owner* owner, void (Class::*member)(E&))
    {
        Disconnect();
        m_binding = std::make_unique<EventPointer<Class, E>>(this, owner, member);
    }

    // Takes a binding made elsewhere, for example a clone of another pin's.
    void Connect(std::unique_ptr<CommonEventPointer<E>> binding) { m_binding = std::move(binding); }

    void Disconnect() override { m_binding.reset(); }
    bool IsConnected() const override { return m_binding != nullptr; }
    const CommonEventPointer<E>* Binding() const { return m_binding.get(); }

    void Execute(Event& event) override
    {
        if (m_binding)
            m_binding->Invoke(static_cast<E&>(event));
    }

    // Unbound: nothing. With a synchroniser: a copy of the event is posted through it (the
    // bound function never sees `event` itself). Otherwise the bound function runs now with
    // `event`. Wiring (Connect, synchronisation) is done while no thread fires the pin.
    void Fire(E& event)
    {
        if (!m_binding)
            return;
        if (auto* synchroniser = Synchronizer()) {
            auto record = std::make_unique<PostedEvent>();
            record->handler = this;
            record->event = std::make_unique<E>(event);
            synchroniser->Post(std::move(record));
            return;
        }
        m_binding->Invoke(event);
    }

    void Fire(E&& event) { Fire(event); }

    // Fires `event` once per item of `batch`, as the batch decides: with a synchroniser in one
    // post (a waiting sender waits once for the whole batch), otherwise here. Unbound, the batch
    // still runs here, its calls doing nothing, so what it counts stays right.
    void FireBatch(E& event, std::unique_ptr<EventBatch> batch)
    {
        if (m_binding) {
            if (auto* synchroniser = Synchronizer()) {
                auto record = std::make_unique<PostedEvent>();
                record->handler = this;
                record->event = std::make_unique<E>(event);
                record->batch = std::move(batch);
                synchroniser->Post(std::move(record));
                return;
            }
        }
        batch->Run(*this, event);
    }

private:
    std::unique_ptr<CommonEventPointer<E>> m_binding;
};

// A pin that owns the synchroniser of its synchronisation type (0: none, 1: the GUI thread runs
// the function later, 2: the GUI thread runs it while the sender waits).
template <class E> class EventHandler : public StdEventHandler<E>
{
public:
    EventHandler() = default;
    // Queued records of a deleted pin are discarded with its synchroniser.
    ~EventHandler() override = default;

    void SetSynchronization(int type)
    {
        if (type == m_type)
            return;
        m_type = type;
        this->SetSynchronizer(nullptr);
        m_owned = CreateSynchronizer(type);
        this->SetSynchronizer(m_owned.get());
    }
    void SetSynchronization() { SetSynchronization(1); }
    int Synchronization() const { return m_type; }

private:
    int m_type = 0;
    std::unique_ptr<EventSynchronizerIntf> m_owned;
};

template <class E> class ThunkedEventHandler : public EventHandler<E>
{
public:
    ThunkedEventHandler() { this->SetSynchronization(1); }
};

template <class E> class SynchronizedEventHandler : public EventHandler<E>
{
public:
    SynchronizedEventHandler() { this->SetSynchronization(2); }
};

} // namespace Tether
