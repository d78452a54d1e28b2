/*
 * Models a register block that stands between the host and a flash pair. The host loads the
 * address and data registers, then writes the command register, which makes RunCommand act on
 * them; results come back through the data register and the status bits. Register access is
 * serialised by one mutex, which stays held during the flash cycles.
 */
#include "sim/TarvoFpaCpldModel.h"

#include "images/flash/TarvoFpaCpldLayout.h"

#include <algorithm>
#include <utility>

namespace Sim {

using Layout = Corvane::TarvoFpaCpldLayout;

TarvoFpaCpldModel::TarvoFpaCpldModel(FlashPairModel& flash) : TarvoFpaCpldModel(flash, Config{}) {}

TarvoFpaCpldModel::TarvoFpaCpldModel(FlashPairModel& flash, const Config& config)
    : m_flash(flash), m_config(config)
{
}

TarvoFpaCpldModel::TarvoFpaCpldModel(std::unique_ptr<FlashPairModel> flash)
    : TarvoFpaCpldModel(std::move(flash), Config{})
{
}

TarvoFpaCpldModel::TarvoFpaCpldModel(std::unique_ptr<FlashPairModel> flash, const Config& config)
    : m_ownedFlash(std::move(flash)), m_flash(*m_ownedFlash), m_config(config)
{
}

std::uint32_t TarvoFpaCpldModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case Layout::Address:
        return m_address;
    case Layout::Data:
        return m_data;
    case Layout::Command: {
        std::uint32_t word =
            Layout::Type.Put(m_config.type) | Layout::Revision.Put(m_config.revision);
        // Busy is tested before the count drops: with busyReads 2, the two status reads after a
        // command show busy and the third does not. The stuck flag leaves the countdown running.
        if (m_stuckBusy || m_busyLeft > 0)
            word |= Layout::Busy;
        if (m_busyLeft > 0)
            --m_busyLeft;
        if (m_readValid)
            word |= Layout::ReadValid;
        if (m_flash.Ready())
            word |= Layout::FlashReady;
        if (m_config.bit19)
            word |= Layout::Bit19;
        if (m_config.bit23)
            word |= Layout::Bit23;
        return word;
    }
    default:
        return 0;
    }
}

void TarvoFpaCpldModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case Layout::Address:
        m_address = value & Layout::AddressMask;
        // Rotating moves the oldest word to the end, where the new one overwrites it, so the array
        // stays in order of arrival.
        std::rotate(m_addressHistory.begin(), m_addressHistory.begin() + 1, m_addressHistory.end());
        m_addressHistory.back() = m_address;
        return;
    case Layout::Data:
        m_data = value;
        return;
    case Layout::Command:
        RunCommand(value & Layout::CommandMask);
        return;
    default:
        return;
    }
}

// Runs with m_lock held by Write and must not take it again, as std::mutex is not recursive.
void TarvoFpaCpldModel::RunCommand(std::uint32_t command)
{
    m_busyLeft = m_config.busyReads;
    switch (command) {
    case Layout::WriteWord:
        m_readValid = false;
        // While locked, the write is dropped without a sign to the host: busy and read-valid
        // change as for a write that succeeds.
        if (!m_locked)
            m_flash.WriteCycle(m_address, m_data);
        return;
    case Layout::ReadWord:
    case Layout::ReadStatus:
        m_readValid = m_faults.NextRead() == BusFault::None;
        if (m_readValid)
            m_data = command == Layout::ReadWord ? m_flash.ReadCycle(m_address)
                     : m_locked                  ? Layout::StatusLocked
                                                 : 0;
        return;
    case Layout::LockControl: {
        // Compares from the oldest entry on; the newest word then decides between lock and unlock.
        // Without a match the lock state stays as it was.
        const bool unlocked = std::equal(Layout::UnlockWords.begin(), Layout::UnlockWords.end(),
                                         m_addressHistory.begin());
        if (unlocked)
            m_locked = (m_addressHistory.back() & Layout::LockBits) == Layout::LockBits;
        return;
    }
    default: // poll and unknown commands change nothing
        return;
    }
}

void TarvoFpaCpldModel::SetFault(Fault fault, bool on)
{
    std::lock_guard hold(m_lock);
    if (fault == Fault::StuckBusy)
        m_stuckBusy = on;
}

bool TarvoFpaCpldModel::Locked() const
{
    std::lock_guard hold(m_lock);
    return m_locked;
}

} // namespace Sim
