/*
 * Builds the board's device map, answers the family map's questions about this model and steers
 * the AD9516 clock through start-up and streaming. The constructor creates the devices, switches
 * off what the board does not use, resolves the requirements and connects the stream handlers.
 * Initialize then resets the clock, and each stream start plans it again in PreconfigureBoard
 * before the configure steps run. Handlers do the map's own work, if there is some, and pass the
 * event to the board's callbacks when these exist.
 */
#include "board/sorva/SorvaDeviceMap.h"

#include "board/map/TarvoBoard.h"
#include "clocks/Si5338.h"
#include "support/StopWatch.h"
#include "support/StringUtils.h"

namespace Corvane {

// Address and value are cut to 16 bits, so address 0x12345 reaches register 0x2345. A missing
// device fails silently; a refused word is also logged.
bool Tarvo_SorvaDeviceMap::AdcRegisterAccess::Write(std::uint32_t address, std::uint32_t value)
{
    if (!m_device)
        return false;
    if (m_device->Write(address & 0xFFFF, value & 0xFFFF))
        return true;
    m_log.Log(m_device->Name() + " register 0x" + Hex(address & 0xFFFF) +
              " not written: word not taken");
    return false;
}

std::uint32_t Tarvo_SorvaDeviceMap::AdcRegisterAccess::Read(std::uint32_t address)
{
    return m_device ? m_device->Read(address & 0xFFFF) & 0xFFFF : 0;
}

// Members are built in the order of their declaration: m_ad9516 must stay ahead of m_calibrator,
// whose clock device uses its ClockIo. m_baseboard is set before the body runs, so Baseboard can
// already answer during the requirement pass.
Tarvo_SorvaDeviceMap::Tarvo_SorvaDeviceMap(TarvoBoard& board)
    : TarvoDeviceMap(static_cast<IStreamDeviceEvents*>(&board)), m_ad9516(*this, *this),
      m_calibrator(new TarvoSorvaPriClockDevice(m_ad9516.ClockIo()),
                   Window(AdcCalibratorLayout::Window), {}),
      m_baseboard(&board)
{
    m_input = std::make_unique<Tarvo_SorvaInputDevice>(
        *this, new Tarvo_Sorva_AnalogInInfo(*this, InputRangeUpper, InputRangeLower));
    // Its constructor switches the DAC side on.
    m_output = std::make_unique<Tarvo_SorvaOutputDevice>(*this);
    // Switched off before the requirement pass, so that they never use its null answers.
    DisableDacSubDevices();
    GenericClock().SetEnabled(false);
    // Must run in this constructor and not in a base's: virtual answers such as CreatePll reach
    // this class's versions only once the bases are built.
    ResolveAllRequirements();
    m_ad9516.ResolveRequirements();

    // The handlers share four of the pins' names: the pins are named through their class.
    PacketDeviceMap::OnPreconfig.Connect(this, &Tarvo_SorvaDeviceMap::OnStreamPreconfig);
    // Configure has no handler among these connections; its work is in BoardConfigureSteps.
    PacketDeviceMap::OnSingleTimeAtStartConfig.Connect(
        this, &Tarvo_SorvaDeviceMap::OnStreamSingleTimeAtStartConfig);
    PacketDeviceMap::OnBeforeStreamStart.Connect(this, &Tarvo_SorvaDeviceMap::OnBeforeStreamStart);
    PacketDeviceMap::OnAfterStreamStart.Connect(this, &Tarvo_SorvaDeviceMap::OnAfterStreamStart);
    PacketDeviceMap::OnBeforeStreamStop.Connect(this, &Tarvo_SorvaDeviceMap::OnBeforeStreamStop);
    PacketDeviceMap::OnAfterStreamStop.Connect(this, &Tarvo_SorvaDeviceMap::OnAfterStreamStop);
}

Tarvo_SorvaDeviceMap::~Tarvo_SorvaDeviceMap() = default;

// Null when there is no PLL or it is of another type, so callers check the result before use.
Tarvo_Sorva_PllAdapter* Tarvo_SorvaDeviceMap::Pll() const
{
    return dynamic_cast<Tarvo_Sorva_PllAdapter*>(m_ad9516.Pll());
}

void Tarvo_SorvaDeviceMap::ApplyInputCalibration()
{
    m_input->CalibrationSection().Apply();
}

void Tarvo_SorvaDeviceMap::Initialize()
{
    TarvoDeviceMap::Initialize();
    ApplyInputCalibration();
    // The hardware variant is readable only after the base Initialize, and the VCO range has to be
    // chosen before the AD9516 is reset and its lock awaited.
    if (Tarvo_Sorva_PllAdapter* pll = Pll())
        pll->ChooseVcoRange(Info().HardwareVariant());
    m_ad9516.Reset();
    CheckPllLock();
}

void Tarvo_SorvaDeviceMap::CheckPllLock()
{
    Tarvo_Sorva_PllAdapter* pll = Pll();
    // Without an enabled clock, a PLL or a positive rate there is no lock to expect, so neither a
    // wait nor a failure line follows.
    if (!m_ad9516.Enabled() || pll == nullptr || pll->Rate() <= 0.0)
        return;
    const StopWatch watch;
    // Five polls with 10000 us after each clear one make the 50 ms of the failure message; a lock
    // seen at the third poll has cost two pauses.
    for (int poll = 0; poll < kLockPolls; ++poll) {
        if (pll->IsLocked()) {
            MapLog().Log("PLL Locked...");
            return;
        }
        watch.Delay(kLockPollPauseUs);
    }
    MapLog().Log("PLL Lock Wait Failure (>50ms)");
}

void Tarvo_SorvaDeviceMap::PreconfigureBoard()
{
    m_ad9516.Preconfigure();
    // The outcome is only traced: calibration and the family's preconfiguration go on even without
    // a lock.
    CheckPllLock();
    ApplyInputCalibration();
    TarvoDeviceMap::PreconfigureBoard();
}

void Tarvo_SorvaDeviceMap::ConfigureBoardSteps(TimedSteps& steps)
{
    TarvoDeviceMap::ConfigureBoardSteps(steps);
    // The AD9516 is configured ahead of the calibration because the calibrator's clock device
    // works through it. These lambdas run after this method may have returned, so the map must
    // outlive the steps, and the calibrator's Enabled is tested when its lambda is called.
    steps.Add([this] { m_ad9516.Configure(); });
    steps.AddSteps([this](TimedSteps& part) {
        if (m_calibrator.Enabled())
            m_calibrator.CalibrationSteps(part);
    });
}

void Tarvo_SorvaDeviceMap::CreateAdcSpiDevices(TarvoAFE_AdcSpi& target)
{
    target.AddDevice("ADC", AdcSpiWrite, AdcSpiRead);
    // Until these holders are filled, and for a null device, reads give 0 and writes return false.
    m_adc0.SetDevice(target.Device(0));
    m_adc1.SetDevice(target.Device(1));
}

PllTimebaseDevice* Tarvo_SorvaDeviceMap::CreateSioPll(I2CDeviceN& device)
{
    return new Tarvo_Sorva_SioPll(this, &device);
}

// The direction is ignored: each call makes a new object over the same AD9516 ClockIo, as
// CreateFrameCalcDevice also does.
IPriClockDevice* Tarvo_SorvaDeviceMap::CreatePriClockDevice(int)
{
    return new TarvoSorvaPriClockDevice(m_ad9516.ClockIo());
}

IFrameCalcDevice* Tarvo_SorvaDeviceMap::CreateFrameCalcDevice(int)
{
    return new TarvoSorvaPriClockDevice(m_ad9516.ClockIo());
}

IIsAVitaPacketStreamBoard* Tarvo_SorvaDeviceMap::Baseboard()
{
    return m_baseboard.Board();
}

IAd951xPll* Tarvo_SorvaDeviceMap::CreatePll()
{
    // The VCO range of the hardware variant is chosen at Initialize: nothing can be read yet.
    return new Tarvo_Sorva_PllAdapter(std::make_unique<Tarvo_Sorva_Pll>(
        this, Window(SorvaPllLayout::Window), SorvaPllLayout::Indexes));
}

ICalibrationValueOverride* Tarvo_SorvaDeviceMap::CreateAdcCalOverride()
{
    return new Tarvo_SorvaAdcCalOverride();
}

void Tarvo_SorvaDeviceMap::OnStreamPreconfig(Tether::NotifyEvent& event)
{
    // The clock and calibration are set up first, so the board's callback finds them done.
    PreconfigureBoard();
    if (auto callbacks = StreamEventCallbacks())
        callbacks->Preconfig(event);
}

void Tarvo_SorvaDeviceMap::OnStreamSingleTimeAtStartConfig(Tether::NotifyEvent& event)
{
    if (auto callbacks = StreamEventCallbacks())
        callbacks->SingleTimeAtStartConfig(event);
}

void Tarvo_SorvaDeviceMap::BoardConfigureSteps(TimedSteps& steps)
{
    ConfigureBoardSteps(steps);
    // Added last so that the board's callback follows the map's own configuration. Steps carry no
    // event, so the lambda makes a fresh one.
    steps.Add([this] {
        Tether::NotifyEvent event;
        if (auto callbacks = StreamEventCallbacks())
            callbacks->Configure(event);
    });
}

// The board's pin and hook run while the input engine is still stopped.
void Tarvo_SorvaDeviceMap::OnBeforeStreamStart(Tether::NotifyEvent& event)
{
    if (auto callbacks = StreamEventCallbacks())
        callbacks->BeforeStreamStart(event);
    AfeCommon().SetEngineRun(TarvoAFE_Common::Input, true);
}

void Tarvo_SorvaDeviceMap::OnAfterStreamStart(Tether::NotifyEvent& event)
{
    if (auto callbacks = StreamEventCallbacks())
        callbacks->AfterStreamStart(event);
}

void Tarvo_SorvaDeviceMap::OnBeforeStreamStop(Tether::NotifyEvent& event)
{
    if (auto callbacks = StreamEventCallbacks())
        callbacks->BeforeStreamStop(event);
}

void Tarvo_SorvaDeviceMap::OnAfterStreamStop(Tether::NotifyEvent& event)
{
    // The map finishes its own stop work before the board hears of it; OnBeforeStreamStop only
    // passes its event on.
    AfterStreamStop();
    if (auto callbacks = StreamEventCallbacks())
        callbacks->AfterStreamStop(event);
}

} // namespace Corvane
