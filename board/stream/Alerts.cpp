/*
 * Turns alert packets into events and drives the registers that enable and force alerts. Dispatch
 * walks the raised bits of payload word 0, matches each to a table entry, and fires the entry's
 * event after the table lock is released; its result says whether the packet also goes on to the
 * data stream. The flag setters change the table alone, and ApplyAlertEnables carries the enables
 * to the hardware. The rollover count is shared between DataWord, which advances it, and
 * ResetTimestampRollover, which zeroes it.
 */
#include "board/stream/Alerts.h"

#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvane {

// Written out because std::atomic members can't be copied; each flag is loaded by itself.
AlertSystem::AlertEntry::AlertEntry(const AlertEntry& other)
    : Id(other.Id), Bit(other.Bit), Mask(other.Mask), Forward(other.Forward.load()),
      Enabled(other.Enabled.load()), Pin(other.Pin), DataIndex(other.DataIndex)
{
}

AlertSystem::AlertEntry& AlertSystem::AlertEntry::operator=(const AlertEntry& other)
{
    Id = other.Id;
    Bit = other.Bit;
    Mask = other.Mask;
    Forward = other.Forward.load();
    Enabled = other.Enabled.load();
    Pin = other.Pin;
    DataIndex = other.DataIndex;
    return *this;
}

std::uint32_t AlertSystem::PayloadWord(Buffer& buffer, std::uint32_t index, bool& present)
{
    present = index < buffer.DataSizeInWords() && buffer.Words() != nullptr;
    return present ? buffer.Words()[index] : 0;
}

std::uint32_t AlertSystem::TimestampWord(Buffer& buffer)
{
    bool present = false;
    return PayloadWord(buffer, AlertLayout::TimestampWord, present);
}

std::uint32_t AlertSystem::DataWord(Buffer& buffer, int bit, int index, bool& present)
{
    (void)index;
    return PayloadWord(buffer, std::uint32_t(bit) + 1, present);
}

bool AlertSystem::Dispatch(Buffer& buffer)
{
    using H = OvraHeaderLayout;
    // A header too short for this word counts as 0, not as an alert packet.
    const std::uint32_t word0 =
        buffer.HeaderSizeInWords() > H::SizeWord ? buffer.HeaderArray().Words()[H::SizeWord] : 0;
    if (H::Id.Get(word0) != m_streamId)
        return true;

    bool present = false;
    const std::uint32_t bits = PayloadWord(buffer, 0, present);
    bool result = false;
    // Events are fired once the table is released, so a handler may change the table.
    std::vector<std::pair<Tether::EventHandler<AlertSignalEvent>*, AlertSignalEvent>> raised;
    {
        std::shared_lock hold(m_tableLock);
        for (int i = 0; i < 32; ++i) {
            if (((bits >> i) & 1u) == 0)
                continue;
            const std::uint32_t mask = 1u << i;
            AlertEntry* entry = nullptr;
            // The first entry with the bit's mask wins. Entries with mask 0 can't match, as `mask`
            // has one bit set.
            for (auto& e : m_table)
                if (e.Mask == mask) {
                    entry = &e;
                    break;
                }
            if (!entry || !entry->Enabled.load())
                continue;
            result = result || entry->Forward.load();
            AlertSignalEvent event;
            event.Source = m_source;
            event.Timestamp = std::int64_t(std::int32_t(TimestampWord(buffer)));
            bool dataPresent = false;
            event.Data = DataWord(buffer, i, entry->DataIndex, dataPresent);
            // A missing data word is only logged: the event still goes out, with Data 0.
            if (!dataPresent && m_source)
                m_source->Log().Log("Alert " + std::to_string(entry->Id) +
                                    " without its data word: packet of " +
                                    std::to_string(buffer.DataSizeInWords()) + " payload words");
            raised.emplace_back(entry->Pin, event);
        }
    }
    for (auto& [pin, event] : raised)
        if (pin)
            pin->Fire(event);
    return result;
}

void AlertSystem::AddAlert(const AlertEntry& entry)
{
    // Growing a deque at its end leaves existing entries in place, so pointers from FindAlert stay
    // valid until ClearAlerts.
    std::unique_lock hold(m_tableLock);
    m_table.push_back(entry);
}

// Takes no lock itself; the caller holds m_tableLock.
AlertSystem::AlertEntry* AlertSystem::Find(int id)
{
    for (auto& entry : m_table)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

void AlertSystem::SetAlertEnable(int id, bool on)
{
    // A shared lock is enough, since the flag is atomic and the table keeps its shape. Unknown ids
    // are ignored.
    std::shared_lock hold(m_tableLock);
    if (auto* entry = Find(id))
        entry->Enabled = on;
}

void AlertSystem::SetAlertForward(int id, bool on)
{
    std::shared_lock hold(m_tableLock);
    if (auto* entry = Find(id))
        entry->Forward = on;
}

void AlertSystem::ForceAlert(int id)
{
    // The bit is copied out so the register pulse runs without the table lock; -1 stands for an
    // unknown id.
    int bit = -1;
    {
        std::shared_lock hold(m_tableLock);
        if (auto* entry = Find(id))
            bit = entry->Bit;
    }
    if (bit >= 0)
        ForceAlertBit(bit);
}

const AlertSystem::AlertEntry* AlertSystem::FindAlert(int id) const
{
    std::shared_lock hold(m_tableLock);
    for (const auto& entry : m_table)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

const AlertSystem::AlertEntry* AlertSystem::FindAlertByMask(std::uint32_t mask) const
{
    std::shared_lock hold(m_tableLock);
    for (const auto& entry : m_table)
        if (entry.Mask == mask)
            return &entry;
    return nullptr;
}

void AlertSystem::ClearAlerts()
{
    std::unique_lock hold(m_tableLock);
    m_table.clear();
}

TarvoAlertSystem::TarvoAlertSystem(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                                   const Record& record)
    : m_enable(window, record.enable), m_control(window, record.control),
      m_software(window, record.softwareAlert), m_force(window, record.force)
{
    RegisterAlerts();
}

void TarvoAlertSystem::RegisterAlerts()
{
    SetSource(this);
    // Position is the alert id, value its bit: id 3 gets bit 19 and mask 0x80000.
    static constexpr int bits[AlertCount] = {0, 1, 3, 19, 20, 21, 23, 24, 25, 26, 27};
    for (int id = 0; id < AlertCount; ++id)
        AlertSystem::AddAlert(AlertEntry(id, bits[id], &AlertEvent[std::size_t(id)]));
}

void TarvoAlertSystem::Configure()
{
    if (Enabled())
        ApplyAlertEnables();
}

void TarvoAlertSystem::ApplyAlertEnables()
{
    ResetTimestampRollover();
    m_control.AlertsOn.Set();
    // The flags are copied first: no register access is made under the table lock.
    std::vector<std::pair<int, bool>> enables;
    ForEachEntry([&enables](const AlertEntry& entry) {
        // Mask 0 marks a bit outside 0-31, which has no place in the register.
        if (entry.Mask != 0)
            enables.emplace_back(entry.Bit, entry.Enabled.load());
    });
    for (auto [bit, on] : enables)
        m_enable.SetBit(bit, on);
}

void TarvoAlertSystem::ResetTimestampRollover()
{
    // Pulsed, so the reset isn't left asserted; the software count restarts with it.
    m_control.RolloverReset.Set();
    m_control.RolloverReset.Clear();
    m_rollovers = 0;
}

void TarvoAlertSystem::ForceAlertBit(int bit)
{
    if (bit < 0 || bit >= 32)
        return;
    RegisterBit force(m_force, std::uint32_t(bit));
    force.Set();
    force.Clear();
}

std::uint32_t TarvoAlertSystem::DataWord(Buffer& buffer, int bit, int index, bool& present)
{
    switch (bit) {
    case AlertLayout::RolloverBit:
        present = true;
        // Each call counts one rollover, so call it once per packet. Dispatch skips a disabled
        // rollover alert before this point, and it isn't counted. The first after a reset reports
        // 1.
        return ++m_rollovers;
    case 1:
    case 3:
    case 19:
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        // Bit 27 reads word 31, the last of a 32-word payload.
        return PayloadWord(buffer, std::uint32_t(bit) + AlertLayout::DataWordOffset, present);
    default:
        // Bits other than the built-in ones use the entry's DataIndex: 5 reads word 9.
        return PayloadWord(buffer, std::uint32_t(index) + AlertLayout::DataWordOffset, present);
    }
}

} // namespace Corvane
