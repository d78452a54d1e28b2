/*
 * Converts frame lengths and decimation factors into trigger register fields and drives the
 * software trigger bits of two boards. The shared base stores a frame as a count of granules,
 * whose size comes from a frame calculator that ResolveRequirements obtains when the system is
 * enabled. Values too large for a field are logged and clamped.
 */
#include "timing/fmc/FmcTriggerSystems.h"

#include <string>

namespace Corvane {

FmcTriggerSystemBase::FmcTriggerSystemBase(IRequires_FrameCalcDevice& supplier,
                                           IAddressingSpace& space, std::uint32_t triggerCfg,
                                           std::uint32_t decimation)
    : m_supplier(&supplier), m_cfg(space, triggerCfg), m_decimation(space, decimation)
{
}

void FmcTriggerSystemBase::ResolveRequirements()
{
    if (Enabled())
        m_frameCalc.reset(m_supplier->CreateFrameCalcDevice(0));
}

unsigned FmcTriggerSystemBase::FrameGranularity()
{
    const int g = m_frameCalc ? m_frameCalc->FrameGranularity() : 1;
    // Kept at 1 or more because SetFrameSize divides by it; with no calculator the frame count
    // equals the sample count.
    return g < 1 ? 1u : static_cast<unsigned>(g);
}

void FmcTriggerSystemBase::SetFrameSize(unsigned samples)
{
    // Rounds down: with a granularity of 16, 1000 samples store 62 and FrameSize reports 992;
    // fewer than 16 store 0.
    unsigned count = samples / FrameGranularity();
    if (count > MaxFrameCount) {
        Log().Log("SetFrameSize: frame count " + std::to_string(count) +
                  " does not fit the field; clamped to " + std::to_string(MaxFrameCount));
        count = MaxFrameCount;
    }
    m_cfg.frameCount.Write(count);
}

unsigned FmcTriggerSystemBase::FrameSize()
{
    return FrameGranularity() * m_cfg.frameCount.Read();
}

void FmcTriggerSystemBase::SetDecimation(unsigned factor)
{
    if (factor > MaxDecimation) {
        Log().Log("SetDecimation: factor " + std::to_string(factor) +
                  " does not fit the field; clamped to " + std::to_string(MaxDecimation));
        factor = MaxDecimation;
    }
    m_decimation.factor.Write(factor);
}

HarloTriggerSystem::HarloTriggerSystem(IRequires_FrameCalcDevice& supplier, IAddressingSpace& space,
                                       const Record& record)
    : FmcTriggerSystemBase(supplier, space, record.triggerCfg, record.decimation),
      m_software(space, record.softwareTrigger)
{
}

void HarloTriggerSystem::Reset()
{
    if (Enabled())
        m_software.softwareTrigger.Clear();
}

void HarloTriggerSystem::PulsePpsArm()
{
    // Set then clear makes the pulse and leaves the bit at 0, ready for the next arm.
    m_software.ppsArm.Set();
    m_software.ppsArm.Clear();
}

QuessaTriggerSystem::QuessaTriggerSystem(IRequires_FrameCalcDevice& supplier,
                                         IAddressingSpace& space, const Record& record)
    : FmcTriggerSystemBase(supplier, space, record.triggerCfg, record.decimation),
      m_extSync(space, record.extSyncSelect), m_software(space, record.softwareTrigger),
      m_serDes(space, record.serDesControl)
{
}

void QuessaTriggerSystem::Reset()
{
    if (!Enabled())
        return;
    SetRun(false);
    SetSoftwareTrigger(false);
}

void QuessaTriggerSystem::SetExtTriggerSrcSelection(int selection)
{
    // Other numbers are ignored without a log line, and the present selection stays.
    if (selection == 0 || selection == 1)
        m_extSync.select.Assign(selection == 1);
}

} // namespace Corvane
