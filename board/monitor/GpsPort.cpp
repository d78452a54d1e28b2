/*
 * Drives the GPS port's registers: power-up sequence, control pulse and UART transmit. The
 * receiver object exists only after ResolveRequirements; until then enabling the port just skips
 * the restart.
 */
#include "board/monitor/GpsPort.h"

#include "support/OsHelpers.h"

namespace Corvane {

namespace {

constexpr int kTransmitWaits = 10; // 1 ms apart

} // namespace

Tarvo_GPSIo::Tarvo_GPSIo(IRequires_Gps& requirements, IGpsIoPartner* partner,
                         IAddressingSpace& window, const Record& record)
    : m_requirements(&requirements), m_partner(partner), m_uartData(window, record.uartData),
      m_uartControl(window, record.uartControl, 0), m_uartStatus(window, record.uartStatus),
      m_gpsStatus(window, record.gpsStatus), m_gpsControl(window, record.gpsControl, 0)
{
}

Tarvo_GPSIo::~Tarvo_GPSIo() = default;

void Tarvo_GPSIo::ResolveRequirements()
{
    m_gps.reset(m_requirements->CreateGps());
}

// Both directions first tell the partner false and set the hold bit. Enabling releases hold 10 ms
// before the enable bit is set; disabling keeps hold for 10 ms before clearing it.
void Tarvo_GPSIo::SetGpsEnabled(bool on)
{
    if (m_partner)
        m_partner->GpsActive(false);
    m_gpsControl.SetBit(L::HoldBit, true);
    if (on) {
        m_gpsControl.SetBit(L::HoldBit, false);
        SleepMs(10);
        m_gpsControl.SetBit(L::EnableBit, true);
        if (m_partner)
            m_partner->GpsActive(true);
        if (m_gps)
            (void)m_gps->Restart();
    } else {
        m_gpsControl.SetBit(L::HoldBit, true);
        SleepMs(10);
        m_gpsControl.SetBit(L::EnableBit, false);
    }
}

void Tarvo_GPSIo::PulseControlBit4()
{
    m_gpsControl.SetBit(L::PulseBit, true);
    m_gpsControl.SetBit(L::PulseBit, false);
}

void Tarvo_GPSIo::UartWrite(char c)
{
    for (int waits = 0; !m_uartStatus.TestBit(L::TransmitReadyBit); ++waits) {
        if (waits >= kTransmitWaits) {
            Log().Log("GPS UART transmit not ready, byte dropped");
            return;
        }
        SleepMs(1);
    }
    // The cast sign-extends whatever the platform's char is: byte 0xB0 is written as 0xFFFFFFB0.
    m_uartData.Write(std::uint32_t(std::int32_t(static_cast<signed char>(c))));
}

} // namespace Corvane
