/*
 * Gives access to the DSP firmware's version words and to its module and submodule headers,
 * through register windows. Submodules keep no selection of their own: they hand core selection
 * and commits to the parent module, so all submodules of one module share its index registers, its
 * trigger and any hold on it. A commit is a 1-then-0 pulse on the trigger. During a hold, pulses
 * shrink to one remembered request, which the timer callback settles before it runs the queued
 * jobs.
 */
#include "dsp/DspModules.h"

#include "support/TimeSource.h"

#include <sstream>

namespace Corvane {

using L = DspLayout;

// Members are built in the order the class declares them, so each register exists before the bit
// groups laid over it.
VarnDspProjectInfo::VarnDspProjectInfo(LumoDspMemoryExtension& memory)
    : m_version(memory.Window(L::ProjectFamily), L::ProjectVersion), m_version0(m_version, 0, 4),
      m_version4(m_version, 4, 8), m_version12(m_version, 12, 4), m_version16(m_version, 16, 8),
      m_version24(m_version, 24, 8),
      m_coreEnable(memory.Window(L::ProjectFamily), L::ProjectCoreEnable),
      m_coreEnableField(m_coreEnable, L::CoreEnableMask),
      m_subVersion(memory.Window(L::ProjectFamily), L::ProjectSubVersion),
      m_subVersionField(m_subVersion, 0, 16), m_subByte0(m_subVersion, 0, 8),
      m_subByte1(m_subVersion, 8, 8), m_subByte2(m_subVersion, 16, 8),
      m_subByte3(m_subVersion, 24, 8)
{
}

VarnDspProjectInfo::~VarnDspProjectInfo() = default;

std::uint32_t VarnDspProjectInfo::ReadVersion()
{
    return m_version.Read();
}

std::uint32_t VarnDspProjectInfo::ReadSubVersion()
{
    return m_subVersion.Read();
}

bool VarnDspProjectInfo::IsComponentPresent(int family)
{
    // Also keeps the shift below in range: shifting by a negative count is undefined.
    if (family < 0 || family >= L::Families)
        return false;
    return (m_coreEnableField.Read() >> family) & 1u;
}

std::string VarnDspProjectInfo::VersionText()
{
    std::ostringstream text;
    // `hex` and the fill character persist, but a width applies to the next insertion only, so it
    // is set again before each field. 0x12034056 gives "12_034_056".
    text << std::hex;
    text.fill('0');
    text.width(2);
    text << m_version24.Read() << "_";
    text.width(2);
    text << m_version16.Read();
    text.width(1);
    text << m_version12.Read() << "_";
    text.width(2);
    text << m_version4.Read();
    text.width(1);
    text << m_version0.Read();
    return text.str();
}

std::string VarnDspProjectInfo::SubVersionText()
{
    std::ostringstream text;
    text << std::hex << "v" << m_subByte1.Read() << "." << m_subByte0.Read() << "."
         << m_subByte3.Read() << "." << m_subByte2.Read();
    return text.str();
}

VarnDspModuleBase::VarnDspModuleBase(LumoDspMemoryExtension& memory, int family)
    : m_window(&memory.Window(family)), m_family(family),
      m_moduleEnable(*m_window, L::ModuleEnable),
      m_moduleEnableField(m_moduleEnable, L::SubmoduleMask),
      m_commandTrigger(*m_window, L::CommandTrigger, family),
      m_commandTriggerBit(m_commandTrigger, L::CommandTriggerBit),
      m_coreIndex(*m_window, L::CoreIndex, family), m_coreIndexField(m_coreIndex, L::SelectField),
      m_parentIndex(*m_window, L::ParentIndex, family),
      m_parentIndexField(m_parentIndex, L::SelectField), m_reset(*m_window, L::ModuleReset, family)
{
}

unsigned VarnDspModuleBase::SubmodulesPresent()
{
    return m_moduleEnableField.Read();
}

void VarnDspModuleBase::SetCommandTrigger(bool on)
{
    m_commandTriggerBit.Assign(on);
}

// The selection stays in the module's registers until the next call, whichever submodule makes it.
void VarnDspModuleBase::SelectCore(unsigned parent, unsigned core)
{
    m_parentIndexField.Write(parent);
    m_coreIndexField.Write(core);
}

bool VarnDspModuleBase::IsSubmodulePresent(unsigned mask)
{
    // One shared bit is enough: mask 0x6 matches a present mask of 0x4. A zero mask matches
    // nothing.
    return (mask & SubmodulesPresent()) != 0;
}

void VarnDspModuleBase::PulseCommandTrigger()
{
    // Only this path respects a hold; SetCommandTrigger writes the trigger at once.
    if (m_held) {
        m_commitWanted = true;
        return;
    }
    SetCommandTrigger(true);
    SetCommandTrigger(false);
}

void VarnDspModuleBase::HoldCommits(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Widened to 64 bits before multiplying, since 3000 ms is already 3,000,000,000 ns, too large
    // for a 32-bit int.
    const std::int64_t end = TimeSource().NowNs() + std::int64_t{milliseconds} * 1'000'000;
    if (m_held && end <= m_holdEndNs)
        return;
    m_held = true;
    m_holdEndNs = end;
    m_holdTimer.Start(milliseconds, [this] { EndHold(); });
}

void VarnDspModuleBase::AfterCommits(std::function<void()> job)
{
    if (!m_held) {
        job();
        return;
    }
    m_afterHold.push_back(std::move(job));
}

void VarnDspModuleBase::EndHold()
{
    // Cleared before the pulse; otherwise PulseCommandTrigger would only note the request again
    // and no commit would go out.
    m_held = false;
    if (m_commitWanted) {
        m_commitWanted = false;
        PulseCommandTrigger();
    }
    // The queue is emptied before the jobs run, so a job that calls AfterCommits can't change the
    // vector being looped over.
    const std::vector<std::function<void()>> jobs = std::move(m_afterHold);
    m_afterHold.clear();
    for (const auto& job : jobs)
        job();
}

void VarnDspModuleBase::SetReset(bool level)
{
    // Writes the whole word, whereas the submodules' SetReset assigns a single bit.
    m_reset.Write(level ? 1u : 0u);
}

ComponentModuleBase::ComponentModuleBase(LumoDspMemoryExtension& memory, int family)
    : VarnDspModuleBase(memory, family), m_clockRate(*m_window, L::ClockRate),
      m_control(*m_window, L::ControlFlag)
{
}

void ComponentModuleBase::SetClockRate(std::int64_t value)
{
    m_clockRate.Write(static_cast<std::uint32_t>(value));
}

std::uint32_t ComponentModuleBase::ClockRate()
{
    return m_clockRate.Read();
}

void ComponentModuleBase::SetControlFlag(int flag)
{
    // Keeps the low eight bits, so -1 is written as 0xFF.
    m_control.Write(static_cast<std::uint32_t>(flag) & 0xFFu);
}

DspCommon_Module::DspCommon_Module(LumoDspMemoryExtension& memory)
    : ComponentModuleBase(memory, L::CommonFamily)
{
}

DdcModuleBase::DdcModuleBase(LumoDspMemoryExtension& memory, int family)
    : VarnDspModuleBase(memory, family), m_version(*m_window, L::ModuleVersion),
      m_config(*m_window, L::ModuleConfig), m_decimation(*m_window, L::Decimation)
{
}

unsigned DdcModuleBase::CoreCount()
{
    return L::CoreCount.Get(m_version.Read());
}

unsigned DdcModuleBase::ChannelsPerCore()
{
    return L::ChannelsPerCore.Get(m_version.Read());
}

bool DdcModuleBase::IsIQEnabled()
{
    return !m_config.TestBit(L::ConfigIqOffBit);
}

bool DdcModuleBase::ConfigBit4()
{
    return m_config.TestBit(L::ConfigBit4);
}

int DdcModuleBase::SampleWidth()
{
    // Two steps: the configuration word yields a width code, which the layout turns into bits per
    // sample.
    return static_cast<int>(L::SampleWidth(L::SampleWidthCode.Get(m_config.Read())));
}

bool DdcModuleBase::ConfigBit6()
{
    return m_config.TestBit(L::ConfigBit6);
}

bool DdcModuleBase::ConfigBit7Clear()
{
    return !m_config.TestBit(L::ConfigBit7);
}

std::uint32_t DdcModuleBase::Decimation()
{
    return m_decimation.Read();
}

void DdcModuleBase::SetDecimation(std::uint32_t value)
{
    m_decimation.Write(value);
}

Ddc_Module::Ddc_Module(LumoDspMemoryExtension& memory) : DdcModuleBase(memory, L::DdcFamily) {}

Duc_Module::Duc_Module(LumoDspMemoryExtension& memory) : DdcModuleBase(memory, L::DucFamily) {}

SpectralModule::SpectralModule(LumoDspMemoryExtension& memory)
    : VarnDspModuleBase(memory, L::SpectralFamily)
{
}

// `m_parent` is declared last and so set last. The other initializers must use the `parent`
// argument, because Window() and Family() read `m_parent`. The parent isn't owned and must outlive
// the submodule.
LumoDspSubmodule::LumoDspSubmodule(VarnDspModuleBase& parent, std::uint32_t block)
    : m_block(block), m_version(parent.Window(), block + L::SubVersion),
      m_config(parent.Window(), block + L::SubConfig),
      m_reset(parent.Window(), block + L::SubReset, parent.Family()),
      m_resetBit(m_reset, L::ResetBit), m_parent(&parent)
{
}

LumoDspSubmodule::~LumoDspSubmodule() = default;

unsigned LumoDspSubmodule::CoreCount()
{
    return L::CoreCount.Get(m_version.Read());
}

bool LumoDspSubmodule::IsConfigVariantOne()
{
    return L::ConfigVariant.Get(m_config.Read()) == 1;
}

void LumoDsp_1D_Submodule::SelectCore(unsigned core)
{
    // Writing parent 0 also replaces a parent index left behind by a 2D submodule of the same
    // module.
    m_parent->SelectCore(0, core);
}

void LumoDsp_1D_Submodule::SetReset(unsigned core, bool level)
{
    // The core is selected before the bit is written, and it remains selected afterwards.
    m_parent->SelectCore(0, core);
    m_resetBit.Assign(level);
}

void LumoDsp_1D_Submodule::PulseCommandTrigger()
{
    m_parent->PulseCommandTrigger();
}

void LumoDsp_2D_Submodule::SelectCore(unsigned parent, unsigned core)
{
    m_parent->SelectCore(parent, core);
}

void LumoDsp_2D_Submodule::SetReset(unsigned parent, unsigned core, bool level)
{
    m_parent->SelectCore(parent, core);
    m_resetBit.Assign(level);
}

void LumoDsp_2D_Submodule::PulseCommandTrigger()
{
    m_parent->PulseCommandTrigger();
}

} // namespace Corvane
