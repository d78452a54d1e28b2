/*
 * Stores the trigger words of a clock board and counts rising edges on two bits of the software
 * trigger word. Harlo() and Quessa() turn the placement's absolute word numbers into
 * window-relative ones, and the constructor sizes the storage from their count. Writes go through
 * Write(), which compares old and new values; the query methods decode fields from the stored
 * words under the same mutex.
 */
#include "sim/fmc/FmcTriggerModel.h"

#include "sim/SimulatedBoard.h"

namespace Sim {

namespace {

using Placement = Corvane::FmcTriggerPlacement;

// Signed, so that -1 stays free to mark a word the board lacks.
int Relative(std::uint32_t word, std::uint32_t first)
{
    return static_cast<int>(word - first);
}

} // namespace

FmcTriggerModel::Words FmcTriggerModel::Harlo()
{
    const auto& r = Placement::Harlo;
    const std::uint32_t first = r.softwareTrigger;
    Words w;
    // Counts both ends, which relies on decimation being the last word: a first word at 10 and
    // decimation at 14 would give 5.
    w.count = r.decimation + 1 - first;
    w.softwareTrigger = Relative(r.softwareTrigger, first);
    w.triggerCfg = Relative(r.triggerCfg, first);
    w.decimation = Relative(r.decimation, first);
    return w;
}

FmcTriggerModel::Words FmcTriggerModel::Quessa()
{
    const auto& r = Placement::Quessa;
    const std::uint32_t first = r.extSyncSelect;
    Words w;
    w.count = r.decimation + 1 - first;
    w.extSyncSelect = Relative(r.extSyncSelect, first);
    w.serDesControl = Relative(r.serDesControl, first);
    w.softwareTrigger = Relative(r.softwareTrigger, first);
    w.triggerCfg = Relative(r.triggerCfg, first);
    w.decimation = Relative(r.decimation, first);
    return w;
}

Window FmcTriggerModel::HarloWindow()
{
    // The window has to start at the word Harlo() subtracts, or every relative index would be
    // shifted.
    return {SimulatedBoard::Second, Placement::Harlo.softwareTrigger, Harlo().count};
}

Window FmcTriggerModel::QuessaWindow()
{
    // Starts at the external sync select, the word Quessa() counts from.
    return {SimulatedBoard::Second, Placement::Quessa.extSyncSelect, Quessa().count};
}

FmcTriggerModel::FmcTriggerModel(const Words& words) : m_layout(words), m_words(words.count, 0) {}

std::uint32_t FmcTriggerModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_mutex);
    return index < m_words.size() ? m_words[index] : 0;
}

void FmcTriggerModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (index >= m_words.size())
        return;
    const std::uint32_t before = m_words[index];
    m_words[index] = value;
    // The index is below the vector's size here, so on a layout without this word (-1) the
    // comparison fails and no edge is counted.
    if (static_cast<int>(index) != m_layout.softwareTrigger)
        return;
    // Keeps the bits that were 0 and are now 1: 0b01 followed by 0b11 gives 0b10. Storing a set
    // bit again counts nothing; it must be cleared first.
    const std::uint32_t rising = value & ~before;
    if (rising >> L::SoftwareTriggerBit & 1)
        ++m_softwareEdges;
    if (rising >> L::PpsArmBit & 1)
        ++m_ppsPulses;
}

std::uint32_t FmcTriggerModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_mutex);
    return index < m_words.size() ? m_words[index] : 0;
}

// The caller holds m_mutex, which is not recursive, so this must not lock it again. A missing word
// reads as a clear bit.
bool FmcTriggerModel::BitLocked(int word, int bit) const
{
    return word >= 0 && (m_words[std::size_t(word)] >> bit & 1) != 0;
}

bool FmcTriggerModel::Running() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.softwareTrigger, L::RunBit);
}

bool FmcTriggerModel::SoftwareTrigger() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.softwareTrigger, L::SoftwareTriggerBit);
}

int FmcTriggerModel::SoftwareTriggerEdges() const
{
    std::lock_guard hold(m_mutex);
    return m_softwareEdges;
}

int FmcTriggerModel::PpsArmPulses() const
{
    std::lock_guard hold(m_mutex);
    return m_ppsPulses;
}

std::uint32_t FmcTriggerModel::FrameCount() const
{
    std::lock_guard hold(m_mutex);
    // A layout without the word has to be caught before indexing, since -1 as a size_t lies far
    // outside the vector.
    return m_layout.triggerCfg < 0 ? 0
                                   : L::FrameCount.Get(m_words[std::size_t(m_layout.triggerCfg)]);
}

bool FmcTriggerModel::Framed() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.triggerCfg, L::FramedBit);
}

bool FmcTriggerModel::EdgeTrigger() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.triggerCfg, L::EdgeTriggerBit);
}

bool FmcTriggerModel::ExternalTrigger() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.triggerCfg, L::ExternalTriggerBit);
}

std::uint32_t FmcTriggerModel::Decimation() const
{
    std::lock_guard hold(m_mutex);
    return m_layout.decimation < 0 ? 0
                                   : L::Decimation.Get(m_words[std::size_t(m_layout.decimation)]);
}

// False on the Harlo layout, which leaves extSyncSelect at -1.
bool FmcTriggerModel::ExtTriggerSelect() const
{
    std::lock_guard hold(m_mutex);
    return BitLocked(m_layout.extSyncSelect, L::ExtTriggerSelectBit);
}

} // namespace Sim
