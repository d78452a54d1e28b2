/*
 * Drives the small carrier sub-devices through their registers: time-source selection, two
 * bit-banged I2C buses and a pair of multiplexer fields. Constructors bind each register to an
 * index in the addressing space. Reset and the multiplexer setters write only while the sub-device
 * is enabled, so a disabled part is left untouched.
 */
#include "timing/k7/K7Peripherals.h"

namespace Corvane {

HarloPeripherals::HarloPeripherals(IRequires_Nothing& owner, IAddressingSpace& space,
                                   const Record& record)
    : m_owner(&owner), m_timing(space, record.timingControl), m_tenGb(space, record.tenGbControl),
      m_custom(space, record.customIntSource)
{
}

void HarloPeripherals::Reset()
{
    if (Enabled())
        m_timing.SetBit(Layout::SourceSelectB, true);
}

// One site's pins: SetScl bit 1, Scl bit 3, SetSda bit 0, Sda bit 2.
class Harlo_XmcI2C::Pins final : public I2CDeviceIntf
{
public:
    explicit Pins(Register& reg) : m_register(&reg) {}
    void SetScl(bool on) override { m_register->SetBit(Layout::SclOut, on); }
    bool Scl() override { return m_register->TestBit(Layout::SclIn); }
    void SetSda(bool on) override { m_register->SetBit(Layout::SdaOut, on); }
    bool Sda() override { return m_register->TestBit(Layout::SdaIn); }

private:
    Register* m_register;
};

Harlo_XmcI2C::Harlo_XmcI2C(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record)
    : m_owner(&owner)
{
    const std::uint32_t indexes[] = {record.site0, record.site1};
    // Built bottom-up for each site: the pins hold a raw pointer to the register, and the device
    // is handed a raw pointer to the pins, so each must exist before the next.
    for (std::size_t i = 0; i < 2; ++i) {
        m_registers[i] = std::make_unique<Register>(space, indexes[i]);
        m_pins[i] = std::make_unique<Pins>(*m_registers[i]);
        m_devices[i] = std::make_unique<I2CDevice>(m_pins[i].get(), Layout::AddressByte);
    }
}

// Defined here because destroying the Pins pointers needs the complete type, which only this
// source has.
Harlo_XmcI2C::~Harlo_XmcI2C() = default;

K7SourceSelectorIo::K7SourceSelectorIo(IRequires_Nothing& owner, IAddressingSpace& space,
                                       std::uint32_t index)
    : m_owner(&owner), m_mux(space, index)
{
}

void K7SourceSelectorIo::SetSourceA(std::uint32_t value)
{
    if (Enabled())
        m_a.Write(value);
}

void K7SourceSelectorIo::SetSourceB(std::uint32_t value)
{
    if (Enabled())
        m_b.Write(value);
}

} // namespace Corvane
