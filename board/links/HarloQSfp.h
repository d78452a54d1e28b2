#pragma once

#include "board/links/Aurora.h"
#include "board/links/HarloQSfpLayout.h"
#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/Register.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane {

// The QSFP cages of a carrier board, each offered as a one-transceiver set with the I2C device
// of its management interface. The sets exist from ResolveRequirements on; a cage number
// outside 0-3 means cage 0.
class Harlo_QSfp : public ITarvoSubDevice
{
public:
    using Layout = HarloQSfpLayout;
    using Record = std::array<std::uint32_t, 8>;

    class QSfpPortControlRegister : public Register
    {
    public:
        using Register::Register;
    };
    class SfpPortI2CRegister : public Register
    {
    public:
        using Register::Register;
    };
    class QTransceiverIntf;
    class TransI2C_Impl;
    class QSfpIntf;

    Harlo_QSfp(IRequires_Nothing& requirements, IAddressingSpace& window,
               const Record& record = Layout::CarrierRecord);
    ~Harlo_QSfp() override;

    // Links every cage's transceiver and pin interface to this sub-device.
    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    // Null before ResolveRequirements.
    IAuroraSfp* PortSfp(int cage);

    bool SdaIn(int cage) { return I2c(cage).TestBit(Layout::SdaInBit); }
    bool SclIn(int cage) { return I2c(cage).TestBit(Layout::SclInBit); }
    void SetSdaOut(int cage, bool on) { I2c(cage).SetBit(Layout::SdaDriveBit, on); }
    void SetSclOut(int cage, bool on) { I2c(cage).SetBit(Layout::SclDriveBit, on); }

    // Cage lines as the word holds them (bit 0) or as their meaning (the inverted ones).
    bool ModuleEnableLine(int cage) { return Control(cage).TestBit(Layout::ModuleEnableNBit); }
    void SetModuleEnableLine(int cage, bool on)
    {
        Control(cage).SetBit(Layout::ModuleEnableNBit, on);
    }
    bool ModuleReset(int cage) { return !Control(cage).TestBit(Layout::ModuleResetNBit); }
    void SetModuleReset(int cage, bool on) { Control(cage).SetBit(Layout::ModuleResetNBit, !on); }
    bool LowPowerMode(int cage) { return !Control(cage).TestBit(Layout::LowPowerNBit); }
    void SetLowPowerMode(int cage, bool on) { Control(cage).SetBit(Layout::LowPowerNBit, !on); }
    bool Alarm(int cage) { return !Control(cage).TestBit(Layout::InterruptNBit); }
    bool ModuleAbsent(int cage) { return Control(cage).TestBit(Layout::ModuleAbsentBit); }

private:
    static std::size_t Index(int cage);
    QSfpPortControlRegister& Control(int cage) { return *m_control[Index(cage)]; }
    SfpPortI2CRegister& I2c(int cage) { return *m_i2c[Index(cage)]; }

    std::array<std::unique_ptr<QSfpPortControlRegister>, Layout::Cages> m_control;
    std::array<std::unique_ptr<SfpPortI2CRegister>, Layout::Cages> m_i2c;
    std::array<std::unique_ptr<QSfpIntf>, Layout::Cages> m_ports;
};

} // namespace Corvane
