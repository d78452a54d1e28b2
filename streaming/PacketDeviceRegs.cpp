#include "streaming/PacketDeviceRegs.h"

namespace Corvane {

PacketDeviceRegMixin::PciControlRegister::PciControlRegister(IAddressingSpace& space,
                                                             std::uint32_t index)
    : ShadowRegister(space, index, 0), mode(*this, 6, 2)
{
    SetShadow(Shadow() | (1u << kGeneralBit));
}

PacketDeviceRegMixin::PciStatusRegister::PciStatusRegister(IAddressingSpace& space,
                                                           std::uint32_t index)
    : ReadOnlyRegister(space, index), field8(*this, 8, 7), byte2(*this, 16, 8), lanes(*this, 24, 6)
{
}

PacketDeviceRegMixin::LinkControlRegister::LinkControlRegister(IAddressingSpace& space,
                                                               std::uint32_t index)
    : ReadOnlyRegister(space, index), generation(*this, 21, 3), field24(*this, 24, 6)
{
}

PacketDeviceRegMixin::PacketTimerRegister::PacketTimerRegister(IAddressingSpace& space,
                                                               std::uint32_t index)
    : ReadOnlyRegister(space, index), count(*this, 0, 20)
{
}

PciLogicVersionReg::PciLogicVersionReg(IAddressingSpace& space, std::uint32_t index)
    : ReadOnlyRegister(space, index), field0(*this, 0, 16), field16(*this, 16, 4),
      field20(*this, 20, 4), field24(*this, 24, 8), field28(*this, 28, 3)
{
}

void IUsesPciLogicVersionInfo::Init(IAddressingSpace& space, std::uint32_t index)
{
    m_register = std::make_unique<PciLogicVersionReg>(space, index);
}

std::uint32_t IUsesPciLogicVersionInfo::PciLogicField0()
{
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
    return m_register ? m_register->Read() : 0;
}

IUsesPciLogicVersionInfo::~IUsesPciLogicVersionInfo() = default;

} // namespace Corvane
