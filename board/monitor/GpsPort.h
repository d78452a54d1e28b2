#pragma once

#include "board/map/SubDevice.h"
#include "board/monitor/Gps.h"
#include "board/monitor/GpsPortLayout.h"
#include "device/Register.h"

#include <cstdint>
#include <memory>

namespace Corvane {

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
    using L = GpsPortLayout;
    // Where the board places the port's words.
    struct Record
    {
        std::uint32_t uartData = L::UartData;
        std::uint32_t uartControl = L::UartControl;
        std::uint32_t uartStatus = L::UartStatus;
        std::uint32_t gpsStatus = L::GpsStatus;
        std::uint32_t gpsControl = L::GpsControl;
    };

    Tarvo_GPSIo(IRequires_Gps& requirements, IGpsIoPartner* partner, IAddressingSpace& window,
                const Record& record);
    ~Tarvo_GPSIo() override;

    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    IGps* Gps() override { return m_gps.get(); }
    bool GpsStatusBit1() override { return m_gpsStatus.TestBit(L::StatusBit1); }
    bool GpsStatusBit2() override { return m_gpsStatus.TestBit(L::StatusBit2); }
    void SetGpsEnabled(bool on) override;
    bool GpsEnabled() override { return m_gpsControl.TestBit(L::EnableBit); }
    void PulseControlBit4() override;

    // Waits up to 10 ms for transmit-ready; a byte that still finds it busy is dropped.
    void UartWrite(char c);
    std::uint32_t UartRead() { return m_uartData.Read(); }
    void SetUartControl(std::uint32_t value) { m_uartControl.Write(value); }
    std::uint32_t UartControl() const { return m_uartControl.Shadow(); }
    std::uint32_t UartStatusField() { return L::UartStatusField.Get(m_uartStatus.Read()); }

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
