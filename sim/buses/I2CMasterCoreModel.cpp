/*
 * Models an I2C master at byte level, with no pins or clock timing. The host sets the control
 * word's enable bit and the transmit byte, then writes a command; RunCommand carries out START,
 * one byte and STOP within that write. The outcome waits in m_status and m_receive for Read.
 * RunCommand relies on Write holding m_mutex.
 */
#include "sim/buses/I2CMasterCoreModel.h"

namespace Sim {

I2CMasterCoreModel::I2CMasterCoreModel() : I2CMasterCoreModel(Layout{}) {}

I2CMasterCoreModel::I2CMasterCoreModel(const Layout& layout) : m_layout(layout) {}

std::uint32_t I2CMasterCoreModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_mutex);
    if (index == m_layout.prescaleLow)
        return m_prescaleLow;
    if (index == m_layout.prescaleHigh)
        return m_prescaleHigh;
    if (index == m_layout.control)
        return m_control;
    if (index == m_layout.data)
        return m_receive;
    if (index == m_layout.command) {
        // These two bits are worked out afresh on each read instead of being kept in m_status.
        std::uint32_t status = m_status & ~(TransferInProgress | BusBusy);
        if (m_slaves.Busy())
            status |= BusBusy;
        if (m_stuck || m_slaves.Stalled() || m_busyLeft > 0) {
            status |= TransferInProgress;
            // The flag goes into m_status after `status` was copied, so it shows one read later.
            // With m_busyLeft at 2, two reads show the transfer in progress and the third shows
            // the interrupt flag.
            if (m_busyLeft > 0 && --m_busyLeft == 0)
                m_status |= InterruptFlag;
        }
        return status;
    }
    return 0;
}

void I2CMasterCoreModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (index == m_layout.prescaleLow)
        m_prescaleLow = value & 0xFF;
    else if (index == m_layout.prescaleHigh)
        m_prescaleHigh = value & 0xFF;
    else if (index == m_layout.control)
        m_control = value & 0xFF;
    else if (index == m_layout.data)
        m_transmit = value & 0xFF;
    else if (index == m_layout.command)
        RunCommand(value & 0xFF);
}

void I2CMasterCoreModel::RunCommand(std::uint32_t code)
{
    m_commands.Add({code, m_transmit});
    if (!(m_control & CoreEnable))
        return;
    if (code & InterruptAck)
        m_status &= ~InterruptFlag;
    // An acknowledge on its own ends here, leaving the other status bits and the busy count alone.
    if (!(code & (StartBit | StopBit | ReadBit | WriteBit)))
        return;

    // A stalled transfer takes nothing more until a START begins the next one.
    if (m_slaves.Stalled() && !(code & StartBit))
        return;
    m_status &= ~(ArbitrationLost | InterruptFlag);
    if (code & StartBit) {
        // The slaves never see this START, and the command's byte and STOP are dropped with it.
        if (m_arbitrationLost) {
            m_status |= ArbitrationLost | InterruptFlag;
            return;
        }
        m_slaves.Start();
        m_expectAddress = true;
        m_bytesRead = 0;
    }
    if (code & WriteBit) {
        const auto byte = static_cast<std::uint8_t>(m_transmit);
        // m_expectAddress outlives the command, so START and the address byte may come in separate
        // commands. The first byte written after a START is the address with its read bit, such as
        // 0xA1 for a read at 0x50; later ones are data.
        const bool ack = m_expectAddress ? m_slaves.AddressByte(byte) : m_slaves.WriteByte(byte);
        m_expectAddress = false;
        m_status = ack ? m_status & ~NoAck : m_status | NoAck;
    } else if (code & ReadBit) {
        // With m_readFailureAfter at 2, two reads after a START return data and the third returns
        // 0xFF, the level of a released line, with NoAck set. The count restarts only at a START
        // that wins arbitration.
        const bool driven =
            m_slaves.Reading() && (m_readFailureAfter < 0 || m_bytesRead < m_readFailureAfter);
        m_receive = driven ? m_slaves.ReadByte() : 0xFF;
        ++m_bytesRead;
        m_slaves.MasterAck(!(code & NackBit));
        m_status = driven ? m_status & ~NoAck : m_status | NoAck;
    }
    if (code & StopBit)
        m_slaves.Stop();

    m_busyLeft = m_busyReads;
    // With no busy reads set, the command is finished already; otherwise Read raises the flag when
    // the count runs out.
    if (m_busyLeft == 0)
        m_status |= InterruptFlag;
}

std::uint32_t I2CMasterCoreModel::Prescale() const
{
    std::lock_guard hold(m_mutex);
    return m_prescaleHigh << 8 | m_prescaleLow;
}

std::uint32_t I2CMasterCoreModel::Control() const
{
    std::lock_guard hold(m_mutex);
    return m_control;
}

std::vector<I2CMasterCoreModel::Command> I2CMasterCoreModel::Commands() const
{
    std::lock_guard hold(m_mutex);
    return m_commands.Snapshot();
}

void I2CMasterCoreModel::ClearCommands()
{
    std::lock_guard hold(m_mutex);
    m_commands.Clear();
}

void I2CMasterCoreModel::SetBusyReads(int reads)
{
    std::lock_guard hold(m_mutex);
    // Negative counts become 0; a change applies from the next transfer command, not the one in
    // progress.
    m_busyReads = reads > 0 ? reads : 0;
}

void I2CMasterCoreModel::SetTransferStuck(bool stuck)
{
    std::lock_guard hold(m_mutex);
    m_stuck = stuck;
}

void I2CMasterCoreModel::SetArbitrationLost(bool lost)
{
    std::lock_guard hold(m_mutex);
    m_arbitrationLost = lost;
}

void I2CMasterCoreModel::SetReadFailureAfter(int bytes)
{
    std::lock_guard hold(m_mutex);
    m_readFailureAfter = bytes;
}

} // namespace Sim
