/*
 * Binds the named bit groups of the packet interface registers to their positions in the layout
 * headers, so that other code reads fields without shifting or masking. The constructors do only
 * this wiring, except that the control register also preloads one bit. The version accessors at
 * the end share one register that exists only after Init, and they answer 0 before that.
 */
#include "streaming/PacketDeviceRegs.h"

namespace Corvane {

// The register base is built before its members, so the mode group can be tied to *this in the
// initializer list.
PacketDeviceRegMixin::PciControlRegister::PciControlRegister(IAddressingSpace& space,
                                                             std::uint32_t index)
    : ShadowRegister(space, index, 0), mode(*this, Layout::Mode)
{
    // ORing the bit in keeps whatever else the shadow holds; with bit 1 alone the word is 0x2.
    SetShadow(Shadow() | (1u << kGeneralBit));
}

PacketDeviceRegMixin::PciStatusRegister::PciStatusRegister(IAddressingSpace& space,
                                                           std::uint32_t index)
    : ReadOnlyRegister(space, index), field8(*this, Layout::StatusField8),
      byte2(*this, Layout::StatusByte2), lanes(*this, Layout::Lanes)
{
}

PacketDeviceRegMixin::LinkControlRegister::LinkControlRegister(IAddressingSpace& space,
                                                               std::uint32_t index)
    : ReadOnlyRegister(space, index), generation(*this, PacketInterfaceLayout::Generation),
      field24(*this, PacketInterfaceLayout::LinkField24)
{
}

PacketDeviceRegMixin::PacketTimerRegister::PacketTimerRegister(IAddressingSpace& space,
                                                               std::uint32_t index)
    : ReadOnlyRegister(space, index), count(*this, PacketInterfaceLayout::TimerCount)
{
}

PciLogicVersionReg::PciLogicVersionReg(IAddressingSpace& space, std::uint32_t index)
    : ReadOnlyRegister(space, index), field0(*this, PciLogicVersionLayout::Field0),
      field16(*this, PciLogicVersionLayout::Field16),
      field20(*this, PciLogicVersionLayout::Field20),
      field24(*this, PciLogicVersionLayout::Field24), field28(*this, PciLogicVersionLayout::Field28)
{
}

void IUsesPciLogicVersionInfo::Init(IAddressingSpace& space, std::uint32_t index)
{
    // A second call replaces the register, so later reads go to the new space and index.
    m_register = std::make_unique<PciLogicVersionReg>(space, index);
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField0()
{
    // The 0 returned before Init looks the same as a field that really reads 0, so callers cannot
    // use it to tell whether the register exists.
    return m_register ? m_register->field0.Read() : 0;
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField16()
{
    return m_register ? m_register->field16.Read() : 0;
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField20()
{
    return m_register ? m_register->field20.Read() : 0;
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField24()
{
    return m_register ? m_register->field24.Read() : 0;
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField28()
{
    return m_register ? m_register->field28.Read() : 0;
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicVersionWord()
{
    // Returns the undivided word from a single Read, whereas the getters above each do a read of
    // their own.
    return m_register ? m_register->Read() : 0;
}

IUsesPciLogicVersionInfo::~IUsesPciLogicVersionInfo() = default;

} // namespace Corvane
