/*
 * Offers each QSFP cage through the same transceiver and I2C interfaces the Aurora links use, by
 * forwarding to the owner's line accessors. The constructor makes two registers per cage, and
 * ResolveRequirements then builds the port objects that PortSfp hands out. The adapters hold no
 * line state: each points back to the owner, which must outlive it.
 */
#include "board/links/HarloQSfp.h"

namespace Corvane {

using L = HarloQSfpLayout;

// The module of a cage as a transceiver.
class Harlo_QSfp::QTransceiverIntf final : public IAuroraSfpTransceiver
{
public:
    QTransceiverIntf(Harlo_QSfp& owner, int cage) : m_owner(&owner), m_cage(cage) {}
    // Inverted here because the owner passes this line raw: enabling the module writes 0 to bit 0.
    // Reset, low power and alarm are already inverted in the owner, so they are forwarded
    // unchanged.
    void SetModuleEnabled(bool on) override { m_owner->SetModuleEnableLine(m_cage, !on); }
    bool ModuleEnabled() override { return !m_owner->ModuleEnableLine(m_cage); }
    void SetModuleReset(bool on) override { m_owner->SetModuleReset(m_cage, on); }
    bool ModuleReset() override { return m_owner->ModuleReset(m_cage); }
    void SetRateSelect0(bool) override {}
    bool RateSelect0() override { return false; }
    void SetRateSelect1(bool) override {}
    bool RateSelect1() override { return false; }
    void SetLowPowerMode(bool on) override { m_owner->SetLowPowerMode(m_cage, on); }
    bool LowPowerMode() override { return m_owner->LowPowerMode(m_cage); }
    bool TxFault() override { return false; }
    bool Alarm() override { return m_owner->Alarm(m_cage); }
    bool ModuleAbsent() override { return m_owner->ModuleAbsent(m_cage); }

private:
    Harlo_QSfp* m_owner;
    int m_cage;
};

// The I2C pins of a cage.
class Harlo_QSfp::TransI2C_Impl final : public I2CDeviceIntf
{
public:
    TransI2C_Impl(Harlo_QSfp& owner, int cage) : m_owner(&owner), m_cage(cage) {}
    void SetScl(bool on) override { m_owner->SetSclOut(m_cage, on); }
    bool Scl() override { return m_owner->SclIn(m_cage); }
    void SetSda(bool on) override { m_owner->SetSdaOut(m_cage, on); }
    bool Sda() override { return m_owner->SdaIn(m_cage); }

private:
    Harlo_QSfp* m_owner;
    int m_cage;
};

class Harlo_QSfp::QSfpIntf final : public IAuroraSfp
{
public:
    QSfpIntf(Harlo_QSfp& owner, int cage)
        : m_transceiver(owner, cage), m_pins(owner, cage),
          m_device(&m_pins, L::TransceiverAddressByte, false, false)
    {
        m_device.SetFinalNack(true);
    }
    bool PortFlag() override { return true; }
    std::uint32_t TransceiverCount() override { return 1; }
    IAuroraSfpTransceiver* Transceiver(std::uint32_t) override { return &m_transceiver; }
    I2CDeviceN* TransceiverI2c(std::uint32_t) override { return &m_device; }

private:
    QTransceiverIntf m_transceiver;
    // Must stay declared before m_device, which is constructed with its address and destroyed
    // first.
    TransI2C_Impl m_pins;
    I2CDeviceN m_device; // on m_pins
};

Harlo_QSfp::Harlo_QSfp(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                       const Record& record)
{
    for (std::size_t t = 0; t < L::Cages; ++t) {
        // Even entries are control words, odd ones I2C words: with CarrierRecord, cage 2 takes
        // record[4] = 16 and record[5] = 17.
        m_control[t] = std::make_unique<QSfpPortControlRegister>(window, record[2 * t]);
        m_i2c[t] = std::make_unique<SfpPortI2CRegister>(window, record[2 * t + 1]);
    }
}

// Defined here because destroying m_ports needs the complete QSfpIntf, which the header only
// declares.
Harlo_QSfp::~Harlo_QSfp() = default;

std::size_t Harlo_QSfp::Index(int cage)
{
    return cage >= 0 && cage < L::Cages ? static_cast<std::size_t>(cage) : 0;
}

void Harlo_QSfp::ResolveRequirements()
{
    // Ports already made are kept, so a repeated call leaves pointers from PortSfp valid.
    for (int t = 0; t < L::Cages; ++t)
        if (!m_ports[Index(t)])
            m_ports[Index(t)] = std::make_unique<QSfpIntf>(*this, t);
}

IAuroraSfp* Harlo_QSfp::PortSfp(int cage)
{
    return m_ports[Index(cage)].get();
}

} // namespace Corvane
