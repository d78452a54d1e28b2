/*
 * Drives the GPS receiver by reading and writing UART, control and trigger words in the module
 * logic. Sending polls the ready bit of the status word before writing the data word, while
 * receiving takes a byte without looking at the count, which is reported separately. Switching the
 * receiver also goes through the device map, which holds the interrupt mask.
 */
#include "timing/melk/MelkTimingGps.h"

#include "support/TimeSource.h"
#include "timing/melk/MelkTimingDeviceMap.h"

namespace Corvane {

using L = MelkTimingGpsLayout;

Melk_Timing_Gps::Melk_Timing_Gps(Melk_TimingDeviceMap* map, IAddressingSpace& space)
    : m_map(map), m_status(space), m_data(space, L::UartData), m_control(space), m_trigger(space)
{
    Log().SetPrefix("Melk_Timing_Gps");
}

Melk_Timing_Gps::~Melk_Timing_Gps() = default;

void Melk_Timing_Gps::EnableReceiver(bool on)
{
    // The mask stays 0 through the whole switch; only the enable path sets the GPS bit again, as
    // its last step, after reset is released and the settle time has passed.
    m_map->EnableInterrupts(0);
    m_control.SetBit(L::ReceiverReset.shift, true);
    if (on) {
        m_control.SetBit(L::ReceiverReset.shift, false);
        TimeSource().SleepMs(ReceiverSettleMs);
        m_control.SetBit(L::ReceiverEnable.shift, true);
        m_map->EnableInterrupts(MelkTimingLayout::GpsInterrupt);
    } else {
        m_control.SetBit(L::ReceiverReset.shift, true);
        TimeSource().SleepMs(ReceiverSettleMs);
        m_control.SetBit(L::ReceiverEnable.shift, false);
    }
}

bool Melk_Timing_Gps::ReceiverEnabled()
{
    // Answers from the shadow, so it tells what was last commanded, not what the hardware reports.
    return L::ReceiverEnable.Get(m_control.Shadow()) != 0;
}

bool Melk_Timing_Gps::Restart()
{
    Enable(true);
    return true;
}

void Melk_Timing_Gps::ArmTrigger()
{
    m_trigger.SetBit(L::TriggerArm.shift, false);
}

int Melk_Timing_Gps::ReceiveCount()
{
    return static_cast<int>(L::ReceiveCount.Get(m_status.Read()));
}

bool Melk_Timing_Gps::TransmitterReady()
{
    return L::TransmitReady.Get(m_status.Read()) != 0;
}

void Melk_Timing_Gps::TransmitByte(char c)
{
    bool ready = TransmitterReady();
    if (!ready && !m_transmitStalled) {
        for (int i = 0; i < TransmitPolls && !ready; ++i) {
            TimeSource().SleepMs(TransmitPollMs);
            ready = TransmitterReady();
        }
        if (!ready) {
            m_transmitStalled = true;
            Log().Log("Melk_Timing_Gps::TransmitByte: transmitter not ready after " +
                      std::to_string(TransmitPolls * TransmitPollMs) +
                      " ms, bytes dropped until it is");
        }
    }
    if (!ready) {
        ++m_dropped;
        return;
    }
    // One ready reading ends the stall, so the next busy spell gets the full wait again.
    m_transmitStalled = false;
    // The character widened as a signed char, as the logic expects.
    m_data.Write(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))));
}

char Melk_Timing_Gps::ReceiveByte()
{
    // Keeps the low 8 bits: a word of 0x1B5 gives the character 0xB5.
    return static_cast<char>(L::DataByte.Get(m_data.Read()));
}

void Melk_Timing_Gps::SetUartMode(int mode)
{
    // The mode shares its word with the ready bit and receive count, so the other bits go back as
    // read: 0x2B with mode 2 becomes 0x2A.
    const std::uint32_t word = m_status.Read();
    m_status.Write((word & ~L::UartMode.Mask()) |
                   L::UartMode.Put(static_cast<std::uint32_t>(mode)));
}

int Melk_Timing_Gps::UartMode()
{
    return static_cast<int>(L::UartMode.Get(m_status.Read()));
}

} // namespace Corvane
