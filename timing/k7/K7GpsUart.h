#pragma once

#include "board/map/SubDevice.h"
#include "board/monitor/Gps.h"
#include "board/monitor/GpsPort.h"
#include "timing/k7/K7Uart.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane {

// Told false before and true after the GPS port is enabled.
class HarloGPS_Callback
{
public:
    virtual ~HarloGPS_Callback() = default;
    virtual void Call(bool enabled) = 0;
};

// The time-source receivers a board offers; each query makes a receiver the caller owns.
class IRequires_TimeSources
{
public:
    virtual ~IRequires_TimeSources() = default;
    virtual int ReceiverCount() = 0;
    virtual std::unique_ptr<IGps> CreateReceiver(int index) = 0;
};

// What both GPS UART parts share: the receiver list taken from the supplier, the selected
// receiver and the GPS callback, all owned here (the callback goes first at destruction).
class K7GpsUartBase : public ITarvoSubDevice, public ITarvo_GpsIo
{
public:
    K7GpsUartBase(IRequires_TimeSources& supplier, std::unique_ptr<HarloGPS_Callback> callback);
    ~K7GpsUartBase() override;

    // Takes a new receiver list from the supplier.
    void ResolveRequirements() override;
    void Configure() override {}

    // The selected receiver; null for an empty list.
    IGps* Gps() override;
    // Selects a receiver; false (and no change) for an index outside the list.
    bool SelectReceiver(int index);
    int SelectedReceiver() const { return m_selected; }
    std::size_t ReceiverCount() const { return m_receivers.size(); }

    virtual bool StatusFlag1() = 0;
    bool StatusFlag2() { return false; }
    // The twin of StatusFlag2.
    int StatusQuery() { return 0; }
    // callback(false); switch; then when enabling callback(true) and restart the receiver.
    void EnableGps(bool enable);
    virtual bool IsGpsEnabled() = 0;
    // Pulse bit 0, 1, 0.
    void PulseControl();
    // The receive count of UART 0, traced.
    std::uint32_t UartFifoDepth();
    // Bit 7 written as the inverse of `asserted`.
    virtual void SetResetLine(bool asserted) = 0;
    // The pulse SetResetLine(false, true, false) 1 ms apart.
    void PulseResetLine();

    K7UartPart& Uart(int i) { return *m_uarts.at(static_cast<std::size_t>(i)); }

    bool GpsStatusBit1() override { return StatusFlag1(); }
    bool GpsStatusBit2() override { return StatusFlag2(); }
    void SetGpsEnabled(bool on) override { EnableGps(on); }
    bool GpsEnabled() override { return IsGpsEnabled(); }
    void PulseControlBit4() override { PulseControl(); }

protected:
    virtual void SwitchGps(bool enable) = 0;
    virtual Register& PulseRegister() = 0;
    virtual const char* DepthScope() const = 0;
    void AddUart(IAddressingSpace& space, std::uint32_t first);

private:
    std::unique_ptr<HarloGPS_Callback> m_callback;
    IRequires_TimeSources* m_supplier;
    std::vector<std::unique_ptr<IGps>> m_receivers;
    int m_selected = 0;
    std::vector<std::unique_ptr<K7UartPart>> m_uarts;
};

// The carrier's time-source UARTs: UART 0 talks to the plugged time source, whose reset line is
// status bit 7 (active low).
class HarloGpsUart final : public K7GpsUartBase
{
public:
    using Layout = HarloGpsUartLayout;
    using Record = std::array<std::uint32_t, Layout::Words>;
    static constexpr Record DefaultRecord{0, 1, 2, 3, 4, 5, 6, 7, 8};

    HarloGpsUart(IRequires_TimeSources& owner, std::unique_ptr<HarloGPS_Callback> callback,
                 IAddressingSpace& space, const Record& record = DefaultRecord);

    // When enabled: GPS flag false, 115200 baud on UART 0.
    void Reset() override;
    bool StatusFlag1() override { return m_status.TestBit(Layout::StatusFlag1Bit); }
    bool IsGpsEnabled() override { return m_enabled; }
    void SetResetLine(bool asserted) override { m_status.SetBit(Layout::ResetLineBit, !asserted); }

private:
    void SwitchGps(bool enable) override { m_enabled = enable; }
    Register& PulseRegister() override { return m_pulse; }
    const char* DepthScope() const override { return "HarloGpsUart::UartFifoDepth()"; }

    Register m_status;
    Register m_spare;
    Register m_pulse;
    bool m_enabled = false;
};

// Three UARTs; mode bit 7 enables the receiver.
class K7SysTripleUart final : public K7GpsUartBase
{
public:
    using Layout = K7SysTripleUartLayout;
    using Record = std::array<std::uint32_t, Layout::Words>;
    static constexpr Record DefaultRecord{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    K7SysTripleUart(IRequires_TimeSources& supplier, std::unique_ptr<HarloGPS_Callback> callback,
                    IAddressingSpace& space, const Record& record = DefaultRecord);

    // When enabled: mode 3, mode bits 3 and 4, 115200 baud on UART 0 and 9600 on UARTs 1 and 2.
    void Reset() override;
    // As the dual UART's mode.
    void SetMode(int kind);
    bool StatusFlag1() override { return m_mode.TestBit(Layout::StatusFlag1Bit); }
    bool IsGpsEnabled() override { return m_mode.TestBit(Layout::GpsEnableBit); }
    void SetResetLine(bool asserted) override { m_mode.SetBit(Layout::GpsEnableBit, !asserted); }

private:
    void SwitchGps(bool enable) override;
    Register& PulseRegister() override { return m_pulse; }
    const char* DepthScope() const override { return "K7SysTripleUart::UartFifoDepth()"; }

    Register m_mode;
    Register m_spare;
    Register m_pulse;
};

} // namespace Corvane
