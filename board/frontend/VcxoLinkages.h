#pragma once

#include "board/frontend/GenericClock.h"
#include "clocks/I2CDevice.h"
#include "clocks/I2CMasterCore.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>

namespace Corvane {

// The VCXO I2C word of a linkage: bit-banged pins (standard linkage only) and a control line.
struct VcxoI2CLayout
{
    static constexpr int SdaDriveBit = 0;
    static constexpr int SclDriveBit = 1;
    static constexpr int SdaInBit = 2;
    static constexpr int SclInBit = 3;
    static constexpr int ControlBit = 7;
    static constexpr int VcxoAddressByte = 0xAA; // the Si570 at 0x55
};

// A VCXO on an I2C bus bit-banged through bits of the VCXO I2C word.
class Tarvo_Std_I2CLinkage final : public ITarvo_I2C_uDevice
{
public:
    using Layout = VcxoI2CLayout;
    struct Record
    {
        std::uint32_t vcxoI2c;
    };

    class VcxoI2CRegister : public Register
    {
    public:
        VcxoI2CRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), SdaDrive(*this, Layout::SdaDriveBit),
              SclDrive(*this, Layout::SclDriveBit), SdaIn(*this, Layout::SdaInBit),
              SclIn(*this, Layout::SclInBit), Control(*this, Layout::ControlBit)
        {
        }
        RegisterBit SdaDrive;
        RegisterBit SclDrive;
        RegisterBit SdaIn;
        RegisterBit SclIn;
        RegisterBit Control;
    };

    // The pins: each setter a read-modify-write, each getter a read of the word.
    class VcxoI2C_Impl final : public I2CDeviceIntf
    {
    public:
        explicit VcxoI2C_Impl(VcxoI2CRegister& reg) : m_register(&reg) {}
        void SetScl(bool on) override { m_register->SclDrive = on; }
        bool Scl() override { return m_register->SclIn.Test(); }
        void SetSda(bool on) override { m_register->SdaDrive = on; }
        bool Sda() override { return m_register->SdaIn.Test(); }

    private:
        VcxoI2CRegister* m_register;
    };

    Tarvo_Std_I2CLinkage(IAddressingSpace& window, const Record& record);

    void Reset() override {}
    ISuppliesI2CDeviceRequirements* I2cDevice() override { return &m_device; }
    void SetControl(bool on) override { m_register.Control = on; }

    I2CDeviceN& Device() { return m_device; }

private:
    VcxoI2CRegister m_register;
    VcxoI2C_Impl m_pins{m_register};
    I2CDeviceN m_device; // on m_pins
};

// A VCXO behind the I2C master core of the board logic; the VCXO I2C word holds only the
// control line.
class Tarvo_MasterCore_I2CLinkage final : public ITarvo_I2C_uDevice
{
public:
    using Layout = VcxoI2CLayout;
    struct Record
    {
        std::uint32_t vcxoI2c;
    };

    class VcxoI2CRegister : public Register
    {
    public:
        VcxoI2CRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Control(*this, Layout::ControlBit)
        {
        }
        RegisterBit Control;
    };

    Tarvo_MasterCore_I2CLinkage(IAddressingSpace& window, const Record& record,
                                const I2C_MasterCore::RegisterIndexes& core);

    // Disables the core and programs its prescaler; the next transfer enables it again.
    void Reset() override { m_core.Reset(); }
    ISuppliesI2CDeviceRequirements* I2cDevice() override { return &m_core; }
    void SetControl(bool on) override { m_register.Control = on; }

    I2C_MasterCore& Core() { return m_core; }

private:
    VcxoI2CRegister m_register;
    I2C_MasterCore m_core;
};

} // namespace Corvane
