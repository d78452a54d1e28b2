/*
 * Fires trigger events at once on Start, after a count of Tick calls when Delayed, or on a byte
 * count. Alternate selects the enable and disable events in place of the single trigger. Fired
 * allows one delayed release until Start or Disarm resets the counters.
 */
#include "engine/StreamTriggerControl.h"

namespace Corvane {

void StreamTriggerControl::ResetCounters()
{
    Fired = false;
    ByteCount = 0;
    TickCountdown = TickReload;
}

void StreamTriggerControl::Disarm()
{
    ResetCounters();
    OnTriggerDisable.Fire(Tether::NotifyEvent());
}

void StreamTriggerControl::Start()
{
    ResetCounters();
    if (Delayed || Stopped)
        return;
    Release();
}

void StreamTriggerControl::Release()
{
    if (Alternate)
        OnTriggerEnable.Fire(Tether::NotifyEvent());
    else
        OnTrigger.Fire(Tether::NotifyEvent());
}

void StreamTriggerControl::Tick()
{
    if (Stopped || !Delayed || Fired)
        return;
    // A reload of 3 releases on the third tick, and 0 on the first.
    if (TickCountdown != 0) {
        // A negative countdown keeps falling and never releases.
        const bool last = TickCountdown == 1;
        --TickCountdown;
        if (!last)
            return;
    }
    Fired = true;
    Release();
}

void StreamTriggerControl::AddBytes(unsigned bytes)
{
    if (!ByteTrigger)
        return;
    ByteCount += bytes;
    if (ByteCount < ByteThreshold)
        return;
    // Excess bytes are not carried over: with a threshold of 100, adding 250 fires once and counts
    // again from 0.
    ByteCount = 0;
    if (!Alternate)
        OnTrigger.Fire(Tether::NotifyEvent());
}

void StreamTriggerControl::TriggerOff()
{
    OnTriggerDisable.Fire(Tether::NotifyEvent());
}

void StreamTriggerControl::SoftwareTrigger(bool on)
{
    if (!Alternate)
        return;
    if (on)
        OnTriggerEnable.Fire(Tether::NotifyEvent());
    else
        OnTriggerDisable.Fire(Tether::NotifyEvent());
}

void StreamTriggerControl::ManualTrigger(int value)
{
    // Only the low byte decides here, so 0x100 switches off.
    if (Alternate)
        SoftwareTrigger((value & 0xFF) != 0);
    else
        FireManualTrigger(value);
}

void StreamTriggerControl::FireManualTrigger(int value)
{
    OnManualTrigger.Fire(ManualTriggerEvent(value));
}

} // namespace Corvane
