#pragma once

#include "device/Register.h"
#include "device/RegisterBitGroup.h"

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
        static constexpr int kResetBit = 0;
        static constexpr int kGeneralBit = 1;
        static constexpr int kInterfaceEnableBit = 3;
        static constexpr int kEngineRunBit = 4;
        static constexpr int kBit5 = 5;
        static constexpr int kScatterGatherBit = 8;
        static constexpr int kBit9 = 9;
        static constexpr int kBit10 = 10;
        static constexpr int kStopRequestBit = 11;

        PciControlRegister(IAddressingSpace& space, std::uint32_t index);

        RegisterBitGroup mode; // bits 6-7
    };

    class PciStatusRegister : public ReadOnlyRegister
    {
    public:
        static constexpr int kBus64Bit = 0;
        static constexpr int kClock66Bit = 6;
        static constexpr int kStopAcknowledgeBit = 7;

        PciStatusRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup field8; // bits 8-14
        ReadOnlyRegisterBitGroup byte2;  // bits 16-23
        ReadOnlyRegisterBitGroup lanes;  // bits 24-29: PCI Express lanes
    };

    class LinkControlRegister : public ReadOnlyRegister
    {
    public:
        LinkControlRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup generation; // bits 21-23: all set on a second-generation link
        ReadOnlyRegisterBitGroup field24;    // bits 24-29
    };

    class PacketTimerRegister : public ReadOnlyRegister
    {
    public:
        PacketTimerRegister(IAddressingSpace& space, std::uint32_t index);

        ReadOnlyRegisterBitGroup count; // bits 0-19
    };
};

// Read-only PCI logic version word with five fields whose meaning is the board's.
class PciLogicVersionReg : public ReadOnlyRegister
{
public:
    PciLogicVersionReg(IAddressingSpace& space, std::uint32_t index);

    ReadOnlyRegisterBitGroup field0;  // bits 0-15
    ReadOnlyRegisterBitGroup field16; // bits 16-19
    ReadOnlyRegisterBitGroup field20; // bits 20-23
    ReadOnlyRegisterBitGroup field24; // bits 24-31
    ReadOnlyRegisterBitGroup field28; // bits 28-30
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
