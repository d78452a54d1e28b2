#pragma once

#include "board/map/SubDevice.h"
#include "clocks/SpiDevices.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/fmc/FmcAfeLayout.h"

#include <cstdint>

namespace Corvane {

// The CPLD of an FMC analog front end over the logic's SPI engine. Register 0 is kept in a
// shadow (never read back): each field setter writes the changed low byte, and the shadow takes
// the change only when the engine took it (else a line says it was not taken). A
// disabled sub-device keeps its shadow and makes no transfer through the field setters; the raw
// register accesses always go through.
class Brisko_Cpld : public ITarvoSubDevice
{
public:
    using Layout = BriskoCpldLayout;
    struct Record
    {
        std::uint32_t status;
        std::uint32_t command;
    };

    Brisko_Cpld(IRequires_Nothing& supplier, IAddressingSpace& space, const Record& record);

    // When enabled: shadow 0, then field 3 = 2 (register 0 written with 10h).
    void Reset() override;
    void Configure() override {}

    void SetControlField0(int value);
    void SetControlField3(int value);
    void SetControlBit5(bool on);
    void SetControlBit6(bool on);
    // Bit 1 of register 2; false on a disabled sub-device and when the read failed.
    bool StatusBit1();
    // false, with a line, when the engine did not take the byte.
    [[nodiscard]] bool WriteRegister(int address, int value);
    // -1 when the engine did not complete the read (logged).
    int ReadRegister(int address);

    std::uint32_t ControlShadow() const { return m_shadow; }
    FmcCpldSpiDevice& Spi() { return m_spi; }

private:
    void SetControl(BitField field, std::uint32_t value);

    [[maybe_unused]] IRequires_Nothing* m_supplier;
    FmcCpldSpiDevice m_spi;
    std::uint32_t m_shadow = 0;
};

// The analog front end's common logic words. The software triggers are a cached shadow: the
// setter changes the copy and writes both bits with one store.
class FmcAFE_Common : public ITarvoSubDevice
{
public:
    using Layout = FmcAfeCommonLayout;
    struct Record
    {
        std::uint32_t testControl;
        std::uint32_t softwareTrigger;
        std::uint32_t extSyncSelect;
    };

    class TestControlRegister : public Register
    {
    public:
        TestControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TestControlRegister", space, index)
        {
        }
        RegisterBit enable0{*this, Layout::TestEnable0};
        RegisterBitGroup value0{*this, Layout::TestValue0};
        RegisterBit enable1{*this, Layout::TestEnable1};
        RegisterBitGroup value1{*this, Layout::TestValue1};
    };

    class SoftwareTriggerRegister : public CachedShadowRegister
    {
    public:
        SoftwareTriggerRegister(IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister("SoftwareTriggerRegister", space, index, 0)
        {
        }
        RegisterBit trigger0{*this, Layout::SoftwareTrigger0};
        RegisterBit trigger1{*this, Layout::SoftwareTrigger1};
    };

    class ExtSyncSelectRegister : public Register
    {
    public:
        ExtSyncSelectRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("ExtSyncSelectRegister", space, index)
        {
        }
        RegisterBit select{*this, Layout::ExtSyncSelectBit};
    };

    FmcAFE_Common(IRequires_Nothing& supplier, IAddressingSpace& space, const Record& record);

    // When enabled: triggers cleared, test pattern off with value 0.
    void Reset() override;
    // When enabled: triggers cleared.
    void Configure() override;

    // which 0: channel 0, 1: channel 1, 2: both, anything else: no bit; the word is written
    // in every case.
    void SetSoftwareTrigger(int which, bool on);
    void ClearSoftwareTriggers() { SetSoftwareTrigger(Layout::BothChannels, false); }
    // 0 clears the select, 1 sets it, anything else leaves it.
    void SetExtSyncSelect(int selection);
    int ExtSyncSelect() { return m_extSync.select.Test() ? 1 : 0; }
    // Both channels: value fields, then enable bits.
    void SetTestControl(bool enable, int value);
    // which 0, 1 or 2 (both); anything else does nothing.
    void SetTestControl(int which, bool enable, int value);

private:
    [[maybe_unused]] IRequires_Nothing* m_supplier;
    TestControlRegister m_test;
    SoftwareTriggerRegister m_trigger;
    ExtSyncSelectRegister m_extSync;
};

} // namespace Corvane
