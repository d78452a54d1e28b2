#pragma once

#include "device/Register.h"
#include "timing/gps/GpsReceivers.h"
#include "timing/melk/MelkTimingLayout.h"

#include <atomic>
#include <cstdint>

namespace Corvane {

class Melk_TimingDeviceMap;

class IMelk_TimingGps : public Gps_Cw25
{
};

// The Melk module's GPS receiver: a Cw25 engine on a small UART of the module logic, with a
// receiver enable and reset and the trigger register that arms a trigger on a whole GPS
// second. The device map pumps it on its interrupt thread; enable, commands and trigger times
// come from the GUI thread.
class Melk_Timing_Gps : public IMelk_TimingGps
{
public:
    using Layout = MelkTimingGpsLayout;

    class UartStatusRegister : public Register
    {
    public:
        UartStatusRegister(IAddressingSpace& space) : Register(space, Layout::UartStatus) {}
    };
    class GpsControlRegister : public ShadowRegister
    {
    public:
        GpsControlRegister(IAddressingSpace& space) : ShadowRegister(space, Layout::GpsControl, 0)
        {
        }
    };
    class GpsTriggerRegister : public ShadowRegister
    {
    public:
        GpsTriggerRegister(IAddressingSpace& space) : ShadowRegister(space, Layout::GpsTrigger, 0)
        {
        }
    };

    // The transmitter-ready wait polls every millisecond up to this many times.
    static constexpr int TransmitPolls = 100;
    static constexpr int TransmitPollMs = 1;
    static constexpr int ReceiverSettleMs = 10;

    Melk_Timing_Gps(Melk_TimingDeviceMap* map, IAddressingSpace& space);
    ~Melk_Timing_Gps() override;

    bool IsPresent() override { return true; }
    bool HasFix() override { return FixQuality() != 0; }
    void EnableReceiver(bool on) override;
    bool ReceiverEnabled() override;
    bool Restart() override;
    void OnStart() override {}
    void ArmTrigger() override;
    int ReceiveCount() override;
    // Waits for the transmitter at most TransmitPolls milliseconds; a byte it cannot send is
    // dropped with a trace line. Once a wait expired, the following bytes are dropped at once
    // until the transmitter reads ready again, so a command to a silent UART costs one wait.
    void TransmitByte(char c) override;
    char ReceiveByte() override;
    void SetUartMode(int mode) override;
    int UartMode() override;

    // Bytes TransmitByte dropped since construction.
    std::uint64_t DroppedBytes() const { return m_dropped.load(); }

private:
    bool TransmitterReady();

    Melk_TimingDeviceMap* m_map;
    UartStatusRegister m_status;
    Register m_data;
    GpsControlRegister m_control;
    GpsTriggerRegister m_trigger;
    bool m_transmitStalled = false; // GUI thread only
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace Corvane
