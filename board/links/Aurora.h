#pragma once

#include "board/links/AuroraLayout.h"
#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/RegisterBitGroup.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane {

// The control lines of one SFP or QSFP transceiver. Lines a transceiver kind lacks read false
// and ignore writes.
class IAuroraSfpTransceiver
{
public:
    virtual ~IAuroraSfpTransceiver() = default;
    virtual void SetModuleEnabled(bool on) = 0;
    virtual bool ModuleEnabled() = 0;
    virtual void SetModuleReset(bool on) = 0;
    virtual bool ModuleReset() = 0;
    virtual void SetRateSelect0(bool on) = 0;
    virtual bool RateSelect0() = 0;
    virtual void SetRateSelect1(bool on) = 0;
    virtual bool RateSelect1() = 0;
    virtual void SetLowPowerMode(bool on) = 0;
    virtual bool LowPowerMode() = 0;
    virtual bool TxFault() = 0;
    virtual bool Alarm() = 0;
    virtual bool ModuleAbsent() = 0;
};

// The transceivers of a port, each with the I2C device of its management interface.
class IAuroraSfp
{
public:
    virtual ~IAuroraSfp() = default;
    virtual bool PortFlag() = 0;
    virtual std::uint32_t TransceiverCount() = 0;
    virtual IAuroraSfpTransceiver* Transceiver(std::uint32_t index) = 0;
    virtual I2CDeviceN* TransceiverI2c(std::uint32_t index) = 0;
};

class ITarvoAurora
{
public:
    virtual ~ITarvoAurora() = default;
    virtual bool IsPresent() = 0;
    virtual void InitTest(std::uint32_t lanes) = 0;
    virtual void StartTest() = 0;
    virtual void StartSingleBoardTest() = 0;
    virtual void EndTest() = 0;
    virtual void EnableChannels() = 0;
    virtual void InitMultiBoardTest(std::uint32_t lanes) = 0;
    virtual void StartMultiBoardTest() = 0;
    virtual void EndMultiBoardTest() = 0;
    virtual void StartMultiBoardTx() = 0;
    virtual void StartMultiBoardRx() = 0;
    virtual void EnableMultiBoardChannels8() = 0;
    virtual void EnableMultiBoardChannels7() = 0;
    virtual void ClearControl() = 0;
    virtual void Initialize(std::uint32_t lanes) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool PllLocked() = 0;
    virtual bool ChannelUp() = 0;
    virtual bool HardError() = 0;
    virtual bool SoftError() = 0;
    virtual bool FrameError() = 0;
    virtual std::uint32_t ErrorCount() = 0;
    virtual IAuroraSfp* Transceivers() = 0;
};

// One Aurora serial-link port: bring-up, link tests with logged results, status bits, and the
// SFP or QSFP transceivers of the port. A port without transceiver registers of its own gets
// no transceiver set, so nothing done through one can reach another port's words.
class TarvoAurora : public ITarvoSubDevice, public ITarvoAurora
{
public:
    static constexpr int QsfpPort = 1;

    struct Record
    {
        std::uint32_t testControl = AuroraLayout::TestControl;
        std::uint32_t controlStatus = AuroraLayout::ControlStatus;
        std::uint32_t port0 = AuroraLayout::Port0;
        std::uint32_t port1 = AuroraLayout::Port1;
        std::uint32_t sfpControl = AuroraLayout::SfpControl;
        std::uint32_t sfpI2c = AuroraLayout::SfpI2c;
        bool transceivers = true;
        // A port of four words from `first`, without transceiver registers.
        static constexpr Record LinkOnly(std::uint32_t first)
        {
            return {first, first + 1, first + 2, first + 3, 0, 0, false};
        }
    };

    TarvoAurora(IRequires_Nothing& requirements, int portKind, IAddressingSpace& window,
                const Record& record);
    ~TarvoAurora() override;

    // When enabled and the port has transceiver registers: builds the transceiver set.
    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    bool IsPresent() override;
    void InitTest(std::uint32_t lanes) override;
    void StartTest() override;
    void StartSingleBoardTest() override;
    void EndTest() override;
    void EnableChannels() override;
    void InitMultiBoardTest(std::uint32_t lanes) override;
    void StartMultiBoardTest() override;
    void EndMultiBoardTest() override;
    void StartMultiBoardTx() override;
    void StartMultiBoardRx() override;
    void EnableMultiBoardChannels8() override;
    void EnableMultiBoardChannels7() override;
    void ClearControl() override;
    void Initialize(std::uint32_t lanes) override;
    void Start() override;
    void Stop() override;
    bool PllLocked() override { return StatusBit(AuroraLayout::PllLockBit); }
    bool ChannelUp() override { return StatusBit(AuroraLayout::ChannelUpBit); }
    bool HardError() override { return StatusBit(AuroraLayout::HardErrorBit); }
    bool SoftError() override { return StatusBit(AuroraLayout::SoftErrorBit); }
    bool FrameError() override { return StatusBit(AuroraLayout::FrameErrorBit); }
    std::uint32_t ErrorCount() override;
    IAuroraSfp* Transceivers() override { return m_transceivers.get(); }

    bool PortFlag() const { return m_flag; }
    // Line and pin access for the transceiver set.
    bool ControlLine(int bit) { return m_sfpControl.TestBit(bit); }
    void SetControlLine(int bit, bool on) { m_sfpControl.SetBit(bit, on); }
    bool PinLine(int bit) { return m_sfpI2c.TestBit(bit); }
    void SetPinLine(int bit, bool on) { m_sfpI2c.SetBit(bit, on); }

private:
    class TransI2C_Impl;
    class SfpIntf;
    class QSfpIntf;

    bool StatusBit(int bit);
    void SetControlBit(int bit, bool on) { m_control.SetBit(bit, on); }
    void PulseControlBit(int bit);
    void LogErrors();

    int m_portKind;
    bool m_flag = false;
    bool m_hasTransceivers;
    std::unique_ptr<IAuroraSfp> m_transceivers;
    Register m_testControl;
    RefreshableShadowRegister m_control;
    Register m_port0;
    Register m_port1;
    Register m_sfpControl;
    Register m_sfpI2c;
};

} // namespace Corvane
