#pragma once

#include "device/RegisterBitGroup.h"
#include "dsp/DspLayout.h"
#include "dsp/DspRegisters.h"
#include "support/SingleShotTimer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Corvane {

// Window 0: the firmware's version, component-enable and sub-version words (plain).
class VarnDspProjectInfo
{
public:
    explicit VarnDspProjectInfo(LumoDspMemoryExtension& memory);
    virtual ~VarnDspProjectInfo();

    std::uint32_t ReadVersion();
    std::uint32_t ReadSubVersion();
    // Family 0 to 7 with its component-enable bit set; false for any other family.
    bool IsComponentPresent(int family);
    // "vv_vvv_vvv": the version in eight hex digits grouped two, three, three.
    std::string VersionText();
    // "v" + bytes 1, 0, 3, 2 of the sub-version in hex, joined by ".".
    std::string SubVersionText();

    class ProjectVersionRegister : public Register
    {
    public:
        using Register::Register;
    };
    using ProjectCoreEnableRegister = ProjectVersionRegister;
    using ProjectSubVersionRegister = ProjectVersionRegister;

private:
    ProjectVersionRegister m_version;
    RegisterBitGroup m_version0, m_version4, m_version12, m_version16, m_version24;
    ProjectCoreEnableRegister m_coreEnable;
    RegisterBitGroup m_coreEnableField;
    ProjectSubVersionRegister m_subVersion;
    RegisterBitGroup m_subVersionField;
    RegisterBitGroup m_subByte0, m_subByte1, m_subByte2, m_subByte3;
};

class ComponentCommandTriggerRegister : public CommonShadowRegister
{
public:
    using CommonShadowRegister::CommonShadowRegister;
};
using ComponentCoreIndexRegister = ComponentCommandTriggerRegister;
using ComponentParentIndexRegister = ComponentCommandTriggerRegister;
using SubModuleResetRegister = ComponentCommandTriggerRegister;
using ComponentModuleEnableRegister = Register;
using SubModuleVersionRegister = Register;
using SubModuleConfigRegister = Register;

class IVarnDspModule
{
public:
    virtual ~IVarnDspModule() = default;
    virtual unsigned SubmodulesPresent() = 0;
    virtual void SetCommandTrigger(bool on) = 0;
    virtual void SelectCore(unsigned parent, unsigned core) = 0;
};

// A module header: submodule-present mask, command trigger, core selection and reset.
class VarnDspModuleBase : public IVarnDspModule
{
public:
    VarnDspModuleBase(LumoDspMemoryExtension& memory, int family);

    unsigned SubmodulesPresent() override;
    void SetCommandTrigger(bool on) override;
    // Parent index, then core index, each cut to 12 bits.
    void SelectCore(unsigned parent, unsigned core) override;

    bool IsSubmodulePresent(unsigned mask);
    // The module commit: the trigger to 1 and back to 0. While commits are held back, the pulse
    // comes at the end of the hold instead: one pulse commits all that was asked for meanwhile.
    void PulseCommandTrigger();
    // No commit before `milliseconds` from now (a hold that ends later stays as it is). The hold
    // ends from a timer on this thread's event loop, so the caller goes on meanwhile.
    void HoldCommits(int milliseconds);
    bool CommitsHeld() const { return m_held; }
    // Runs `job` once no commit is held back: at once, or right after the hold's commit.
    void AfterCommits(std::function<void()> job);
    void SetReset(bool level);

    int Family() const { return m_family; }
    IAddressingSpace& Window() { return *m_window; }

protected:
    IAddressingSpace* m_window;
    int m_family;
    ComponentModuleEnableRegister m_moduleEnable;
    RegisterBitGroup m_moduleEnableField;
    ComponentCommandTriggerRegister m_commandTrigger;
    RegisterBit m_commandTriggerBit;
    ComponentCoreIndexRegister m_coreIndex;
    RegisterBitGroup m_coreIndexField;
    ComponentParentIndexRegister m_parentIndex;
    RegisterBitGroup m_parentIndexField;
    SubModuleResetRegister m_reset;

private:
    void EndHold();

    SingleShotTimer m_holdTimer;
    bool m_held = false;
    std::int64_t m_holdEndNs = 0; // on the time source's clock
    bool m_commitWanted = false;
    std::vector<std::function<void()>> m_afterHold;
};

class ComponentModuleBase : public VarnDspModuleBase
{
public:
    ComponentModuleBase(LumoDspMemoryExtension& memory, int family);
    // Hz; the register takes the low 32 bits, which hold every rate up to 4.29 GHz.
    void SetClockRate(std::int64_t value);
    std::uint32_t ClockRate();
    void SetControlFlag(int flag);

private:
    Register m_clockRate;
    Register m_control;
};

class DspCommon_Module : public ComponentModuleBase
{
public:
    explicit DspCommon_Module(LumoDspMemoryExtension& memory);
};

// The DDC and DUC module header: core and channel counts, sample format and decimation.
class DdcModuleBase : public VarnDspModuleBase
{
public:
    DdcModuleBase(LumoDspMemoryExtension& memory, int family);

    virtual unsigned CoreCount();
    // 0 means 1 to the callers.
    virtual unsigned ChannelsPerCore();
    virtual bool IsIQEnabled();
    virtual bool ConfigBit4();
    // Bits per sample: code 0 16, 1 8, 2 24, 3 32, others 8.
    virtual int SampleWidth();
    virtual bool ConfigBit6();
    virtual bool ConfigBit7Clear();

    std::uint32_t Decimation();
    void SetDecimation(std::uint32_t value);

private:
    SubModuleVersionRegister m_version;
    SubModuleConfigRegister m_config;
    DdcShadowRegister m_decimation;
};

class Ddc_Module : public DdcModuleBase
{
public:
    explicit Ddc_Module(LumoDspMemoryExtension& memory);
};

class Duc_Module : public DdcModuleBase
{
public:
    explicit Duc_Module(LumoDspMemoryExtension& memory);
};

class SpectralModule : public VarnDspModuleBase
{
public:
    explicit SpectralModule(LumoDspMemoryExtension& memory);
};

// A submodule block: version, configuration and reset words, and its parent module.
class LumoDspSubmodule
{
public:
    LumoDspSubmodule(VarnDspModuleBase& parent, std::uint32_t block);
    virtual ~LumoDspSubmodule();
    LumoDspSubmodule(const LumoDspSubmodule&) = delete;
    LumoDspSubmodule& operator=(const LumoDspSubmodule&) = delete;

    unsigned CoreCount();
    bool IsConfigVariantOne();
    std::uint32_t Block() const { return m_block; }

protected:
    IAddressingSpace& Window() { return m_parent->Window(); }
    int Family() const { return m_parent->Family(); }
    VarnDspModuleBase& Parent() { return *m_parent; }

    std::uint32_t m_block;
    SubModuleVersionRegister m_version;
    SubModuleConfigRegister m_config;
    SubModuleResetRegister m_reset;
    RegisterBit m_resetBit;
    VarnDspModuleBase* m_parent;
};

// Cores addressed by the core index (parent index 0).
class LumoDsp_1D_Submodule : public LumoDspSubmodule
{
public:
    using LumoDspSubmodule::LumoDspSubmodule;
    void SelectCore(unsigned core);
    void SetReset(unsigned core, bool level);
    void PulseCommandTrigger();
};

// Channels addressed by the parent index.
class LumoDsp_2D_Submodule : public LumoDspSubmodule
{
public:
    using LumoDspSubmodule::LumoDspSubmodule;
    void SelectCore(unsigned parent, unsigned core);
    void SetReset(unsigned parent, unsigned core, bool level);
    void PulseCommandTrigger();
};

} // namespace Corvane
