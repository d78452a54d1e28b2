/*
 * Feed settles a command against the chip at once; the status reads that follow only decide when
 * the host sees the outcome. Reading the status word therefore changes state: it runs down the
 * busy count and, at the first ready answer, moves a waiting reply into the shown read data. Until
 * then the read-data word keeps the previous reply. The chip and the extra status source are
 * called with the engine's mutex held, so neither may call back into the engine.
 */
#include "sim/buses/SerialEngineModel.h"

namespace Sim {

SerialEngineModel::SerialEngineModel() : SerialEngineModel(Layout{}) {}

SerialEngineModel::SerialEngineModel(const Layout& layout) : m_layout(layout) {}

std::uint32_t SerialEngineModel::StatusLocked()
{
    ++m_statusReads;
    bool ready = !m_neverReady;
    // With two busy reads set, the first two status reads take the count from 2 to 0 and answer
    // not ready; the third answers ready. While never-ready is on, the count stands still.
    if (ready && m_busyLeft > 0) {
        --m_busyLeft;
        ready = false;
    }
    if (ready && m_readPending) {
        m_readPending = false;
        m_valid = true;
        m_shownData = m_readData;
    }
    std::uint32_t status = m_extraStatus ? m_extraStatus() : 0;
    status &= ~(m_layout.Ready().Mask() | m_layout.Valid().Mask());
    status |= m_layout.Ready().Put(ready ? 1 : 0) | m_layout.Valid().Put(ready && m_valid ? 1 : 0);
    return status;
}

std::uint32_t SerialEngineModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_mutex);
    std::uint32_t value = 0;
    bool known = false;
    if (index == m_layout.statusWord) {
        value = StatusLocked();
        known = true;
    } else if (index == m_layout.commandWord) {
        value = m_command;
        known = true;
    }
    // Not an else: the field may share a word with the status or the command and then replaces
    // only its own bits. A reply released by this same status read is already included.
    if (index == m_layout.readDataWord) {
        value = (value & ~m_layout.readData.Mask()) | m_layout.readData.Put(m_shownData);
        known = true;
    }
    return known ? value : 0;
}

void SerialEngineModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index == m_layout.commandWord)
        (void)Feed(value);
}

bool SerialEngineModel::Feed(std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    // An engine still busy with the last command may lose the next one (Faults decides).
    if ((m_neverReady || m_busyLeft > 0) && m_faults.DropsFedWhileBusy())
        return false;
    m_command = value;
    m_commands.Add(value);
    const std::uint32_t address = m_layout.address.Get(value);
    const std::uint32_t data = m_layout.data.Get(value);
    const bool read = m_layout.exchange || m_layout.ReadFlag().Get(value) != 0;
    const bool write = m_layout.exchange || !read;
    m_valid = false;
    // The short circuit keeps write-only commands out of the read count. Accepting one while an
    // earlier reply still waits discards that reply.
    m_readPending = read && m_faults.NextRead() == BusFault::None;
    if (m_readPending)
        m_readData = m_chip ? m_chip->ReadRegister(address) : 0;
    const bool written = write && m_faults.NextWrite() == BusFault::None;
    if (written)
        m_delivered.Add(value);
    if (m_chip && written)
        m_chip->WriteRegister(address, data);
    // Without a valid bit, ready staying down is all a read that never completes can show.
    const bool readLost = read && !m_readPending && m_layout.Valid().width == 0;
    // With busy reads 1 and stall reads 50, a good write shows not ready once and a failed one 50
    // times. A failed read on an engine with a valid bit takes the normal count, since valid
    // staying down already shows it.
    m_busyLeft = (write && !written) || readLost ? m_stallReads : m_busyReads;
    return true;
}

void SerialEngineModel::AttachChip(ISerialChip* chip)
{
    std::lock_guard hold(m_mutex);
    m_chip = chip;
}

void SerialEngineModel::SetBusyReads(int reads)
{
    std::lock_guard hold(m_mutex);
    // Feed copies this into the running count, so a change applies from the next accepted command.
    m_busyReads = reads > 0 ? reads : 0;
}

void SerialEngineModel::SetStallReads(int reads)
{
    std::lock_guard hold(m_mutex);
    m_stallReads = reads > 0 ? reads : 0;
}

void SerialEngineModel::SetNeverReady(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverReady = on;
}

void SerialEngineModel::SetExtraStatus(std::function<std::uint32_t()> source)
{
    std::lock_guard hold(m_mutex);
    m_extraStatus = std::move(source);
}

std::vector<std::uint32_t> SerialEngineModel::Commands() const
{
    std::lock_guard hold(m_mutex);
    return m_commands.Snapshot();
}

std::vector<std::uint32_t> SerialEngineModel::Delivered() const
{
    std::lock_guard hold(m_mutex);
    return m_delivered.Snapshot();
}

int SerialEngineModel::StatusReads() const
{
    std::lock_guard hold(m_mutex);
    return m_statusReads;
}

} // namespace Sim
