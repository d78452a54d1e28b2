#pragma once

#include "board/map/SubDevice.h"
#include "board/stream/AlertLayout.h"
#include "device/RegisterBitGroup.h"
#include "support/EventHandler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>

namespace Corvane {

class Buffer;
class TarvoAlertSystem;

class AlertSignalEvent : public Tether::Event
{
public:
    TarvoAlertSystem* Source = nullptr;
    std::int64_t Timestamp = 0;
    std::uint32_t Data = 0;
};

// Decodes alert packets (Ovra packets with the alert stream id) into one event per raised and
// enabled alert. The table is built before packets flow; the enable and forward flags may
// change while the interrupt thread dispatches.
class AlertSystem
{
public:
    struct AlertEntry
    {
        AlertEntry() = default;
        AlertEntry(int id, int bit, Tether::EventHandler<AlertSignalEvent>* pin, int dataIndex = 0)
            : Id(id), Bit(bit), Mask(bit >= 0 && bit < 32 ? 1u << bit : 0), Pin(pin),
              DataIndex(dataIndex)
        {
        }
        AlertEntry(const AlertEntry& other);
        AlertEntry& operator=(const AlertEntry& other);

        int Id = 0;
        int Bit = 0;
        std::uint32_t Mask = 0;
        std::atomic<bool> Forward{false};
        std::atomic<bool> Enabled{false};
        Tether::EventHandler<AlertSignalEvent>* Pin = nullptr;
        int DataIndex = 0;
    };

    AlertSystem() = default;
    virtual ~AlertSystem() = default;
    AlertSystem(const AlertSystem&) = delete;
    AlertSystem& operator=(const AlertSystem&) = delete;

    // True when the packet belongs in the data stream: a packet of another id, or an alert
    // packet with a raised, enabled, forwarded alert.
    virtual bool Dispatch(Buffer& buffer);
    virtual void Prepare() = 0;
    virtual void ApplyAlertEnables() = 0;
    // Payload word 1; 0 when the packet has none.
    virtual std::uint32_t TimestampWord(Buffer& buffer);
    // Payload word bit + 1; `present` false when the packet is too short for it.
    virtual std::uint32_t DataWord(Buffer& buffer, int bit, int index, bool& present);
    virtual void ForceAlertBit(int bit) { (void)bit; }

    void AddAlert(const AlertEntry& entry);
    void SetAlertEnable(int id, bool on);
    void SetAlertForward(int id, bool on);
    void ForceAlert(int id);
    const AlertEntry* FindAlert(int id) const;
    const AlertEntry* FindAlertByMask(std::uint32_t mask) const;
    void ClearAlerts();

    std::uint32_t AlertStreamId() const { return m_streamId; }

protected:
    // Payload word `index`, or `present` false beyond the packet's payload.
    static std::uint32_t PayloadWord(Buffer& buffer, std::uint32_t index, bool& present);
    void SetSource(TarvoAlertSystem* source) { m_source = source; }
    // Visits the entries in table order.
    template <class F> void ForEachEntry(F&& visit) const
    {
        std::shared_lock hold(m_tableLock);
        for (const auto& entry : m_table)
            visit(entry);
    }

private:
    AlertEntry* Find(int id);

    TarvoAlertSystem* m_source = nullptr;
    const std::uint32_t m_streamId = AlertLayout::StreamId;
    mutable std::shared_mutex m_tableLock; // guards the table's shape; flags are atomics
    std::deque<AlertEntry> m_table;
};

class IUsesTarvoAlerts
{
public:
    static constexpr int AlertCount = 11;

    virtual ~IUsesTarvoAlerts() = default;
    virtual void SetAlertEnable(int id, bool on) = 0;
    virtual void SetAlertForward(int id, bool on) = 0;
    virtual void ForceAlert(int id) = 0;
    virtual void ResetTimestampRollover() = 0;
    virtual void SetSoftwareAlertValue(std::uint32_t value) = 0;
    virtual void AddAlert(const AlertSystem::AlertEntry& entry) = 0;

    // Indexed by alert id; handlers run later on the GUI thread.
    std::array<Tether::ThunkedEventHandler<AlertSignalEvent>, AlertCount> AlertEvent;
};

// The board's alert registers and its eleven alerts.
class TarvoAlertSystem : public ITarvoSubDevice, public AlertSystem, public IUsesTarvoAlerts
{
public:
    enum AlertId {
        TimestampRollover = 0,
        SoftwareAlert = 1,
        TemperatureWarning = 2,
        Alert19 = 3,
        InputOverrange = 4,
        VitaFramerOverflow = 5,
        Alert23 = 6,
        Trigger = 7,
        Alert25 = 8,
        Alert26 = 9,
        Alert27 = 10,
    };

    struct Record
    {
        std::uint32_t enable = AlertLayout::Enable;
        std::uint32_t control = AlertLayout::Control;
        std::uint32_t softwareAlert = AlertLayout::SoftwareAlert;
        std::uint32_t force = AlertLayout::Force;
    };

    class AlertControlRegister : public Register
    {
    public:
        AlertControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), AlertsOn(*this, AlertLayout::AlertsOnBit),
              RolloverReset(*this, AlertLayout::RolloverResetBit)
        {
        }
        RegisterBit AlertsOn;
        RegisterBit RolloverReset;
    };

    TarvoAlertSystem(IRequires_Nothing& requirements, IAddressingSpace& window,
                     const Record& record);

    void Reset() override {}
    void Configure() override;

    void Prepare() override {}
    void ApplyAlertEnables() override;
    std::uint32_t DataWord(Buffer& buffer, int bit, int index, bool& present) override;
    void ForceAlertBit(int bit) override;

    void SetAlertEnable(int id, bool on) override { AlertSystem::SetAlertEnable(id, on); }
    void SetAlertForward(int id, bool on) override { AlertSystem::SetAlertForward(id, on); }
    void ForceAlert(int id) override { AlertSystem::ForceAlert(id); }
    void ResetTimestampRollover() override;
    void SetSoftwareAlertValue(std::uint32_t value) override { m_software.Write(value); }
    void AddAlert(const AlertEntry& entry) override { AlertSystem::AddAlert(entry); }

    std::uint32_t RolloverCount() const { return m_rollovers.load(); }

private:
    void RegisterAlerts();

    Register m_enable;
    AlertControlRegister m_control;
    Register m_software;
    Register m_force;
    std::atomic<std::uint32_t> m_rollovers{0};
};

} // namespace Corvane
