#pragma once

#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/FmcStandardRomInfo.h"
#include "timing/fmc/FmcStdI2CBusLayout.h"

#include <cstdint>

namespace Corvane {

// The standard I2C bus of an FMC site: a TMP175 temperature sensor and the module's FRU EEPROM
// on pins of one logic word. Reset reads the sensor's device id to choose the EEPROM's one- or
// two-page image, then reads and parses the EEPROM. Bus errors show in the device results and
// a trace line each; nothing throws.
class FmcStd_I2C_Bus : public ITarvoSubDevice
{
public:
    using Layout = FmcStdI2CBusLayout;

    class BusI2CRegister : public Register
    {
    public:
        BusI2CRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("BusI2CRegister", space, index)
        {
        }
        RegisterBit sdaOut{*this, Layout::SdaOut};
        RegisterBit sclOut{*this, Layout::SclOut};
        RegisterBit sdaIn{*this, Layout::SdaIn};
        RegisterBit sclIn{*this, Layout::SclIn};
    };

    // The pins on the bus word; each output write is a read-modify-write.
    class FmcBusI2C_Impl final : public I2CDeviceIntf
    {
    public:
        explicit FmcBusI2C_Impl(BusI2CRegister& reg) : m_register(&reg) {}
        void SetScl(bool on) override { m_register->sclOut.Assign(on); }
        bool Scl() override { return m_register->sclIn.Test(); }
        void SetSda(bool on) override { m_register->sdaOut.Assign(on); }
        bool Sda() override { return m_register->sdaIn.Test(); }

    private:
        BusI2CRegister* m_register;
    };

    // The TMP175 on the bus. Temperatures and limits in °C.
    class Tmp175
    {
    public:
        explicit Tmp175(FmcStd_I2C_Bus& bus) : m_bus(&bus) {}

        // NaN when the sensor did not answer the read (logged), or it read all ones.
        float Temperature();
        float LowLimit();
        float HighLimit();
        void SetLowLimit(float celsius);
        void SetHighLimit(float celsius);
        // -1 when the sensor did not answer the read.
        int Configuration();
        // True when every byte was acknowledged; a write not taken is logged (as are the
        // limits').
        bool SetConfiguration(int value);
        bool SetConfiguration(bool oneShot, int resolution, int faultQueue, bool polarity,
                              bool thermostat, bool shutdown);
        // Register 7, first byte high; -1 when the sensor did not answer the read or it read
        // all ones.
        int DeviceId();
        int DeviceIdHigh() { return DeviceId() >> 8; }

        static float RawToCelsius(int raw);
        // The integer part of value × 256, held to the 16-bit range.
        static int CelsiusToRaw(float celsius);

    private:
        // false when the read was not acknowledged throughout; `raw` is then left as it was.
        bool ReadWord(std::uint32_t reg, int& raw);
        float ReadCelsius(std::uint32_t reg);
        bool WriteWord(std::uint32_t reg, int raw);

        FmcStd_I2C_Bus* m_bus;
    };

    FmcStd_I2C_Bus(IRequires_Nothing& supplier, IAddressingSpace& space,
                   const FmcStdI2CBusRecord& record, const FmcStdI2CBusAddresses& addresses);
    ~FmcStd_I2C_Bus() override;

    // When enabled: device id, its trace line, the page mode, then the EEPROM read and parsed.
    void Reset() override;
    void Configure() override {}

    Tmp175& Sensor() { return m_tmp175; }
    FmcStandardRomInfo& RomInfo() { return m_romInfo; }
    AdvI2CIdrom& Idrom() { return m_idrom; }
    I2CDeviceN& SensorDevice() { return m_sensor; }
    I2CDeviceN& EepromDevice() { return m_eeprom; }

private:
    [[maybe_unused]] IRequires_Nothing* m_supplier;
    BusI2CRegister m_bus;
    FmcBusI2C_Impl m_pins{m_bus};
    I2CDeviceN m_sensor;
    I2CDeviceN m_eeprom;
    Tmp175 m_tmp175{*this};
    AdvI2CIdrom m_idrom{&m_eeprom};
    FmcStandardRomInfo m_romInfo{&m_idrom};
};

} // namespace Corvane
