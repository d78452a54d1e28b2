/*
 * Accesses a 32-bit register as two 16-bit halves, low half first, polling a status register
 * before each half.
 */
#include "device/Register.h"

#include "support/StopWatch.h"

namespace Corvane {

HpiRegister::HpiRegister(IAddressingSpace& space, std::uint32_t low, std::uint32_t high,
                         std::uint32_t status)
    : SplitRegister(space, low, high), m_status(space, status),
      m_stopWatch(std::make_unique<StopWatch>())
{
}

HpiRegister::~HpiRegister() = default;

bool HpiRegister::WaitReady()
{
    // Without memory behind the space the halves are dropped anyway; nothing to wait for.
    if (m_status.Space().IsNull())
        return true;
    m_stopWatch->Delay(1);
    m_stopWatch->Start();
    // Bit 3 of the status word signals ready; the stopwatch bounds the loop, and a timeout is
    // logged and returned as false.
    while ((m_status.Read() & 0x8u) == 0) {
        if (m_stopWatch->Elapsed() > ReadyTimeoutSeconds) {
            m_stopWatch->Stop();
            m_status.Space().Log().Log("HpiRegister::WaitReady() timeout");
            return false;
        }
    }
    m_stopWatch->Stop();
    return true;
}

std::uint32_t HpiRegister::Read()
{
    WaitReady();
    const std::uint32_t low = m_low.Read() & 0xFFFFu;
    WaitReady();
    // Halves 0x5678 and 0x1234 give 0x12345678. The shift discards the high register's upper 16
    // bits, so only the low half needs a mask.
    return low | (m_high.Read() << 16);
}

void HpiRegister::Write(std::uint32_t value)
{
    WaitReady();
    m_low.Write(value & 0xFFFFu);
    WaitReady();
    m_high.Write(value >> 16);
}

} // namespace Corvane
