/*
 * Brings up an Aurora serial link, runs its tests and gives access to the port's SFP or QSFP
 * transceivers. Link control and status go through one shadowed word, while the test enables and
 * the error count are in another. Initialize prepares the link and sets the lane field, Start
 * switches it on, and Stop leaves it in a state that needs Initialize again. The transceiver
 * classes hold no line state of their own: they turn a transceiver number into a bit position and
 * call back into the owning port.
 */
#include "board/links/Aurora.h"

#include "board/map/FieldValues.h"
#include "support/OsHelpers.h"

namespace Corvane {

namespace {

using L = AuroraLayout;

constexpr std::uint32_t kSfpTransceivers = 4;

// The management interface of a transceiver: an I2C device on its two pins.
I2CDeviceN MakeTransceiverI2c(I2CDeviceIntf* pins)
{
    // The device works through the pins pointer, so the pins object must outlive it and stay in
    // place.
    I2CDeviceN device(pins, L::TransceiverAddressByte, false, false);
    device.SetFinalNack(true);
    return device;
}

} // namespace

// The I2C pins of transceiver t in the port's I2C word.
class TarvoAurora::TransI2C_Impl final : public I2CDeviceIntf
{
public:
    // The transceiver number is added to each base bit, so transceiver 2 uses the bit two above
    // the one of transceiver 0. It is not range-checked here.
    TransI2C_Impl(TarvoAurora& owner, int t) : m_owner(&owner), m_t(t) {}
    void SetScl(bool on) override { m_owner->SetPinLine(L::SclDriveBit + m_t, on); }
    bool Scl() override { return m_owner->PinLine(L::SclInBit + m_t); }
    void SetSda(bool on) override { m_owner->SetPinLine(L::SdaDriveBit + m_t, on); }
    bool Sda() override { return m_owner->PinLine(L::SdaInBit + m_t); }

private:
    TarvoAurora* m_owner;
    int m_t;
};

// The four SFP transceivers of a port: lines in the SFP control word, pins in the I2C word.
class TarvoAurora::SfpIntf final : public IAuroraSfp
{
public:
    class TransceiverIntf final : public IAuroraSfpTransceiver
    {
    public:
        TransceiverIntf(TarvoAurora& owner, int t) : m_owner(&owner), m_t(t) {}
        void SetModuleEnabled(bool on) override
        {
            // The enable line is active low, so the value is inverted on writing and again on
            // reading.
            m_owner->SetControlLine(L::ModuleEnableNBit + m_t, !on);
        }
        bool ModuleEnabled() override { return !m_owner->ControlLine(L::ModuleEnableNBit + m_t); }
        // The SFP control word has no reset or low-power line in use here, hence the empty
        // setters.
        void SetModuleReset(bool) override {}
        bool ModuleReset() override { return false; }
        void SetRateSelect0(bool on) override
        {
            // Each transceiver has two rate-select bits, so the step is 2: transceiver 3 is six
            // bits above the base. The other lines step by 1.
            m_owner->SetControlLine(L::RateSelect0Bit + 2 * m_t, on);
        }
        bool RateSelect0() override { return m_owner->ControlLine(L::RateSelect0Bit + 2 * m_t); }
        void SetRateSelect1(bool on) override
        {
            m_owner->SetControlLine(L::RateSelect1Bit + 2 * m_t, on);
        }
        bool RateSelect1() override { return m_owner->ControlLine(L::RateSelect1Bit + 2 * m_t); }
        void SetLowPowerMode(bool) override {}
        bool LowPowerMode() override { return false; }
        bool TxFault() override { return m_owner->ControlLine(L::TxFaultBit + m_t); }
        // For an SFP the alarm is the receive-loss line; the QSFP class uses its interrupt line
        // instead.
        bool Alarm() override { return m_owner->ControlLine(L::RxLossBit + m_t); }
        bool ModuleAbsent() override { return m_owner->ControlLine(L::ModuleAbsentBit + m_t); }

    private:
        TarvoAurora* m_owner;
        int m_t;
    };

    // Each device takes the address of an element of m_pins, so m_pins must stay declared before
    // m_devices and this object must not be copied or moved.
    explicit SfpIntf(TarvoAurora& owner)
        : m_owner(&owner), m_transceivers{TransceiverIntf(owner, 0), TransceiverIntf(owner, 1),
                                          TransceiverIntf(owner, 2), TransceiverIntf(owner, 3)},
          m_pins{TransI2C_Impl(owner, 0), TransI2C_Impl(owner, 1), TransI2C_Impl(owner, 2),
                 TransI2C_Impl(owner, 3)},
          m_devices{MakeTransceiverI2c(&m_pins[0]), MakeTransceiverI2c(&m_pins[1]),
                    MakeTransceiverI2c(&m_pins[2]), MakeTransceiverI2c(&m_pins[3])}
    {
    }
    bool PortFlag() override { return m_owner->PortFlag(); }
    std::uint32_t TransceiverCount() override { return kSfpTransceivers; }
    IAuroraSfpTransceiver* Transceiver(std::uint32_t index) override
    {
        // An index of 4 or more gives transceiver 0, so the result is never null but may not be
        // the one asked for. TransceiverI2c does the same.
        return &m_transceivers[index < kSfpTransceivers ? index : 0];
    }
    I2CDeviceN* TransceiverI2c(std::uint32_t index) override
    {
        return &m_devices[index < kSfpTransceivers ? index : 0];
    }

private:
    TarvoAurora* m_owner;
    std::array<TransceiverIntf, kSfpTransceivers> m_transceivers;
    std::array<TransI2C_Impl, kSfpTransceivers> m_pins;
    std::array<I2CDeviceN, kSfpTransceivers> m_devices; // on m_pins
};

// The one QSFP transceiver of a port; its pins are those of transceiver 0.
class TarvoAurora::QSfpIntf final : public IAuroraSfp
{
public:
    class QTransceiverIntf final : public IAuroraSfpTransceiver
    {
    public:
        explicit QTransceiverIntf(TarvoAurora& owner) : m_owner(&owner) {}
        void SetModuleEnabled(bool on) override
        {
            m_owner->SetControlLine(L::QModuleEnableNBit, !on);
        }
        bool ModuleEnabled() override { return !m_owner->ControlLine(L::QModuleEnableNBit); }
        // Active low, like the enable line: asserting reset clears the bit.
        void SetModuleReset(bool on) override { m_owner->SetControlLine(L::QModuleResetNBit, !on); }
        bool ModuleReset() override { return !m_owner->ControlLine(L::QModuleResetNBit); }
        void SetRateSelect0(bool) override {}
        bool RateSelect0() override { return false; }
        void SetRateSelect1(bool) override {}
        bool RateSelect1() override { return false; }
        void SetLowPowerMode(bool on) override { m_owner->SetControlLine(L::QLowPowerBit, on); }
        bool LowPowerMode() override { return m_owner->ControlLine(L::QLowPowerBit); }
        bool TxFault() override { return false; }
        // The interrupt line is active low, so a cleared bit means an alarm.
        bool Alarm() override { return !m_owner->ControlLine(L::QInterruptNBit); }
        bool ModuleAbsent() override { return m_owner->ControlLine(L::QModuleAbsentBit); }

    private:
        TarvoAurora* m_owner;
    };

    explicit QSfpIntf(TarvoAurora& owner)
        : m_owner(&owner), m_transceiver(owner), m_pins(owner, 0),
          m_device(MakeTransceiverI2c(&m_pins))
    {
    }
    bool PortFlag() override { return m_owner->PortFlag(); }
    std::uint32_t TransceiverCount() override { return 1; }
    // With one transceiver the index is ignored.
    IAuroraSfpTransceiver* Transceiver(std::uint32_t) override { return &m_transceiver; }
    I2CDeviceN* TransceiverI2c(std::uint32_t) override { return &m_device; }

private:
    TarvoAurora* m_owner;
    QTransceiverIntf m_transceiver;
    TransI2C_Impl m_pins;
    // Declared after m_pins because it is built from its address.
    I2CDeviceN m_device; // on m_pins
};

// Only binds registers. For a link-only record the two SFP offsets are 0, so the transceiver flag
// has to keep the SFP registers from being used: word 0 may belong to another port.
TarvoAurora::TarvoAurora(IRequires_Nothing& /*requirements*/, int portKind,
                         IAddressingSpace& window, const Record& record)
    : m_portKind(portKind), m_hasTransceivers(record.transceivers),
      m_testControl(window, record.testControl), m_control(window, record.controlStatus, 0),
      m_port0(window, record.port0), m_port1(window, record.port1),
      m_sfpControl(window, record.sfpControl), m_sfpI2c(window, record.sfpI2c)
{
}

TarvoAurora::~TarvoAurora() = default;

// Without a set, Transceivers() returns null. The set keeps a reference to this port, so the port
// must stay at its address.
void TarvoAurora::ResolveRequirements()
{
    if (!Enabled() || !m_hasTransceivers)
        return;
    // Every kind other than QsfpPort gets the four-transceiver SFP set.
    if (m_portKind == QsfpPort)
        m_transceivers = std::make_unique<QSfpIntf>(*this);
    else
        m_transceivers = std::make_unique<SfpIntf>(*this);
}

bool TarvoAurora::IsPresent()
{
    // A disabled port is reported absent without touching the register.
    return Enabled() && m_testControl.Read() != L::Absent;
}

bool TarvoAurora::StatusBit(int bit)
{
    // Refreshes the shadow before testing, since status bits change without a write from here.
    // Each query is a separate sample, so two flags read in a row may come from different moments.
    return (m_control.Refresh() >> bit) & 1u;
}

void TarvoAurora::PulseControlBit(int bit)
{
    SetControlBit(bit, true);
    SetControlBit(bit, false);
}

// Logs the state at the moment of the call. The start methods call it right after starting, so it
// shows early errors, not the outcome of a test.
void TarvoAurora::LogErrors()
{
    Log().LogBool("Hard Error", HardError());
    Log().LogBool("Soft Error", SoftError());
    Log().LogBool("Frame Error", FrameError());
    Log().LogInt("ErrorCount", int(ErrorCount()), 10);
}

void TarvoAurora::Initialize(std::uint32_t lanes)
{
    // Control bit 0 stays low while control bit 1 is pulsed and the lane field is changed, and
    // rises only at the end. The sleeps give the link time to settle after each stage, so keep the
    // order.
    SetControlBit(L::Control0Bit, false);
    SetControlBit(L::Control1Bit, true);
    SetControlBit(L::Control1Bit, false);
    SleepMs(1);
    PulseControlBit(L::StrobeBit);
    // Limits the request to the largest value the lane field can hold.
    const std::uint32_t lane = Clamped(Log(), "Aurora lane setting", lanes, FieldMax(L::Lanes));
    // Replaces only the lane field; the other control bits keep their values.
    m_control.Write((m_control.Read() & ~L::Lanes.Mask()) | L::Lanes.Put(lane));
    SetControlBit(L::Control0Bit, true);
    SleepMs(5);
}

void TarvoAurora::Start()
{
    Log().Log("Aurora Start");
    // Lowering this bit first gives a fresh rising edge after the strobe, even if the link was
    // already started.
    SetControlBit(L::Control2Bit, false);
    PulseControlBit(L::StrobeBit);
    SetControlBit(L::Control2Bit, true);
}

// Leaves control bit 0 low and control bit 1 high. Start changes neither, so Initialize has to run
// before the link is started again.
void TarvoAurora::Stop()
{
    SetControlBit(L::Control2Bit, false);
    SetControlBit(L::Control0Bit, false);
    SetControlBit(L::Control1Bit, true);
}

void TarvoAurora::ClearControl()
{
    // Clears the whole control word, including the lane field set by Initialize.
    m_control.Write(0);
}

void TarvoAurora::InitTest(std::uint32_t lanes)
{
    Log().Log("Init Aurora Test");
    Initialize(lanes);
    Log().LogBool("Pll Lock State", PllLocked());
}

// Transmit is enabled before the link starts and receive only afterwards. StartSingleBoardTest
// differs in enabling both before the start.
void TarvoAurora::StartTest()
{
    Log().Log("Starting Aurora Test");
    Log().LogBool("Channel Up State", ChannelUp());
    m_testControl.SetBit(L::TxTestBit, true);
    EnableChannels();
    Start();
    m_testControl.SetBit(L::RxTestBit, true);
    LogErrors();
}

void TarvoAurora::StartSingleBoardTest()
{
    Log().Log("Starting Single board Aurora Test");
    Log().LogBool("Channel Up State", ChannelUp());
    m_testControl.SetBit(L::TxTestBit, true);
    m_testControl.SetBit(L::RxTestBit, true);
    EnableChannels();
    Start();
    LogErrors();
}

void TarvoAurora::EndTest()
{
    // Both test enables go off before the link is stopped.
    m_testControl.SetBit(L::TxTestBit, false);
    m_testControl.SetBit(L::RxTestBit, false);
    Stop();
    Log().Log("Ending Aurora Test");
}

// The strobe comes before the two channel bits, which stay set afterwards. Stop does not clear
// them; ClearControl does.
void TarvoAurora::EnableChannels()
{
    Log().Log("Aurora Enable Channels");
    SetControlBit(L::StrobeBit, true);
    SetControlBit(L::StrobeBit, false);
    SetControlBit(L::Channel8Bit, true);
    SetControlBit(L::Channel7Bit, true);
}

void TarvoAurora::InitMultiBoardTest(std::uint32_t lanes)
{
    Log().Log("Init Multi-Board Aurora Test");
    Initialize(lanes);
    Log().LogBool("Pll Lock State", PllLocked());
}

// Sets neither the test enables nor the channel bits. The caller does that with StartMultiBoardTx,
// StartMultiBoardRx and the EnableMultiBoardChannels methods, which lets it choose the order
// across boards.
void TarvoAurora::StartMultiBoardTest()
{
    Log().Log("Starting Multi-Board Aurora Test");
    Log().LogBool("Channel Up State", ChannelUp());
    Start();
    LogErrors();
}

void TarvoAurora::EndMultiBoardTest()
{
    m_testControl.SetBit(L::TxTestBit, false);
    m_testControl.SetBit(L::RxTestBit, false);
    Stop();
    Log().Log("Ending Multi-Board Aurora Test");
}

void TarvoAurora::StartMultiBoardTx()
{
    Log().Log("Starting Multi-Board TX");
    m_testControl.SetBit(L::TxTestBit, true);
}

void TarvoAurora::StartMultiBoardRx()
{
    Log().Log("Starting Multi-Board RX");
    m_testControl.SetBit(L::RxTestBit, true);
}

// Half of EnableChannels: strobes, then sets only channel bit 8. Its counterpart below sets only
// bit 7 and logs the same text, so the log does not tell them apart.
void TarvoAurora::EnableMultiBoardChannels8()
{
    Log().Log("Starting Multi-Board Enable Channels");
    PulseControlBit(L::StrobeBit);
    SetControlBit(L::Channel8Bit, true);
}

void TarvoAurora::EnableMultiBoardChannels7()
{
    Log().Log("Starting Multi-Board Enable Channels");
    PulseControlBit(L::StrobeBit);
    SetControlBit(L::Channel7Bit, true);
}

std::uint32_t TarvoAurora::ErrorCount()
{
    (void)m_control.Refresh();
    // The count shares the test control word with the transmit and receive enables, not the
    // control word refreshed above.
    return L::ErrorCount.Get(m_testControl.Read());
}

} // namespace Corvane
