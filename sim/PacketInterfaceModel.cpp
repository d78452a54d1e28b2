/*
 * Models the link control, control and status words of a packet board. Reads of status are put
 * together from the options and the live control word, while a write to control is split into the
 * bits that rose and fell, which drive the counters and then the hook. Other words in the window
 * read back what the board stored. Attach must come before the first access, since reads and
 * writes need the board and window it keeps.
 */
#include "sim/PacketInterfaceModel.h"

#include "device/BitField.h"

namespace Sim {

PacketInterfaceModel::PacketInterfaceModel(const Options& options)
    : m_options(options), m_acknowledgeStop(options.acknowledgeStop)
{
}

void PacketInterfaceModel::Attach(SimulatedBoard& board, const Window& window)
{
    m_board = &board;
    m_window = window;
}

std::uint32_t PacketInterfaceModel::Read(std::uint32_t index)
{
    const std::uint32_t word = m_window.first + index;
    switch (word) {
    case Layout::Status:
        return Status();
    case Layout::LinkControl:
        return Layout::Generation.Put(m_options.gen2 ? Layout::SecondGeneration
                                                     : Layout::FirstGeneration);
    default:
        return m_board->Word(static_cast<SimulatedBoard::Region>(m_window.region), word);
    }
}

void PacketInterfaceModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (m_window.first + index == Layout::Control)
        ControlWritten(value);
}

void PacketInterfaceModel::ControlWritten(std::uint32_t after)
{
    // The exchange gives the previous word in one step. An edge is a bit set in one word and clear
    // in the other: from 0b0101 to 0b0110, falling is 0b0001 and rising is 0b0010.
    const std::uint32_t before = m_control.exchange(after);
    const std::uint32_t falling = before & ~after;
    const std::uint32_t rising = after & ~before;
    if (falling & Corvane::Bit(Layout::ResetBit).Mask())
        ++m_resetPulses;
    if (falling & Corvane::Bit(Layout::InterfaceEnableBit).Mask())
        m_interfaceWasCleared = true;
    // The control word starts at 0, so the very first enable has no clearing before it and does
    // not count as a reset.
    if ((rising & Corvane::Bit(Layout::InterfaceEnableBit).Mask()) && m_interfaceWasCleared) {
        m_interfaceWasCleared = false;
        ++m_interfaceResets;
    }
    if (rising & Corvane::Bit(Layout::StopRequestBit).Mask())
        ++m_stopRequests;
    // Called on a copy with the lock released, so that the hook may itself call OnControlChange
    // without a deadlock.
    std::function<void(std::uint32_t, std::uint32_t)> hook;
    {
        std::lock_guard hold(m_hookLock);
        hook = m_hook;
    }
    if (hook)
        hook(before, after);
}

std::uint32_t PacketInterfaceModel::Status() const
{
    std::uint32_t word = Layout::Lanes.Put(m_options.lanes);
    if (m_options.bus64)
        word |= Corvane::Bit(Layout::Bus64Bit).Mask();
    if (m_options.clock66)
        word |= Corvane::Bit(Layout::Clock66Bit).Mask();
    if (m_acknowledgeStop && (m_control & Corvane::Bit(Layout::StopRequestBit).Mask()))
        word |= Corvane::Bit(Layout::StopAcknowledgeBit).Mask();
    return word;
}

void PacketInterfaceModel::OnControlChange(
    std::function<void(std::uint32_t before, std::uint32_t after)> hook)
{
    std::lock_guard hold(m_hookLock);
    m_hook = std::move(hook);
}

PacketInterfaceModel& AttachPacketInterface(SimulatedBoard& board,
                                            const PacketInterfaceModel::Options& options)
{
    auto& model = board.Attach(PacketInterfaceModel::kWindow,
                               std::make_unique<PacketInterfaceModel>(options));
    board.Attach(PacketTimerModel::kTimer1Window, PacketTimerModel::Timer1());
    board.Attach(PacketTimerModel::kTimer2Window, PacketTimerModel::Timer2());
    return model;
}

} // namespace Sim
