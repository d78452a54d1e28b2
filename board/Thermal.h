#pragma once

#include "board/Gps.h"
#include "board/SubDevice.h"
#include "board/ThermalLayout.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace Corvane {

class ITarvoThermalDevice
{
public:
    // What Temperature and FanSpeed give when the chip does not answer.
    static constexpr int Unavailable = std::numeric_limits<int>::min();

    virtual int Temperature() = 0;
    virtual int Cfg0() = 0;
    virtual void SetCfg0(int value) = 0;
    virtual int Cfg1() = 0;
    virtual void SetCfg1(int value) = 0;
    virtual bool ControlBit0() = 0;
    virtual void SetControlBit0(bool on) = 0;
    virtual bool ControlBit5() = 0;
    virtual bool ControlBit6() = 0;
    virtual bool ControlBit7() = 0;
    virtual int FanSpeed() = 0;
    virtual void WriteChipRegister(std::uint32_t address, std::uint32_t value) = 0;
    virtual int ReadChipRegister(std::uint32_t address) = 0;
    virtual void SetChipRegister25(int value) = 0;
    virtual ~ITarvoThermalDevice() = default;
};

// Board temperature from the logic or from the fan/temperature chip behind an indirect window,
// and the chip's fan curve, programmed at every reset.
class TarvoThermal : public ITarvoSubDevice, public ITarvoThermalDevice
{
public:
    // ReadChipRegister's failures.
    static constexpr int NotReady = -2;
    static constexpr int NoReadData = -3;

    struct Record
    {
        std::uint32_t control = ThermalLayout::Control;
        std::uint32_t cfg0 = ThermalLayout::Cfg0;
        std::uint32_t cfg1 = ThermalLayout::Cfg1;
        std::uint32_t io = ThermalLayout::Io;
    };

    TarvoThermal(IRequires_Nothing& requirements, IAddressingSpace& window, const Record& record);

    void Reset() override;
    void Configure() override {}

    int Temperature() override;
    int Cfg0() override;
    void SetCfg0(int value) override;
    int Cfg1() override;
    void SetCfg1(int value) override;
    bool ControlBit0() override;
    void SetControlBit0(bool on) override;
    bool ControlBit5() override;
    bool ControlBit6() override;
    bool ControlBit7() override;
    int FanSpeed() override;
    void WriteChipRegister(std::uint32_t address, std::uint32_t value) override;
    // 0-255, NotReady or NoReadData; -1 when disabled.
    int ReadChipRegister(std::uint32_t address) override;
    void SetChipRegister25(int value) override;

    bool ChipSelected() const { return m_chip; }

    double TemperatureResolution(int bits) const;
    std::int32_t TemperatureToCode(double degrees, int bits) const;
    double CodeToTemperature(std::int32_t code, int bits) const;
    static int SignedByte(std::uint32_t value) { return int(std::int8_t(value & 0xFF)); }

private:
    // Waits up to 10 ms for `bit` of the read side; false when it never rose.
    bool WaitIoBit(int bit);

    Register m_control;
    Register m_cfg0;
    Register m_cfg1;
    CachedShadowRegister m_ioWrite;
    ReadOnlyRegister m_ioRead;
    bool m_chip = false;
};

// What the GPS port asks of its board.
class IRequires_Gps
{
public:
    virtual IGps* CreateGps() = 0;
    virtual ~IRequires_Gps() = default;
};

// Told false before and true after the GPS port is enabled.
class IGpsIoPartner
{
public:
    virtual ~IGpsIoPartner() = default;
    virtual void GpsActive(bool on) = 0;
};

class ITarvo_GpsIo
{
public:
    virtual ~ITarvo_GpsIo() = default;
    virtual IGps* Gps() = 0;
    virtual bool GpsStatusBit1() = 0;
    virtual bool GpsStatusBit2() = 0;
    virtual void SetGpsEnabled(bool on) = 0;
    virtual bool GpsEnabled() = 0;
    virtual void PulseControlBit4() = 0;
};

// The GPS receiver port of a board logic: UART, status and control bits, and the receiver
// object it creates and restarts.
class Tarvo_GPSIo : public ITarvoSubDevice, public ITarvo_GpsIo
{
public:
    struct Record
    {
        std::uint32_t uartData = 0;
        std::uint32_t uartControl = 1;
        std::uint32_t uartStatus = 2;
        std::uint32_t gpsStatus = 3;
        std::uint32_t gpsControl = 4;
    };
    static constexpr int TransmitReadyBit = 3;
    static constexpr int EnableBit = 0;
    static constexpr int HoldBit = 3;
    static constexpr int PulseBit = 4;

    Tarvo_GPSIo(IRequires_Gps& requirements, IGpsIoPartner* partner, IAddressingSpace& window,
                const Record& record);
    ~Tarvo_GPSIo() override;

    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    IGps* Gps() override { return m_gps.get(); }
    bool GpsStatusBit1() override { return m_gpsStatus.TestBit(1); }
    bool GpsStatusBit2() override { return m_gpsStatus.TestBit(2); }
    void SetGpsEnabled(bool on) override;
    bool GpsEnabled() override { return m_gpsControl.TestBit(EnableBit); }
    void PulseControlBit4() override;

    // Waits up to 10 ms for transmit-ready; a byte that still finds it busy is dropped.
    void UartWrite(char c);
    std::uint32_t UartRead() { return m_uartData.Read(); }
    void SetUartControl(std::uint32_t value) { m_uartControl.Write(value); }
    std::uint32_t UartControl() const { return m_uartControl.Shadow(); }
    std::uint32_t UartStatusField() { return (m_uartStatus.Read() >> 5) & 0x7FF; }

private:
    IRequires_Gps* m_requirements;
    std::unique_ptr<IGpsIoPartner> m_partner;
    std::unique_ptr<IGps> m_gps;
    Register m_uartData;
    ShadowRegister m_uartControl;
    ReadOnlyRegister m_uartStatus;
    ReadOnlyRegister m_gpsStatus;
    ShadowRegister m_gpsControl;
};

} // namespace Corvane
