/*
 * Runs the time-source receivers and the UARTs beside them, with one shared base and two board
 * variants. The receiver list starts empty, so ResolveRequirements has to run before Gps or
 * SelectReceiver can find one. EnableGps fixes the switching order and leaves the switch itself to
 * the variant's SwitchGps.
 */
#include "timing/k7/K7GpsUart.h"

#include "support/OsHelpers.h"
#include "support/TraceLog.h"

namespace Corvane {

namespace {
constexpr std::uint32_t kBaud115200 = 603;
constexpr std::uint32_t kBaud9600 = 49;
} // namespace

K7GpsUartBase::K7GpsUartBase(IRequires_TimeSources& supplier,
                             std::unique_ptr<HarloGPS_Callback> callback)
    : m_callback(std::move(callback)), m_supplier(&supplier)
{
}

// Member destruction alone would run in reverse order of declaration and free the receivers before
// the callback, so the body sets the order itself.
K7GpsUartBase::~K7GpsUartBase()
{
    m_callback.reset();
    m_receivers.clear();
}

void K7GpsUartBase::AddUart(IAddressingSpace& space, std::uint32_t first)
{
    m_uarts.push_back(std::make_unique<K7UartPart>(space, K7UartPart::At(first)));
}

// The old receivers are destroyed before new ones are made, so a pointer taken from Gps earlier is
// dead after this call. A negative count is taken as 0. With receiver 2 selected and a new count
// of 2, the selection falls back to 0.
void K7GpsUartBase::ResolveRequirements()
{
    const int n = std::max(m_supplier->ReceiverCount(), 0);
    m_receivers.clear();
    m_receivers.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        m_receivers[static_cast<std::size_t>(i)] = m_supplier->CreateReceiver(i);
    if (m_selected >= n)
        m_selected = 0;
}

IGps* K7GpsUartBase::Gps()
{
    const auto i = static_cast<std::size_t>(m_selected);
    return i < m_receivers.size() ? m_receivers[i].get() : nullptr;
}

bool K7GpsUartBase::SelectReceiver(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_receivers.size())
        return false;
    m_selected = index;
    return true;
}

void K7GpsUartBase::EnableGps(bool enable)
{
    if (m_callback)
        m_callback->Call(false);
    SwitchGps(enable);
    if (!enable)
        return;
    if (m_callback)
        m_callback->Call(true);
    if (IGps* gps = Gps())
        gps->Restart();
}

void K7GpsUartBase::PulseControl()
{
    Register& pulse = PulseRegister();
    pulse.SetBit(0, false);
    pulse.SetBit(0, true);
    pulse.SetBit(0, false);
}

std::uint32_t K7GpsUartBase::UartFifoDepth()
{
    TraceScope scope(Log(), DepthScope());
    const std::uint32_t depth = Uart(0).RxCount();
    Log().Log("depth=" + std::to_string(depth));
    return depth;
}

void K7GpsUartBase::PulseResetLine()
{
    // False drives the bit high, so the line is high, low and high again for at least 1 ms each
    // before the caller goes on.
    SetResetLine(false);
    SleepMs(1);
    SetResetLine(true);
    SleepMs(1);
    SetResetLine(false);
    SleepMs(1);
}

HarloGpsUart::HarloGpsUart(IRequires_TimeSources& owner,
                           std::unique_ptr<HarloGPS_Callback> callback, IAddressingSpace& space,
                           const Record& record)
    : K7GpsUartBase(owner, std::move(callback)), m_status(space, record[Layout::Status]),
      m_spare(space, record[Layout::Spare]), m_pulse(space, record[Layout::Pulse])
{
    AddUart(space, record[Layout::Uart0]);
    AddUart(space, record[Layout::Uart1]);
}

void HarloGpsUart::Reset()
{
    if (!Enabled())
        return;
    // The flag is cleared directly, without EnableGps, so the callback is not told.
    m_enabled = false;
    Uart(0).SetBaudIncrement(kBaud115200);
}

K7SysTripleUart::K7SysTripleUart(IRequires_TimeSources& supplier,
                                 std::unique_ptr<HarloGPS_Callback> callback,
                                 IAddressingSpace& space, const Record& record)
    : K7GpsUartBase(supplier, std::move(callback)), m_mode(space, record[Layout::Mode]),
      m_spare(space, record[Layout::Spare]), m_pulse(space, record[Layout::Pulse])
{
    AddUart(space, record[Layout::Uart0]);
    AddUart(space, record[Layout::Uart1]);
    AddUart(space, record[Layout::Uart2]);
}

void K7SysTripleUart::Reset()
{
    if (!Enabled())
        return;
    SetMode(3);
    m_mode.SetBit(Layout::ResetBit3, true);
    m_mode.SetBit(Layout::ResetBit4, true);
    Uart(0).SetBaudIncrement(kBaud115200);
    Uart(1).SetBaudIncrement(kBaud9600);
    Uart(2).SetBaudIncrement(kBaud9600);
}

void K7SysTripleUart::SetMode(int kind)
{
    if (!Enabled())
        return;
    // Kinds outside 1 to 3 clear both bits: kind 2 gives ModeBit0 clear and ModeBit1 set, while
    // kind 5 clears both although its lowest bit is set.
    const bool known = kind >= 1 && kind <= 3;
    m_mode.SetBit(Layout::ModeBit0, known && (kind & 1));
    m_mode.SetBit(Layout::ModeBit1, known && (kind & 2));
}

void K7SysTripleUart::SwitchGps(bool enable)
{
    m_mode.SetBit(Layout::GpsEnableBit, enable);
    // EnableGps goes on to the callback and the restart only after this pause.
    SleepMs(10);
}

} // namespace Corvane
