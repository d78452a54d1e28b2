#pragma once

#include "support/EventHandler.h"

#include <stdexcept>

namespace Corvane {

// The pin of a tuning event. Tuning events carry references to the values a plan is about to
// write, so their handler must run before the plan goes on: binding a handler that a queuing
// synchroniser would run later is refused with std::logic_error, whichever comes first. Wiring
// that bypasses this class (the base class's SetSynchronization, the public SetSynchronizer)
// is refused when the event fires, before any handler could see it.
template <class E> class TuningEventHandler : public Tether::EventHandler<E>
{
public:
    static constexpr int QueuingSynchronization = 1;

    template <class Owner, class Class> void Connect(Owner* owner, void (Class::*member)(E&))
    {
        Refuse(this->Synchronization());
        Tether::EventHandler<E>::Connect(owner, member);
    }

    void Connect(std::unique_ptr<Tether::CommonEventPointer<E>> binding)
    {
        Refuse(this->Synchronization());
        Tether::EventHandler<E>::Connect(std::move(binding));
    }

    void SetSynchronization(int type)
    {
        if (this->IsConnected())
            Refuse(type);
        Tether::EventHandler<E>::SetSynchronization(type);
        m_approved = this->Synchronizer();
    }

    void Fire(E& event)
    {
        if (!this->IsConnected())
            return;
        const auto* synchronizer = this->Synchronizer();
        if (synchronizer &&
            (synchronizer != m_approved || this->Synchronization() == QueuingSynchronization))
            Refuse(QueuingSynchronization);
        Tether::EventHandler<E>::Fire(event);
    }
    void Fire(E&& event) { Fire(event); }

private:
    // The synchroniser this class's own SetSynchronization made; any other was set past it.
    const Tether::EventSynchronizerIntf* m_approved = nullptr;

    static void Refuse(int type)
    {
        if (type == QueuingSynchronization)
            throw std::logic_error(
                "a tuning event handler must run before the plan goes on; a queued handler "
                "would see values that no longer exist");
    }
};

} // namespace Corvane
