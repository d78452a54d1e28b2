#pragma once

#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/fmc/FmcTriggerLayout.h"

#include <cstdint>
#include <memory>

namespace Corvane {

// Trigger configuration of the Harlo carrier, as its clock application object sees it.
class IHarloTriggerCfg
{
public:
    virtual ~IHarloTriggerCfg() = default;
    virtual void SetFramed(bool on) = 0;
    virtual bool Framed() = 0;
    virtual void SetEdgeTrigger(bool on) = 0;
    virtual bool EdgeTrigger() = 0;
    virtual void SetExternalTrigger(bool on) = 0;
    virtual bool ExternalTrigger() = 0;
    virtual void SetFrameSize(unsigned samples) = 0;
    virtual unsigned FrameSize() = 0;
    // The multiple a frame size must be.
    virtual unsigned SupportsDecimation() = 0;
    virtual void SetDecimation(unsigned factor) = 0;
    virtual unsigned Decimation() = 0;
};

// Trigger configuration of the Quessa board.
class IQuessaTriggerCfg
{
public:
    virtual ~IQuessaTriggerCfg() = default;
    virtual void SetFramed(bool on) = 0;
    virtual bool Framed() = 0;
    virtual void SetEdgeTrigger(bool on) = 0;
    virtual bool EdgeTrigger() = 0;
    virtual void SetExternalTrigger(bool on) = 0;
    virtual bool ExternalTrigger() = 0;
    virtual void SetFrameSize(unsigned samples) = 0;
    virtual unsigned FrameSize() = 0;
    virtual void SetExtTriggerSrcSelection(int selection) = 0;
    virtual int ExtTriggerSrcSelection() = 0;
    virtual unsigned SupportsDecimation() = 0;
    virtual void SetDecimation(unsigned factor) = 0;
    virtual unsigned Decimation() = 0;
};

// What both trigger systems share: the frame-calculation device, the trigger configuration and
// decimation words. Every register is plain: a field write reads the word, changes the field and
// writes the word back, so the bits without a field keep what they read.
class FmcTriggerSystemBase : public ITarvoSubDevice
{
public:
    using Layout = FmcTriggerLayout;
    static constexpr unsigned MaxFrameCount = Layout::FrameCount.Mask() >> Layout::FrameCount.shift;
    static constexpr unsigned MaxDecimation = Layout::Decimation.Mask() >> Layout::Decimation.shift;

    class TriggerCfgRegister : public Register
    {
    public:
        TriggerCfgRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TriggerCfgRegister", space, index)
        {
        }
        RegisterBitGroup frameCount{*this, Layout::FrameCount};
        RegisterBit edgeTrigger{*this, Layout::EdgeTriggerBit};
        RegisterBit framed{*this, Layout::FramedBit};
        RegisterBit externalTrigger{*this, Layout::ExternalTriggerBit};
    };

    class DecimationRegister : public Register
    {
    public:
        DecimationRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("DecimationRegister", space, index)
        {
        }
        RegisterBitGroup factor{*this, Layout::Decimation};
    };

    // Asks the supplier for the frame-calculation device when enabled.
    void ResolveRequirements() override;

    void SetEdgeTrigger(bool on) { m_cfg.edgeTrigger.Assign(on); }
    bool EdgeTrigger() { return m_cfg.edgeTrigger.Test(); }
    void SetFramed(bool on) { m_cfg.framed.Assign(on); }
    bool Framed() { return m_cfg.framed.Test(); }
    void SetExternalTrigger(bool on) { m_cfg.externalTrigger.Assign(on); }
    bool ExternalTrigger() { return m_cfg.externalTrigger.Test(); }
    // Samples divided by the frame granularity (remainder dropped). A count beyond the 24-bit
    // field is clamped to its largest value with a line, never cut to its low bits.
    void SetFrameSize(unsigned samples);
    unsigned FrameSize();
    // The largest frame size the count field holds, in samples.
    std::int64_t MaxFrameSize() { return std::int64_t(FrameGranularity()) * MaxFrameCount; }
    // The samples of one frame unit: the device's granularity; 1 without a device or for a
    // granularity below 1.
    unsigned FrameGranularity();
    // A factor beyond the 12-bit field is clamped to 4095 with a line: cut to its low bits it
    // could read as 0, decimation off.
    void SetDecimation(unsigned factor);
    unsigned Decimation() { return m_decimation.factor.Read(); }
    unsigned SupportsDecimation() { return 1; }

    // Null until ResolveRequirements ran on an enabled trigger system.
    IFrameCalcDevice* FrameCalcDevice() const { return m_frameCalc.get(); }
    TriggerCfgRegister& TriggerConfiguration() { return m_cfg; }
    DecimationRegister& DecimationWord() { return m_decimation; }

protected:
    FmcTriggerSystemBase(IRequires_FrameCalcDevice& supplier, IAddressingSpace& space,
                         std::uint32_t triggerCfg, std::uint32_t decimation);

private:
    IRequires_FrameCalcDevice* m_supplier;
    std::unique_ptr<IFrameCalcDevice> m_frameCalc;
    TriggerCfgRegister m_cfg;
    DecimationRegister m_decimation;
};

// The trigger logic of the Harlo carrier.
class HarloTriggerSystem : public FmcTriggerSystemBase
{
public:
    using Record = HarloTriggerRecord;

    class SoftwareTriggerRegister : public Register
    {
    public:
        SoftwareTriggerRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("SoftwareTriggerRegister", space, index)
        {
        }
        RegisterBit softwareTrigger{*this, Layout::SoftwareTriggerBit};
        RegisterBit run{*this, Layout::RunBit};
        RegisterBit ppsArm{*this, Layout::PpsArmBit};
    };

    class TriggerCfg final : public IHarloTriggerCfg
    {
    public:
        explicit TriggerCfg(HarloTriggerSystem& owner) : m_owner(&owner) {}
        void SetFramed(bool on) override { m_owner->SetFramed(on); }
        bool Framed() override { return m_owner->Framed(); }
        void SetEdgeTrigger(bool on) override { m_owner->SetEdgeTrigger(on); }
        bool EdgeTrigger() override { return m_owner->EdgeTrigger(); }
        void SetExternalTrigger(bool on) override { m_owner->SetExternalTrigger(on); }
        bool ExternalTrigger() override { return m_owner->ExternalTrigger(); }
        void SetFrameSize(unsigned samples) override { m_owner->SetFrameSize(samples); }
        unsigned FrameSize() override { return m_owner->FrameSize(); }
        unsigned SupportsDecimation() override { return m_owner->SupportsDecimation(); }
        void SetDecimation(unsigned factor) override { m_owner->SetDecimation(factor); }
        unsigned Decimation() override { return m_owner->Decimation(); }

    private:
        HarloTriggerSystem* m_owner;
    };

    HarloTriggerSystem(IRequires_FrameCalcDevice& supplier, IAddressingSpace& space,
                       const Record& record);

    // When enabled: clears the software trigger.
    void Reset() override;
    // Leaves the software trigger as it is: the application carries it into the run.
    void Configure() override {}

    void SetSoftwareTrigger(bool on) { m_software.softwareTrigger.Assign(on); }
    void SetRun(bool on) { m_software.run.Assign(on); }
    // The bits as the logic reads them.
    bool SoftwareTrigger() { return m_software.softwareTrigger.Test(); }
    bool Running() { return m_software.run.Test(); }
    // Sets the PPS arm bit, then clears it.
    void PulsePpsArm();

    IHarloTriggerCfg& TriggerConfig() { return m_triggerCfg; }

private:
    SoftwareTriggerRegister m_software;
    TriggerCfg m_triggerCfg{*this};
};

// The trigger logic of the Quessa board, with the external trigger-source select and the SerDes
// control word that the board's PLL driver calibrates through.
class QuessaTriggerSystem : public FmcTriggerSystemBase
{
public:
    using Record = QuessaTriggerRecord;

    class ExtSyncSelectRegister : public Register
    {
    public:
        ExtSyncSelectRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("ExtSyncSelectRegister", space, index)
        {
        }
        RegisterBit select{*this, Layout::ExtTriggerSelectBit};
    };

    class SoftwareTriggerRegister : public Register
    {
    public:
        SoftwareTriggerRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("SoftwareTriggerRegister", space, index)
        {
        }
        RegisterBit softwareTrigger{*this, Layout::SoftwareTriggerBit};
        RegisterBit run{*this, Layout::RunBit};
    };

    // Not touched by the trigger system itself.
    class SerDesControlRegister : public Register
    {
    public:
        SerDesControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("SerDesControlRegister", space, index)
        {
        }
        // One of the fourteen controls (FmcTriggerLayout::SerDesBit).
        RegisterBit Control(Layout::SerDesBit bit) { return RegisterBit(*this, bit); }
        RegisterBitGroup data{*this, Layout::SerDesData};
    };

    class TriggerCfg final : public IQuessaTriggerCfg
    {
    public:
        explicit TriggerCfg(QuessaTriggerSystem& owner) : m_owner(&owner) {}
        void SetFramed(bool on) override { m_owner->SetFramed(on); }
        bool Framed() override { return m_owner->Framed(); }
        void SetEdgeTrigger(bool on) override { m_owner->SetEdgeTrigger(on); }
        bool EdgeTrigger() override { return m_owner->EdgeTrigger(); }
        void SetExternalTrigger(bool on) override { m_owner->SetExternalTrigger(on); }
        bool ExternalTrigger() override { return m_owner->ExternalTrigger(); }
        void SetFrameSize(unsigned samples) override { m_owner->SetFrameSize(samples); }
        unsigned FrameSize() override { return m_owner->FrameSize(); }
        void SetExtTriggerSrcSelection(int selection) override
        {
            m_owner->SetExtTriggerSrcSelection(selection);
        }
        int ExtTriggerSrcSelection() override { return m_owner->ExtTriggerSrcSelection(); }
        unsigned SupportsDecimation() override { return m_owner->SupportsDecimation(); }
        void SetDecimation(unsigned factor) override { m_owner->SetDecimation(factor); }
        unsigned Decimation() override { return m_owner->Decimation(); }

    private:
        QuessaTriggerSystem* m_owner;
    };

    QuessaTriggerSystem(IRequires_FrameCalcDevice& supplier, IAddressingSpace& space,
                        const Record& record);

    // When enabled: run off, then software trigger off, through the virtual setters.
    void Reset() override;
    // Leaves the software trigger as it is: the application carries it into the run.
    void Configure() override {}
    virtual void SetSoftwareTrigger(bool on) { m_software.softwareTrigger.Assign(on); }
    virtual void SetRun(bool on) { m_software.run.Assign(on); }
    // The bits as the logic reads them.
    bool SoftwareTrigger() { return m_software.softwareTrigger.Test(); }
    bool Running() { return m_software.run.Test(); }

    // 0 clears the select, 1 sets it, anything else leaves it.
    void SetExtTriggerSrcSelection(int selection);
    int ExtTriggerSrcSelection() { return m_extSync.select.Test() ? 1 : 0; }

    IQuessaTriggerCfg& TriggerConfig() { return m_triggerCfg; }
    SerDesControlRegister& SerDesControl() { return m_serDes; }

private:
    ExtSyncSelectRegister m_extSync;
    SoftwareTriggerRegister m_software;
    SerDesControlRegister m_serDes;
    TriggerCfg m_triggerCfg{*this};
};

} // namespace Corvane
