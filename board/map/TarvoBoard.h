#pragma once

#include "console/FiclTarget.h"
#include "streaming/PacketDeviceMap.h"
#include "streaming/StreamLinks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class AdvancedDioPortIntf;
class FpaLoadThread;
class IIdRom;
class IOvraDepacketizer;
class IOvraPacketizer;
class ITarvoAurora;
class ITarvoClockIo;
class ITarvoLogicVersionInfo;
class ITarvoThermalDevice;
class IUsesTarvoAlerts;
class IVitaDepacketizer;
class IVitaPacketizer;
class IVitaTimestamp;
class TarvoDeviceMap;

// A board of the Tarvo family as the acquisition engine and the Forth console hold it: opens,
// resets and closes its device map, hands out the sub-devices' interfaces, accepts a VITA
// stream and raises the seven stream events on its own pins. The map is not owned.
class TarvoBoard : public IIsAVitaPacketStreamBoard, public IStreamDeviceEvents, public IFiclTarget
{
public:
    // `map` may be null when a derived board builds its map after this part; it then calls
    // AttachMap before anything else.
    explicit TarvoBoard(TarvoDeviceMap* map);
    // Unlinks a stream still linked to the board (Tarvo_Sorva does so before its map goes).
    ~TarvoBoard() override;
    TarvoBoard(const TarvoBoard&) = delete;
    TarvoBoard& operator=(const TarvoBoard&) = delete;

    // IVitaPacketStreamDevice
    // Stops the packet engine, pulses the packet interface's enable and empties the interrupt
    // queue and the command words (30 ms).
    void Reset() override;
    IPacketStreamDeviceInternals* DeviceInternals() override;
    void Trace(std::uint32_t code, std::int32_t value) override;

    // The packet device a packet stream connects to.
    PacketDeviceMap* PacketDevice();
    // Appends command << 24 | (value & 0xFFFFFF) to the command words.
    void SendCommand(std::uint32_t command, std::uint32_t value);
    // Opens the packet device and initialises the board; nothing when open. Driver failures
    // throw OstrelException and leave the board closed.
    virtual void Open();
    // Nothing when closed.
    virtual void Close();
    bool IsOpen();
    // Whether a close since the last call gave up waiting for the driver to end the interrupt
    // wait (the handle's close ended it).
    bool TakeAbandonedInterruptWait();
    // Whether the interrupt waiter of this open waits for the one given up at the last close to
    // end (the driver ends that wait late): no interrupt word arrives until it has.
    bool InterruptWaiterDeferred();
    virtual ITarvoClockIo& ClockIo();

    // IFiclTarget: the raw words reach only an open board, inside its regions.
    void AddWords(FiclSystem* system) override;
    int LogicRead(int index) override;
    void LogicWrite(int index, int value) override;
    int PciRead(int index) override;
    void PciWrite(int index, int value) override;
    FiclRawAccess RawAccess(FiclRegisterSpace space, int index) override;
    // The device words reach chips through the board's registers: only while it is open.
    FiclRawAccess DeviceAccess(int device) override;

    // Access for the acquisition engine; none checks that the board is open.
    std::int64_t DeviceCount();
    std::vector<std::string> DeviceDescriptions();
    std::string DeviceName() { return {}; }
    int BoardKind() { return 1; }
    int Target();
    void SetTarget(int index);
    bool PciControlBit1();
    void SetPciControlBit1(bool on);
    // Board mode 1 is hardware value 2 and mode 2 value 1; anything else is 0.
    int PciControlMode();
    void SetPciControlMode(int mode);
    bool LedBit1();
    void SetLedBit1(bool on);
    bool LedBit2();
    void SetLedBit2(bool on);
    class FpaLoadThread& FpaLoadThread();
    IOvraPacketizer& OvraPacketizer();
    IVitaPacketizer& VitaPacketizer();
    IVitaTimestamp& VitaTimestamp();
    IOvraDepacketizer& OvraDepacketizer();
    IVitaDepacketizer& VitaDepacketizer();
    IUsesTarvoAlerts& Alerts();
    ITarvoThermalDevice& Thermal();
    AdvancedDioPortIntf& DigitalIo();
    ITarvoLogicVersionInfo& LogicVersionInfo();
    ITarvoAurora& Aurora(int port);
    IIdRom& IdromIo();
    void SetBusMasterSize(std::uint32_t bytes);
    void SetIncomingBusMasterSize(std::uint32_t bytes);
    void SetOutgoingBusMasterSize(std::uint32_t bytes);
    std::uint32_t IncomingBusMasterSize();
    std::uint32_t OutgoingBusMasterSize();
    void SetScatterGather(bool on);

    TarvoDeviceMap& Map() { return *m_map; }

protected:
    void AttachMap(TarvoDeviceMap* map);
    // Unlinks the linked stream, stopping it when it runs, so that it never calls the board
    // again. Needs the map.
    void UnlinkStream();

private:
    TarvoDeviceMap* m_map;
};

} // namespace Corvane
