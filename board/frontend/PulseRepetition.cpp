/*
 * Collects trigger entries in sample ticks and, at Configure, divides them by the clock ratio and
 * writes them to the generator's registers. ResolveRequirements has to run first, as the ratio
 * comes from the clock device it creates. Reset and the end of a stream stop the generator and
 * drop the entries, so entries have to be added after Reset and again for each stream.
 */
#include "board/frontend/PulseRepetition.h"

#include "board/map/FieldValues.h"

namespace Corvane {

TarvoAFE_PulseRepetitionInterval::TarvoAFE_PulseRepetitionInterval(
    IRequires_PriClockDevice& requirements, bool inputSide, IAddressingSpace& window,
    const Record& record)
    : m_inputSide(inputSide), m_requirements(&requirements), m_enable(window, record.triggerEnable),
      m_interval(window, record.interval), m_parameters(window, record.triggerParameters),
      m_window(window, record.captureWindow)
{
}

TarvoAFE_PulseRepetitionInterval::~TarvoAFE_PulseRepetitionInterval() = default;

void TarvoAFE_PulseRepetitionInterval::ResolveRequirements()
{
    m_clock.reset(m_requirements->CreatePriClockDevice(m_inputSide ? 0 : 1));
}

void TarvoAFE_PulseRepetitionInterval::Reset()
{
    if (SubDeviceEnabled())
        Clear();
}

void TarvoAFE_PulseRepetitionInterval::Configure()
{
    if (SubDeviceEnabled())
        ApplyEntries();
}

void TarvoAFE_PulseRepetitionInterval::AfterStreamStop()
{
    if (SubDeviceEnabled())
        Clear();
}

void TarvoAFE_PulseRepetitionInterval::Clear()
{
    // Stopped before it is disabled. The stored PRI flag and control settings are kept for the
    // next ApplyEntries.
    SetRunning(false);
    m_enable.Enable.Clear();
    m_entries.clear();
}

void TarvoAFE_PulseRepetitionInterval::AddEntry(std::uint32_t interval,
                                                std::uint32_t triggerParameters,
                                                std::uint32_t captureWindow)
{
    m_entries.push_back({interval, triggerParameters, captureWindow});
}

std::uint32_t TarvoAFE_PulseRepetitionInterval::IntervalUnits(std::uint32_t ticks,
                                                              std::uint32_t ratio)
{
    // The register holds units less one: 160 ticks at ratio 16 are 10 units, stored as 9. 12 ticks
    // give 0 units and take the path below.
    const std::uint32_t units = ticks / ratio;
    if (units > 0)
        return units - 1;
    // Shorter than one generator clock: the shortest interval, never the wrapped longest.
    Log().Log("PRI interval " + std::to_string(ticks) + " below one clock of ratio " +
              std::to_string(ratio) + ", set to the shortest");
    return 0;
}

void TarvoAFE_PulseRepetitionInterval::ApplyEntries()
{
    // With the PRI flag off only this bit is written; NotRunning and the entry registers keep what
    // they hold.
    m_enable.Enable = m_priEnable;
    if (!m_priEnable)
        return;
    const auto ratio = std::uint32_t(m_clock->ClockRatio());
    const std::uint32_t entryMax = FieldMax(PriLayout::Entry);
    for (const PriEntry& e : m_entries) {
        m_interval.Write(IntervalUnits(e.interval, ratio));
        m_parameters.Value =
            Clamped(Log(), "PRI trigger parameters", e.triggerParameters / ratio, entryMax);
        m_window.Value = Clamped(Log(), "PRI capture window", e.captureWindow / ratio, entryMax);
    }
    m_enable.Bit2 = m_bit2;
    m_enable.Bit3 = m_bit3;
    m_enable.Field = m_field;
    // Started last, once the entries and control bits are in place.
    SetRunning(true);
}

void TarvoAFE_PulseRepetitionInterval::SetRunning(bool on)
{
    // The hardware bit is inverted: set means stopped.
    m_enable.NotRunning = !on;
}

bool TarvoAFE_PulseRepetitionInterval::Running()
{
    return !m_enable.NotRunning.Test();
}

} // namespace Corvane
