#pragma once

#include "support/EventHandler.h"

#include <cstdint>

namespace Corvane {

// A manual trigger with its value.
class ManualTriggerEvent : public Tether::Event
{
public:
    explicit ManualTriggerEvent(int value = 0) : Value(value) {}
    int Value;
};

// Decides when a stream's acquisition trigger is released after a start: after a number of
// timer ticks (delayed), after a number of bytes (byte trigger), or at once. In the alternate
// mode the release enables the board's trigger input instead of a software trigger. It touches
// no board: the owner binds the pins to the board's trigger operations. GUI thread only.
class StreamTriggerControl
{
public:
    StreamTriggerControl() = default;
    StreamTriggerControl(const StreamTriggerControl&) = delete;
    StreamTriggerControl& operator=(const StreamTriggerControl&) = delete;

    void ResetCounters();
    // ResetCounters, then disables the board's trigger.
    void Disarm();
    // ResetCounters; releases at once unless delayed or stopped.
    void Start();
    // One timer tick: the delayed release on the TickReload-th tick after a reset (the first
    // for 0), once per reset.
    void Tick();
    // Counts received bytes: a byte trigger releases once per ByteThreshold bytes.
    void AddBytes(unsigned bytes);
    void TriggerOff();
    // Alternate mode only: enables or disables the trigger input.
    void SoftwareTrigger(bool on);
    // Alternate mode: the value's low byte turns the trigger input on or off; otherwise the
    // manual-trigger pin fires with the value.
    void ManualTrigger(int value);
    void FireManualTrigger(int value);

    Tether::EventHandler<Tether::NotifyEvent> OnTrigger;
    Tether::EventHandler<Tether::NotifyEvent> OnTriggerDisable;
    Tether::EventHandler<Tether::NotifyEvent> OnTriggerEnable;
    Tether::EventHandler<ManualTriggerEvent> OnManualTrigger;

    bool Fired = false;
    bool Delayed = false;
    bool Alternate = false;
    bool ByteTrigger = false;
    bool Stopped = false;
    std::uint32_t ByteThreshold = 0;
    std::uint32_t ByteCount = 0;
    std::int32_t TickReload = 1;
    std::int32_t TickCountdown = 0;

private:
    void Release();
};

} // namespace Corvane
