#pragma once

#include "clocks/BoardPorts.h"
#include "clocks/I2CDevice.h"
#include "device/AddressingSpace.h"
#include "device/BoardDeviceDrivers.h"
#include "device/Register.h"
#include "images/idrom/PmcIdrom.h"
#include "images/xsvf/IUsesVirtexJtagLoader.h"
#include "streaming/PacketDeviceRegs.h"
#include "streaming/SimpleInterrupt.h"
#include "support/TraceLog.h"
#include "timing/melk/Ds4026.h"
#include "timing/melk/MelkTimingClock.h"
#include "timing/melk/MelkTimingGps.h"
#include "timing/melk/MelkTimingLayout.h"
#include "timing/melk/MelkTimingMuxes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

namespace MelkDetail {
// The map's addressing space, built before the mix-ins that place registers on it.
struct SpaceHolder
{
    AddressingSpace m_space;
};
} // namespace MelkDetail

// The register map of a Melk timing module: its driver object, the addressing space of its
// logic registers, the registers the module software uses and its sub-devices (main clock,
// three clock muxes, Si570 VCXO, DS4026 reference oscillator, GPS receiver, ID-ROM, JTAG port,
// logic temperature, digital I/O). Opens, starts, stops and closes the module in fixed
// sequences and hands the module's interrupt words to the GPS receiver on its own thread.
// Everything but the interrupt thread runs on the owner's thread.
class Melk_TimingDeviceMap : private MelkDetail::SpaceHolder,
                             public IUsesVirtexJtagLoader,
                             public IUsesPciLogicVersionInfo,
                             public IUsesLogicTemperature,
                             public IUsesDioPort,
                             public IUsesPmcEeprom,
                             public ISimpleInterrupt,
                             public IUsesNullFrontPanelPort
{
public:
    using Layout = MelkTimingLayout;

    class PciControlRegister : public ShadowRegister
    {
    public:
        explicit PciControlRegister(IAddressingSpace& space)
            : ShadowRegister(space, Layout::PciControl, 0)
        {
        }
    };
    class PciStatusRegister : public ReadOnlyRegister
    {
    public:
        explicit PciStatusRegister(IAddressingSpace& space)
            : ReadOnlyRegister(space, Layout::PciStatus)
        {
        }
    };
    class TriggerControlRegister : public ShadowRegister
    {
    public:
        explicit TriggerControlRegister(IAddressingSpace& space)
            : ShadowRegister(space, Layout::TriggerControl, 0)
        {
        }
    };
    class InputMuxControlRegister : public Register
    {
    public:
        explicit InputMuxControlRegister(IAddressingSpace& space)
            : Register(space, Layout::InputMuxControl)
        {
        }
    };
    class OutputMuxControlRegister : public ShadowRegister
    {
    public:
        explicit OutputMuxControlRegister(IAddressingSpace& space)
            : ShadowRegister(space, Layout::OutputMuxControl, 0)
        {
        }
    };
    class PxiMuxControlRegister : public ShadowRegister
    {
    public:
        explicit PxiMuxControlRegister(IAddressingSpace& space)
            : ShadowRegister(space, Layout::PxiMuxControl, 0)
        {
        }
    };
    class OutputSyncControlRegister : public ShadowRegister
    {
    public:
        explicit OutputSyncControlRegister(IAddressingSpace& space)
            : ShadowRegister(space, Layout::OutputSync, 0)
        {
        }
    };
    class VcxoI2CRegister : public Register
    {
    public:
        explicit VcxoI2CRegister(IAddressingSpace& space) : Register(space, Layout::VcxoI2C) {}
    };
    class ClockTestCounterRegister : public ReadOnlyRegister
    {
    public:
        ClockTestCounterRegister(IAddressingSpace& space, std::uint32_t i)
            : ReadOnlyRegister(space, Layout::ClockCounter(i))
        {
        }
    };

    // Bit-banged pins of an I2C bus in one register word: drive bits and input bits.
    class PinsOnRegister : public I2CDeviceIntf
    {
    public:
        PinsOnRegister(Register& word, BitField sclOut, BitField sclIn, BitField sdaOut,
                       BitField sdaIn)
            : m_word(word), m_sclOut(sclOut), m_sclIn(sclIn), m_sdaOut(sdaOut), m_sdaIn(sdaIn)
        {
        }
        void SetScl(bool on) override { m_word.SetBit(m_sclOut.shift, on); }
        bool Scl() override { return m_word.TestBit(m_sclIn.shift); }
        void SetSda(bool on) override { m_word.SetBit(m_sdaOut.shift, on); }
        bool Sda() override { return m_word.TestBit(m_sdaIn.shift); }

    private:
        Register& m_word;
        BitField m_sclOut, m_sclIn, m_sdaOut, m_sdaIn;
    };
    class VcxoI2C_Impl : public PinsOnRegister
    {
    public:
        explicit VcxoI2C_Impl(Register& word)
            : PinsOnRegister(word, Layout::VcxoSclOut, Layout::VcxoSclIn, Layout::VcxoSdaOut,
                             Layout::VcxoSdaIn)
        {
        }
    };
    class ReferenceI2C_Impl : public PinsOnRegister
    {
    public:
        explicit ReferenceI2C_Impl(Register& word)
            : PinsOnRegister(word, Layout::ReferenceSclOut, Layout::ReferenceSclIn,
                             Layout::ReferenceSdaOut, Layout::ReferenceSdaIn)
        {
        }
    };

    Melk_TimingDeviceMap();
    // Closes the map first, so the interrupt thread ends before the receiver it feeds.
    ~Melk_TimingDeviceMap() override;
    Melk_TimingDeviceMap(const Melk_TimingDeviceMap&) = delete;
    Melk_TimingDeviceMap& operator=(const Melk_TimingDeviceMap&) = delete;

    // Life cycle. Open throws the driver's exception when the module cannot be opened and then
    // leaves it closed; it does nothing on an open map, as Close does on a closed one. An open
    // map starts with its trigger master and software trigger off.
    void SetTarget(int index) { m_driver->SetTarget(index); }
    int Target() const { return m_driver->Target(); }
    void Open();
    void AfterOpen() {}
    // The VCXO's startup frequency is in the ID-ROM: one not read at Open is read now, and the
    // VCXO reset at that frequency, for a start to plan from; a read that fails again is said
    // and leaves the VCXO unprogrammed.
    void ReadUnreadIdrom();
    void Start();
    void Stop();
    void Close();
    bool IsOpen() const { return m_driver->IsOpen(); }

    std::string ModuleName() const { return "Melk_Timing"; }
    std::int64_t DeviceCount() { return m_driver->DeviceCount(); }
    std::vector<std::string> DeviceDescriptions() const { return m_driver->DeviceDescriptions(); }
    std::string DriverInfo() const { return std::string(); }

    IAddressingSpace& Space() { return m_space; }
    Melk_TimingClock& Clock() { return *m_clock; }
    Melk_TimingInputMux& InputMux() { return m_inputMux; }
    Melk_TimingOutputMux& OutputMux() { return m_outputMux; }
    Melk_TimingPxiMux& PxiMux() { return m_pxiMux; }
    Melk_TimingVcxo& Vcxo() { return m_vcxo; }
    Ds4026& ReferenceOscillator() { return m_reference; }
    Melk_Timing_Gps& Gps() { return *m_gps; }
    PmcIdromSection& VcxoSection() { return m_vcxoSection; }
    PmcIdromSection& OutputSection() { return m_outputSection; }
    Melk_TimingDeviceDriver& Driver() { return *m_driver; }

    void SetFrontPanelInputRate(double megahertz) { m_frontPanelRate = megahertz; }
    double FrontPanelInputRate() const { return m_frontPanelRate; }

    // Trigger control. A frame size outside the 24-bit field is refused with a trace line and
    // leaves the register as it was.
    [[nodiscard]] bool SetFramed(int frameSize);
    void ClearFramed();
    void SetExternalTrigger(bool on);
    bool ExternalTrigger();
    void SetTriggerMaster(bool on);
    bool TriggerMaster();
    void SetSoftwareTrigger(bool on);
    bool SoftwareTrigger();
    static constexpr int TriggerSampleClockSources = 3;
    // Routes source type 0, 1 or 2 to output 4 of the output and PXI muxes and divides it to
    // at most 250 MHz. Any other type, an input rate that is not finite or is negative, or one
    // no divider of the muxes brings down to 250 MHz, is refused with a trace line and changes
    // nothing.
    [[nodiscard]] bool SetTriggerSampleClockSource(int type);
    int TriggerSampleClockSource() const { return m_triggerSampleClockSource; }
    void SetPciControlFlag(bool on);
    bool PciControlFlag();

    // Untraced word access by word index; outside the mapped region, or while nothing is
    // mapped, a read gives 0 and a write is dropped.
    std::uint32_t Peek(std::uint32_t index);
    void Poke(std::uint32_t index, std::uint32_t value);

    void ResetClockCounters();
    [[nodiscard]] bool ReadClockCounters(std::array<std::uint32_t, Layout::ClockCounters>& counts);

    // The output-configuration section of the ID-ROM image (memory only); an image whose read
    // failed holds none, and no configuration code.
    void SetOutputConfiguration(int value);
    bool HasOutputConfiguration();
    int OutputConfiguration();
    int OutputConfigurationOrDefault();
    bool UsesAlternateOutputType();

    // Hooks of the chips.
    void SelectVcxoPath(int mode);
    void SetMuxEnable(const Cdce18005& mux, bool on);
    void SetPxiControlFlag(bool on);

    // The interrupt enable mask (bit 0: the GPS UART).
    void EnableInterrupts(std::uint32_t mask);
    void HandleInterrupt(std::uint32_t word);

    // ISimpleInterrupt
    Event& InterruptEvent() override { return m_driver->InterruptEvent(); }
    std::int64_t PendingInterrupts() override { return m_driver->PendingInterrupts(); }
    std::uint32_t NextInterrupt() override { return m_driver->NextInterrupt(); }
    // The map switches its sources itself (the GPS enable sequence, Open and Close); the
    // scheme's switch would run on its thread at a moment of its own and could undo the GPS
    // enable, so it is ignored.
    void InterruptEnable(bool) override {}
    void InterruptDispatch(std::uint32_t word) override { HandleInterrupt(word); }

    TraceLog& Log() { return m_log; }

private:
    void SetOutputsEnabled(bool on);

    TraceLog m_log{true, 5};
    std::unique_ptr<Melk_Timing_Gps> m_gps;
    double m_frontPanelRate = 20.0;
    int m_triggerSampleClockSource = 0;
    std::unique_ptr<Melk_TimingClock> m_clock;
    Melk_TimingInputMux m_inputMux;
    Melk_TimingOutputMux m_outputMux;
    Melk_TimingPxiMux m_pxiMux;
    PmcIdromSection m_vcxoSection;
    PmcIdromSection m_outputSection;
    std::unique_ptr<Melk_TimingDeviceDriver> m_driver;
    PciControlRegister m_pciControl;
    PciStatusRegister m_pciStatus;
    ShadowRegister m_softwareTrigger;
    TriggerControlRegister m_triggerControl;
    Register m_counterControl;
    ClockTestCounterRegister m_counter0, m_counter1, m_counter2, m_counter3;
    Register m_interruptConfig;
    ShadowRegister m_interruptEnable;
    InputMuxControlRegister m_inputMuxControl;
    OutputMuxControlRegister m_outputMuxControl;
    PxiMuxControlRegister m_pxiMuxControl;
    OutputSyncControlRegister m_outputSync;
    VcxoI2CRegister m_vcxoI2C;
    VcxoI2C_Impl m_vcxoPins;
    I2CDeviceN m_vcxoDevice;
    Melk_TimingVcxo m_vcxo;
    ReferenceI2C_Impl m_referencePins;
    I2CDeviceN m_referenceDevice;
    Ds4026 m_reference;
    SimpleInterrupt m_interrupt;
};

} // namespace Corvane
