// NMEA sentences through the GPS receiver types: the ZDA/GGA receivers and the RMC receiver,
// pumped from a plug-in UART in pieces, with a trigger armed at a second taken from the input.
#include "timing/gps/GpsPluginSocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class Uart : public Corvane::IGps_Plugin
{
public:
    void Restart() override {}
    void OnStart() override {}
    void OnMessages(std::vector<Corvane::GpsMessage>&) override {}
    void ArmTrigger() override { ++arms; }
    bool IsPresent(bool own) override { return own; }
    bool StatusFlag(bool ownFix) override { return ownFix; }
    int ReceiveCount() override { return int(pending.size() - taken); }
    void TransmitByte(char) override {}
    char ReceiveByte() override { return pending[taken++]; }
    void SetUartMode(int) override {}
    int UartMode() override { return 0; }
    void EnableReceiver(bool) override {}
    bool ReceiverEnabled() override { return true; }
    void CommandUartMode(int) override {}

    std::string pending;
    std::size_t taken = 0;
    int arms = 0;
};

template <class Socket> void Pump(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    auto owned = std::make_unique<Uart>();
    Uart& uart = *owned;
    Socket gps(std::move(owned));
    gps.SetTriggerTime(1530735331);
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = at + piece <= size ? piece : size - at;
        uart.pending.assign(reinterpret_cast<const char*>(data + at), n);
        uart.taken = 0;
        gps.PumpReceiver();
        if (uart.taken != n)
            std::abort(); // the pump takes every byte the UART reports
        (void)gps.HasFix();
        if (const auto latitude = gps.Latitude())
            (void)latitude->ToText();
        if (const auto longitude = gps.Longitude())
            (void)longitude->ToText();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the pieces the bytes arrive in.
    const std::size_t piece = std::size_t(data[0] % 96) + 1;
    Pump<Corvane::Gps_CSACPlugin>(data + 1, size - 1, piece);
    Pump<Corvane::Gps_Ieee1588Plugin>(data + 1, size - 1, piece);
    return 0;
}
