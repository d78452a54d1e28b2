/*
 * Queues interrupt words under m_lock and acknowledges them through an optional register under
 * m_ackLock; the two locks are not held together.
 */
#include "device/InterruptWordQueue.h"

#include "device/OsDevice.h"
#include "device/Register.h"

namespace CorvaneKernel::Osal {

InterruptWordQueue::InterruptWordQueue(IOsDeviceDebugUI& debugHook) : m_debugHook(&debugHook) {}

InterruptWordQueue::~InterruptWordQueue() = default;

void InterruptWordQueue::Push(std::uint32_t word)
{
    {
        Corvane::CriticalSectionLock hold(m_lock);
        m_words.push_back(word);
    }
    // m_lock is already released, so the consumer can take the word while the hook and the
    // register write run.
    m_debugHook->RecordInterrupt(word);
    Corvane::CriticalSectionLock hold(m_ackLock);
    if (m_ack)
        m_ack->Write(0);
}

std::int64_t InterruptWordQueue::Pending()
{
    Corvane::CriticalSectionLock hold(m_lock);
    return static_cast<std::int64_t>(m_words.size());
}

std::uint32_t InterruptWordQueue::Next()
{
    std::uint32_t word;
    {
        Corvane::CriticalSectionLock hold(m_lock);
        // A queued word may itself be 0, so the result alone does not show an empty queue; Pending
        // does.
        if (m_words.empty())
            return 0;
        word = m_words.front();
    }
    Corvane::CriticalSectionLock hold(m_lock);
    m_words.pop_front();
    return word;
}

void InterruptWordQueue::Clear()
{
    Corvane::CriticalSectionLock hold(m_lock);
    m_words.clear();
}

void InterruptWordQueue::SetAcknowledgeRegister(Corvane::IAddressingSpace& space,
                                                std::uint32_t index)
{
    auto reg = std::make_unique<Corvane::Register>(space, index);
    // The old register is destroyed under the lock, so Push cannot be writing through it.
    Corvane::CriticalSectionLock hold(m_ackLock);
    m_ack = std::move(reg);
}

} // namespace CorvaneKernel::Osal
