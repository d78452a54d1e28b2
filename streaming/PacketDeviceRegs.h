#pragma once

#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "streaming/PacketInterfaceLayout.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// PCI-side registers of a packet board's packet interface.
class PacketDeviceRegMixin
{
public:
    // Control word. Bit 1 is set in the shadow at construction and reaches the board with the
    // first write after open.
    class PciControlRegister : public ShadowRegister
    {
    public:
        using Layout = PacketInterfaceLayout;
        static constexpr int kResetBit = Layout::ResetBit;
        static constexpr int kGeneralBit = Layout::GeneralBit;
        static constexpr int kInterfaceEnableBit = Layout::InterfaceEnableBit;
        static constexpr int kEngineRunBit = Layout::EngineRunBit;
        static constexpr int kBit5 = Layout::Bit5;
        static constexpr int kScatterGatherBit = Layout::ScatterGatherBit;
        static constexpr int kBit9 = Layout::Bit9;
        static constexpr int kBit10 = Layout::Bit10;
        static constexpr int kStopRequestBit = Layout::StopRequestBit;

        PciControlRegister(IAddressingSpace& space, std::uint32_t index);

        RegisterBitGroup mode;
    };

    class PciStatusRegister : public ReadOnlyRegister
    {
    public:
        using Layout = PacketInterfaceLayout;
        static constexpr int kBus64Bit = Layout::Bus64Bit;
        static constexpr int kClock66Bit = Layout::Clock66Bit;
        static constexpr int kStopAcknowledgeBit = Layout::StopAcknowledgeBit;

        PciStatusRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup field8;
        ReadOnlyRegisterBitGroup byte2;
        ReadOnlyRegisterBitGroup lanes; // PCI Express lanes
    };

    class LinkControlRegister : public ReadOnlyRegister
    {
    public:
        LinkControlRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup generation; // all set on a second-generation link
        ReadOnlyRegisterBitGroup field24;
    };

    class PacketTimerRegister : public ReadOnlyRegister
    {
    public:
        PacketTimerRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup count;
    };
};

// Read-only PCI logic version word (PciLogicVersionLayout).
class PciLogicVersionReg : public ReadOnlyRegister
{
public:
    PciLogicVersionReg(IAddressingSpace& space, std::uint32_t index);

    ReadOnlyRegisterBitGroup field0;
    ReadOnlyRegisterBitGroup field16;
    ReadOnlyRegisterBitGroup field20;
    ReadOnlyRegisterBitGroup field24;
    ReadOnlyRegisterBitGroup field28;
};

// For boards that read a PCI logic version register.
class IUsesPciLogicVersionInfo
{
public:
    IUsesPciLogicVersionInfo() = default;
    IUsesPciLogicVersionInfo(const IUsesPciLogicVersionInfo&) = delete;
    IUsesPciLogicVersionInfo& operator=(const IUsesPciLogicVersionInfo&) = delete;

    // Creates the register at `index` of `space`.
    void Init(IAddressingSpace& space, std::uint32_t index);

    // 0 until Init.
    virtual std::uint32_t PciLogicField0();
    virtual std::uint32_t PciLogicField16();
    virtual std::uint32_t PciLogicField20();
    virtual std::uint32_t PciLogicField24();
    virtual std::uint32_t PciLogicField28();
    virtual std::uint32_t PciLogicVersionWord();
    virtual ~IUsesPciLogicVersionInfo();

private:
    std::unique_ptr<PciLogicVersionReg> m_register;
};

} // namespace Corvane
