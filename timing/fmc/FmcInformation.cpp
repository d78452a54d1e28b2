/*
 * Gives access to an FMC site's state words, spread over two register spaces, and waits a bounded
 * time for its power-good signals. Both public waits share one polling loop that reports failure
 * only to the log.
 */
#include "timing/fmc/FmcInformation.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

namespace Corvane {

FmcInformation::FmcInformation(IRequires_Nothing& supplier, IAddressingSpace& space,
                               const FmcInformationRecord& record, IAddressingSpace& space2,
                               const FmcInformationRecord2& record2)
    : m_supplier(&supplier), m_status(space, record.controlStatus),
      m_control(space, record.control), m_bidir(space, record.bidirControl),
      m_vadj(space2, record2.vadjStatus), m_clockCtrl(space2, record2.clockCtrl)
{
    // Each counter register is bound to its own word index, so it is built here from the record
    // instead of by the array.
    for (std::size_t i = 0; i < m_clocks.size(); ++i)
        m_clocks[i] = std::make_unique<FmcClockStatusRegister>(space, record.clockStatus[i]);
}

FmcInformation::~FmcInformation() = default;

void FmcInformation::Wait(bool (FmcInformation::*test)(), const char* failure)
{
    for (int i = 0; i < Layout::PowerGoodPolls; ++i) {
        // Success returns before any logging or pause, so a site that is already up costs one
        // test.
        if ((this->*test)())
            return;
        Log().Log(" FmcControl:  " + Hex(m_status.Read()));
        TimeSource().SleepMs(Layout::PowerGoodPauseMs);
    }
    Log().Log(failure);
}

void FmcInformation::WaitPowerGood()
{
    // Through the virtual table, so a derived site's test is the one waited on.
    Wait(&FmcInformation::PowerGood, " Power Good Status Wait Failure (>1s)");
}

void FmcInformation::WaitVadjPowerGood()
{
    Wait(&FmcInformation::VadjPowerGood, " VADJ Power Good Status Wait Failure (>1s)");
}

std::uint32_t FmcInformation::ClockStatus(int index)
{
    // The check comes before the cast to size_t, where -1 would become a huge index.
    if (index < 0 || index > 3)
        return 0;
    return m_clocks[std::size_t(index)]->count.Read();
}

std::uint32_t FmcInformation::AuxClockStatus(int index)
{
    if (index != 2 && index != 3)
        return 0;
    // Skips the first four counters' numbering: index 2 reads m_clocks[4].
    return m_clocks[std::size_t(index + 2)]->count.Read();
}

} // namespace Corvane
