/*
 * Brings the timing module up, runs it and shuts it down through its register space, and offers
 * the trigger, counter, ID-ROM and direct register access around that. The clock signal runs from
 * the input mux through the main clock to the output and PXI muxes, and Open and Start program the
 * chips in that order because the later ones take their input rates from the earlier ones. Open
 * leaves the outputs off; Start turns them on and Stop turns them off again without closing the
 * driver.
 */
#include "timing/melk/MelkTimingDeviceMap.h"

#include "support/CloseOnThrow.h"

#include <cmath>

namespace Corvane {

namespace {

using L = MelkTimingLayout;

// The trigger sample clock leaves the module at no more than this.
constexpr double MaxTriggerSampleClockHz = 2.5e8;

} // namespace

// Several members receive this map or one another by address, so the map has to outlive them and
// the order of the member declarations matters. The body then links the chips: the clock reads the
// input mux, and the other two muxes read both.
Melk_TimingDeviceMap::Melk_TimingDeviceMap()
    : IUsesVirtexJtagLoader(m_space, L::Jtag),
      IUsesLogicTemperature(m_space, L::LogicTemperature, L::WarningSetpoint, L::FailureSetpoint),
      IUsesDioPort(m_space, L::DioData, L::DioDirection),
      IUsesPmcEeprom(m_space, L::PmcEeprom, L::IdromSecondArea),
      m_gps(std::make_unique<Melk_Timing_Gps>(this, m_space)),
      m_clock(std::make_unique<Melk_TimingClock>(this)), m_inputMux(this), m_outputMux(this),
      m_pxiMux(this), m_vcxoSection(&PmcEeprom(), L::SectionArea, L::VcxoSection, L::SectionSize),
      m_outputSection(&PmcEeprom(), L::SectionArea, L::OutputSection, L::SectionSize),
      m_driver(std::make_unique<Melk_TimingDeviceDriver>()), m_pciControl(m_space),
      m_pciStatus(m_space), m_softwareTrigger(m_space, L::SoftwareTrigger, 0),
      m_triggerControl(m_space), m_counterControl(m_space, L::ClockCounterControl),
      m_counter0(m_space, 0), m_counter1(m_space, 1), m_counter2(m_space, 2),
      m_counter3(m_space, 3), m_interruptConfig(m_space, L::InterruptConfig),
      m_interruptEnable(m_space, L::InterruptEnable, 0), m_inputMuxControl(m_space),
      m_outputMuxControl(m_space), m_pxiMuxControl(m_space), m_outputSync(m_space),
      m_vcxoI2C(m_space), m_vcxoPins(m_vcxoI2C), m_vcxoDevice(&m_vcxoPins, L::VcxoAddressByte),
      m_vcxo(this, &m_vcxoDevice), m_referencePins(m_inputMuxControl),
      m_referenceDevice(&m_referencePins, L::ReferenceAddressByte), m_reference(&m_referenceDevice),
      m_interrupt(*this)
{
    m_log.SetPrefix("Melk_TimingDeviceMap");
    IUsesPciLogicVersionInfo::Init(m_space, L::PciLogicVersion);
    for (I2CDeviceN* device : {&m_vcxoDevice, &m_referenceDevice}) {
        device->SetFinalNack(true);
        device->SetClockStretching(false);
    }
    m_driver->BindSpace(m_space);
    m_clock->AttachInputSource(&m_inputMux);
    m_outputMux.SetInputMuxSource(&m_inputMux);
    m_outputMux.SetClockSource(m_clock.get());
    m_pxiMux.SetInputMuxSource(&m_inputMux);
    m_pxiMux.SetClockSource(m_clock.get());
}

Melk_TimingDeviceMap::~Melk_TimingDeviceMap()
{
    // Close returns early when the driver is not open, so the interrupt is stopped once more here.
    // After a real Close it is the second Stop in a row.
    Close();
    m_interrupt.Stop();
}

// --- life cycle ---

void Melk_TimingDeviceMap::Open()
{
    // A second Open changes nothing; the chips are not initialised again.
    if (m_driver->IsOpen())
        return;
    TraceScope scope(m_log, "Melk_TimingDeviceMap::Open()");
    m_driver->Open();
    // From here until Release, an exception closes the module again, so a failed Open does not
    // leave it half open.
    CloseOnThrow guard(*this);
    // The sources are masked before the handler starts, so that it does not begin with whatever
    // was left enabled.
    EnableInterrupts(0);
    m_interrupt.Start();
    // A failed read is only logged and opening goes on; ReadUnreadIdrom can try again later.
    if (!ReadPmcEeprom())
        m_log.Log("Melk_TimingDeviceMap::Open() ID-ROM read not acknowledged");
    m_clock->Enable(true);
    m_inputMux.Enable(true);
    m_outputMux.Enable(true);
    m_pxiMux.Enable(true);
    m_reference.ApplyAndReadTemperature();
    m_vcxo.Initialize();
    m_inputMux.Initialize();
    m_clock->Initialize();
    m_outputMux.Initialize();
    m_pxiMux.Initialize();
    m_gps->Restart();
    (void)SetTriggerSampleClockSource(0);
    SetOutputsEnabled(false);
    // Neither trigger runs until asked, whatever the module was left with.
    SetTriggerMaster(false);
    SetSoftwareTrigger(false);
    guard.Release();
}

// Does nothing unless the last ID-ROM read failed. When the retry succeeds, the VCXO is
// initialised again, because Open did so without the ID-ROM's contents.
void Melk_TimingDeviceMap::ReadUnreadIdrom()
{
    if (!PmcEeprom().ReadFailed())
        return;
    if (ReadPmcEeprom())
        m_vcxo.Initialize();
    else
        m_log.Log("Melk_TimingDeviceMap::Start() ID-ROM read not acknowledged, VCXO left "
                  "unprogrammed");
}

void Melk_TimingDeviceMap::Start()
{
    TraceScope scope(m_log, "Melk_TimingDeviceMap::Start()");
    // The hold covers the whole reprogramming and is released last, once the outputs are enabled.
    m_outputSync.SetBit(L::OutputSyncHold.shift, true);
    // A tuning not taken is said by the oscillator, which keeps it unapplied; the start goes on.
    (void)m_reference.Apply();
    m_vcxo.Reapply();
    // The input mux comes before the clock, whose reference frequencies are the rates this mux
    // achieved.
    m_inputMux.Update();
    m_clock->Enable(true);
    m_clock->Reapply();
    m_outputMux.Update();
    m_pxiMux.Update();
    m_gps->OnStart();
    SetOutputsEnabled(true);
    m_outputSync.SetBit(L::OutputSyncHold.shift, false);
}

void Melk_TimingDeviceMap::Stop()
{
    TraceScope scope(m_log, "Melk_TimingDeviceMap::Stop()");
    // The hold stays set after Stop; the next Start releases it.
    m_outputSync.SetBit(L::OutputSyncHold.shift, true);
    SetOutputsEnabled(false);
}

void Melk_TimingDeviceMap::Close()
{
    // The register writes below need the open driver, so it closes last, after the sources are
    // masked and the handler has stopped.
    if (!m_driver->IsOpen())
        return;
    TraceScope scope(m_log, "Melk_TimingDeviceMap::Close()");
    StopXsvf(); // its pins live in the logic space that closes
    SetOutputsEnabled(false);
    EnableInterrupts(0);
    m_interrupt.Stop();
    m_driver->Close();
}

// The input mux is left out, as it feeds the main clock and not the module's outputs.
void Melk_TimingDeviceMap::SetOutputsEnabled(bool on)
{
    m_outputMux.SetOutputsEnabled(on);
    m_pxiMux.SetOutputsEnabled(on);
}

// --- trigger control ---

bool Melk_TimingDeviceMap::SetFramed(int frameSize)
{
    // Mask() serves both as the largest value and as the bits to clear in the word below, which
    // agrees only while the field starts at bit 0.
    if (frameSize < 0 || static_cast<std::uint32_t>(frameSize) > L::FrameSize.Mask()) {
        m_log.Log("Melk_TimingDeviceMap::SetFramed frame size " + std::to_string(frameSize) +
                  " outside 0 to " + std::to_string(L::FrameSize.Mask()) + ", refused");
        return false;
    }
    const std::uint32_t word = m_triggerControl.Shadow();
    // The size goes in before the Framed bit, so framing that is switched on here starts with the
    // new size. The other trigger bits are kept from the shadow word.
    m_triggerControl.Write((word & ~L::FrameSize.Mask()) |
                           L::FrameSize.Put(static_cast<std::uint32_t>(frameSize)));
    m_triggerControl.SetBit(L::Framed.shift, true);
    return true;
}

void Melk_TimingDeviceMap::ClearFramed()
{
    // The frame size stays in the trigger word.
    m_triggerControl.SetBit(L::Framed.shift, false);
}

void Melk_TimingDeviceMap::SetExternalTrigger(bool on)
{
    m_triggerControl.SetBit(L::ExternalTrigger.shift, on);
}

bool Melk_TimingDeviceMap::ExternalTrigger()
{
    return m_triggerControl.TestBit(L::ExternalTrigger.shift);
}

void Melk_TimingDeviceMap::SetTriggerMaster(bool on)
{
    m_triggerControl.SetBit(L::TriggerMaster.shift, on);
}

bool Melk_TimingDeviceMap::TriggerMaster()
{
    return m_triggerControl.TestBit(L::TriggerMaster.shift);
}

void Melk_TimingDeviceMap::SetSoftwareTrigger(bool on)
{
    m_softwareTrigger.Write(on ? L::SoftwareTriggerActive : 0);
}

bool Melk_TimingDeviceMap::SoftwareTrigger()
{
    return m_softwareTrigger.Read() != 0;
}

// Picks the smallest power of two k that brings the input to 250 MHz or less. At 600 MHz, k goes
// from 1 to 2 (300 MHz) to 4 (150 MHz), so the PXI mux divides by 4 and the output mux by 8. A
// refusal returns before anything is stored, so the former source and dividers remain.
bool Melk_TimingDeviceMap::SetTriggerSampleClockSource(int type)
{
    if (type < 0 || type >= TriggerSampleClockSources) {
        m_log.Log("Melk_TimingDeviceMap::SetTriggerSampleClockSource source " +
                  std::to_string(type) + " outside 0 to 2, refused");
        return false;
    }
    const auto source = static_cast<unsigned>(type);
    double f = m_pxiMux.InputFrequency(source);
    // NaN fails every comparison, so without this test it would skip the loop and be accepted with
    // k = 1.
    if (!std::isfinite(f) || f < 0) {
        m_log.LogDouble("Melk_TimingDeviceMap::SetTriggerSampleClockSource input rate not valid, "
                        "refused; input Hz",
                        f);
        return false;
    }
    std::uint32_t k = 1;
    while (f > MaxTriggerSampleClockHz) {
        // The output mux divides by twice the PXI mux's divider; neither goes on for ever.
        if (!m_pxiMux.IsValidDivider(4, 2 * k) || !m_outputMux.IsValidDivider(4, 4 * k)) {
            m_log.LogDouble("Melk_TimingDeviceMap::SetTriggerSampleClockSource no divider "
                            "brings the input to 250 MHz, refused; input Hz",
                            m_pxiMux.InputFrequency(source));
            return false;
        }
        f *= 0.5;
        k *= 2;
    }
    m_triggerSampleClockSource = type;
    m_outputMux.SetOutputSource(4, source);
    m_pxiMux.SetOutputSource(4, source);
    m_outputMux.SetDivider(4, 2 * k);
    m_pxiMux.SetDivider(4, k);
    return true;
}

void Melk_TimingDeviceMap::SetPciControlFlag(bool on)
{
    m_pciControl.SetBit(L::PciControlFlag.shift, on);
}

bool Melk_TimingDeviceMap::PciControlFlag()
{
    return m_pciControl.TestBit(L::PciControlFlag.shift);
}

// --- direct access ---

std::uint32_t Melk_TimingDeviceMap::Peek(std::uint32_t index)
{
    // The index counts 32-bit words and the region size bytes: a region of 4096 bytes admits 0 to
    // 1023. The 0 returned on refusal looks the same as a register that reads 0.
    if (!m_driver->IsOpen() || index >= m_driver->PrimaryRegion().size / 4)
        return 0;
    return m_space.Read(index);
}

void Melk_TimingDeviceMap::Poke(std::uint32_t index, std::uint32_t value)
{
    if (!m_driver->IsOpen() || index >= m_driver->PrimaryRegion().size / 4)
        return;
    m_space.Write(index, value);
}

// --- clock test counters ---

void Melk_TimingDeviceMap::ResetClockCounters()
{
    m_counterControl.Write(0);
}

bool Melk_TimingDeviceMap::ReadClockCounters(std::array<std::uint32_t, L::ClockCounters>& counts)
{
    // Until the ready bit is set the caller gets zeros and false, not partial counts.
    if (!m_counterControl.TestBit(L::CountsReady.shift)) {
        counts.fill(0);
        return false;
    }
    counts = {m_counter0.Read(), m_counter1.Read(), m_counter2.Read(), m_counter3.Read()};
    return true;
}

// --- output configuration ---

void Melk_TimingDeviceMap::SetOutputConfiguration(int value)
{
    // The value goes in before the marker that declares the section valid.
    m_outputSection.SetInt(0, value);
    m_outputSection.SetInt(L::SectionMarkerInt, L::SectionValid);
}

bool Melk_TimingDeviceMap::HasOutputConfiguration()
{
    // After a failed read the marker is not consulted.
    return !PmcEeprom().ReadFailed() && m_outputSection.Int(L::SectionMarkerInt) == L::SectionValid;
}

int Melk_TimingDeviceMap::OutputConfiguration()
{
    // A result of 0 can mean a stored 0 or no valid section; HasOutputConfiguration tells them
    // apart.
    return HasOutputConfiguration() ? m_outputSection.Int(0) : 0;
}

int Melk_TimingDeviceMap::OutputConfigurationOrDefault()
{
    return HasOutputConfiguration() ? OutputConfiguration() : L::DefaultOutputConfiguration;
}

bool Melk_TimingDeviceMap::UsesAlternateOutputType()
{
    // Codes 4 and 5 settle the answer alone. A failed read counts as code 0, and
    // OutputConfiguration then gives 0 too.
    const std::int32_t code = PmcEeprom().ReadFailed() ? 0 : PmcEeprom().ConfigurationCode();
    if (code == 4 || code == 5)
        return true;
    return OutputConfiguration() == L::AlternateOutputConfiguration;
}

// --- chip hooks ---

void Melk_TimingDeviceMap::SelectVcxoPath(int mode)
{
    const bool fixed = mode == L::FixedVcxoPath;
    // Bits 7 and 8 are both cleared before bit 6 changes, so the two paths are not on together
    // during the switch. The fixed path ends with 6 and 8 set, the other with 7 alone.
    m_vcxoI2C.SetBit(L::VcxoPath7.shift, false);
    m_vcxoI2C.SetBit(L::VcxoPath8.shift, false);
    m_vcxoI2C.SetBit(L::VcxoPath6.shift, fixed);
    m_vcxoI2C.SetBit(L::VcxoPath7.shift, !fixed);
    m_vcxoI2C.SetBit(L::VcxoPath8.shift, fixed);
}

void Melk_TimingDeviceMap::SetMuxEnable(const Cdce18005& mux, bool on)
{
    // The mux is recognised by its address, since each has its own control register; a mux that is
    // not one of these three is ignored.
    if (&mux == &m_inputMux)
        m_inputMuxControl.SetBit(L::MuxEnable.shift, on);
    else if (&mux == &m_outputMux)
        m_outputMuxControl.SetBit(L::MuxEnable.shift, on);
    else if (&mux == &m_pxiMux)
        m_pxiMuxControl.SetBit(L::MuxEnable.shift, on);
}

void Melk_TimingDeviceMap::SetPxiControlFlag(bool on)
{
    m_pxiMuxControl.SetBit(L::PxiControlFlag.shift, on);
}

// --- interrupts ---

void Melk_TimingDeviceMap::EnableInterrupts(std::uint32_t mask)
{
    // Replaces the whole enable mask and does not add to it, so 0 turns all sources off.
    m_interruptEnable.Write(L::InterruptMask.Put(mask));
}

void Melk_TimingDeviceMap::HandleInterrupt(std::uint32_t)
{
    // The argument is ignored: whichever source fired, the GPS receiver is pumped.
    m_gps->PumpReceiver();
}

} // namespace Corvane
