/*
 * Plays both partners a packet stream talks to, the board and the device internals that board
 * hands out, as one object. Control requests such as start, stop and reset go by name into one
 * ordered log through Note, while credits and trace words have lists of their own, so their order
 * against the named calls is not kept. A mutex guards the three lists and the public values are
 * atomics, so a test may read or steer the object while another thread calls it.
 */
#pragma once

#include "streaming/StreamLinks.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace StreamingTest {

// A board and its device internals in one object, recording what a stream asks of them.
class FakeStreamDevice : public Corvane::IVitaPacketStreamDevice,
                         public Corvane::IPacketStreamDeviceInternals
{
public:
    // IVitaPacketStreamDevice
    void AttachStreamManager(Corvane::IVitaPacketStreamManager* manager) override
    {
        // Logged before the pointer is stored, so a thread that has seen "attach" may still read
        // the old value from attached.
        Note(manager != nullptr ? "attach" : "detach");
        attached = manager;
    }
    void Reset() override { Note("reset"); }
    Corvane::IPacketStreamDeviceInternals* DeviceInternals() override { return this; }

    // IPacketStreamDeviceInternals
    void Configure() override { Note("configure"); }
    void StartTransmit() override { Note("start-transmit"); }
    void Preconfigure() override { Note("preconfigure"); }
    void Start() override { Note("start"); }
    void Stop() override { Note("stop"); }
    void Credit(std::uint32_t channel, std::uint32_t words) override
    {
        std::lock_guard hold(m_lock);
        credits.emplace_back(channel, words);
    }
    void NotifyTransmit() override { Note("notify-transmit"); }
    bool IsAlertPacket(std::uint32_t) override { return false; }
    bool Accept(Corvane::Buffer&) override { return accept.load(); }
    void ResetPacketInterface() override { Note("reset-interface"); }
    void Trace(std::uint32_t code, std::int32_t value) override
    {
        std::lock_guard hold(m_lock);
        traces.emplace_back(code, value);
    }
    std::uint64_t PendingStatusCount() override { return pendingStatus.load(); }
    // Ignored, so the two sizes below stay at 0x1000 whatever is asked for.
    void SetBusMasterSize(std::uint32_t) override {}
    std::uint32_t IncomingSize() override { return 0x1000; }
    std::uint32_t OutgoingSize() override { return 0x1000; }

    std::vector<std::string> Calls()
    {
        std::lock_guard hold(m_lock);
        return calls;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Credits()
    {
        std::lock_guard hold(m_lock);
        return credits;
    }
    // Drops the values and keeps the codes in arrival order: {31, 5} and {16, 0} give 31, 16.
    std::vector<std::uint32_t> TraceCodes()
    {
        std::lock_guard hold(m_lock);
        std::vector<std::uint32_t> codes;
        for (const auto& t : traces)
            codes.push_back(t.first);
        return codes;
    }
    std::vector<std::pair<std::uint32_t, std::int32_t>> Traces()
    {
        std::lock_guard hold(m_lock);
        return traces;
    }
    // Empties the three lists under one lock; accept, pendingStatus and attached keep their
    // values.
    void Forget()
    {
        std::lock_guard hold(m_lock);
        calls.clear();
        credits.clear();
        traces.clear();
    }
    // Takes m_lock itself, and std::mutex is not recursive, so a method already holding it must
    // not call this.
    void Note(const std::string& call)
    {
        std::lock_guard hold(m_lock);
        calls.push_back(call);
    }

    std::atomic<bool> accept{true};
    std::atomic<std::uint64_t> pendingStatus{0};
    std::atomic<Corvane::IVitaPacketStreamManager*> attached{nullptr};

private:
    std::mutex m_lock;
    std::vector<std::string> calls;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> credits;
    std::vector<std::pair<std::uint32_t, std::int32_t>> traces;
};

} // namespace StreamingTest
