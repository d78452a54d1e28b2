#pragma once

#include "support/CriticalSection.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace Corvane {
class IAddressingSpace;
class Register;
} // namespace Corvane

namespace CorvaneKernel::Osal {

class IOsDeviceDebugUI;

// The board's interrupt words between the interrupt waiter (the only producer) and the board's
// one consumer, oldest first, without a size limit. Every queued word is also handed to the
// device debug hook and, when the board names one, acknowledged by writing 0 to a register.
class InterruptWordQueue
{
public:
    explicit InterruptWordQueue(IOsDeviceDebugUI& debugHook);
    ~InterruptWordQueue();
    InterruptWordQueue(const InterruptWordQueue&) = delete;
    InterruptWordQueue& operator=(const InterruptWordQueue&) = delete;

    // Called by the waiter only. The word is queued before anything else happens.
    void Push(std::uint32_t word);
    std::int64_t Pending();
    // The oldest word, removed; 0 when the queue is empty.
    std::uint32_t Next();
    void Clear();
    // Replaces the acknowledge register by a new one at `index` of `space`.
    void SetAcknowledgeRegister(Corvane::IAddressingSpace& space, std::uint32_t index);

private:
    IOsDeviceDebugUI* m_debugHook;
    Corvane::CriticalSection m_ackLock; // the register may be replaced while the waiter runs
    std::unique_ptr<Corvane::Register> m_ack;
    Corvane::CriticalSection m_lock;
    std::deque<std::uint32_t> m_words;
};

} // namespace CorvaneKernel::Osal
