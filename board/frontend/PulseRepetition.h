/*
 * Lets a caller queue pulse-repetition triggers and control the generator that uses them.
 * AddEntry, SetEnabled and the control setters only store values; ApplyEntries carries them to the
 * registers, called directly or from Configure. Clear and SetRunning write the hardware at once.
 * Two enabled flags are in play: the sub-device's own, checked by Reset, Configure and
 * AfterStreamStop, and the PRI flag, checked by ApplyEntries.
 */
#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "board/map/SubDevice.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane {

class IPulseRepetitionIntervalIntf
{
public:
    virtual ~IPulseRepetitionIntervalIntf() = default;
    // Drops the queued entries as well as stopping the generator; the stored flags stay.
    virtual void Clear() = 0;
    // Counts in sample-clock ticks; no hardware access until ApplyEntries.
    virtual void AddEntry(std::uint32_t interval, std::uint32_t triggerParameters,
                          std::uint32_t captureWindow) = 0;
    // Leaves the entries queued, so a second call writes them again.
    virtual void ApplyEntries() = 0;
    // Takes effect at the next ApplyEntries, not at once.
    virtual void SetEnabled(bool on) = 0;
    virtual bool Enabled() = 0;
    // Looks at neither enabled flag.
    virtual void SetRunning(bool on) = 0;
    // Reads the hardware bit, unlike the other getters here, which answer stored values.
    virtual bool Running() = 0;
    // Reaches the hardware in ApplyEntries, and only while the PRI flag is on; the same holds for
    // bit 3 and the control field.
    virtual void SetControlBit2(bool on) = 0;
    virtual bool ControlBit2() = 0;
    virtual void SetControlBit3(bool on) = 0;
    virtual bool ControlBit3() = 0;
    virtual void SetControlField(std::uint16_t value) = 0;
    virtual std::uint16_t ControlField() = 0;
};

// The pulse-repetition-interval trigger generator of one converter direction: entries in
// sample-clock ticks, written in generator clock units (ticks / clock ratio) at Configure.
// The getters answer the stored values, not the hardware.
class TarvoAFE_PulseRepetitionInterval : public ITarvoSubDevice, public IPulseRepetitionIntervalIntf
{
public:
    struct Record
    {
        std::uint32_t triggerEnable;
        std::uint32_t interval;
        std::uint32_t triggerParameters;
        std::uint32_t captureWindow;
        // Adds the layout's offsets to the generator's first index, so one layout serves
        // generators at different places in the window.
        static constexpr Record At(std::uint32_t first)
        {
            return {first + PriLayout::TriggerEnable, first + PriLayout::Interval,
                    first + PriLayout::TriggerParameters, first + PriLayout::CaptureWindow};
        }
    };
    // Kept in raw ticks, so the clock ratio in force at ApplyEntries counts, not the one at
    // AddEntry.
    struct PriEntry
    {
        std::uint32_t interval;
        std::uint32_t triggerParameters;
        std::uint32_t captureWindow;
    };

    class PriTriggerEnableRegister : public Register
    {
    public:
        PriTriggerEnableRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Enable(*this, PriLayout::EnableBit),
              NotRunning(*this, PriLayout::NotRunningBit), Bit2(*this, PriLayout::ControlBit2),
              Bit3(*this, PriLayout::ControlBit3), Bit8(*this, PriLayout::SpareBit),
              Field(*this, PriLayout::ControlField)
        {
        }
        RegisterBit Enable, NotRunning, Bit2, Bit3, Bit8;
        RegisterBitGroup Field;
    };
    class PriIntervalRegister : public Register
    {
    public:
        PriIntervalRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Value(*this, PriLayout::IntervalUnits)
        {
        }
        RegisterBitGroup Value;
    };
    // One format for the trigger parameters and the capture window; ApplyEntries clamps both to
    // the largest value the group holds.
    class PriEntryRegister : public Register
    {
    public:
        PriEntryRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Value(*this, PriLayout::Entry)
        {
        }
        RegisterBitGroup Value;
    };
    using PriTriggerParametersRegister = PriEntryRegister;
    using PriCaptureWindowRegister = PriEntryRegister;

    // `inputSide`: true for the input (ADC) side.
    TarvoAFE_PulseRepetitionInterval(IRequires_PriClockDevice& requirements, bool inputSide,
                                     IAddressingSpace& window, const Record& record);
    ~TarvoAFE_PulseRepetitionInterval() override;

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override;
    void AfterStreamStop() override;

    void Clear() override;
    void AddEntry(std::uint32_t interval, std::uint32_t triggerParameters,
                  std::uint32_t captureWindow) override;
    void ApplyEntries() override;
    void SetEnabled(bool on) override { m_priEnable = on; }
    // Hides the sub-device's Enabled(): an unqualified call in this class gives the PRI flag, so
    // the stream steps ask SubDeviceEnabled() instead.
    bool Enabled() override { return m_priEnable; }
    void SetRunning(bool on) override;
    bool Running() override;
    void SetControlBit2(bool on) override { m_bit2 = on; }
    bool ControlBit2() override { return m_bit2; }
    void SetControlBit3(bool on) override { m_bit3 = on; }
    bool ControlBit3() override { return m_bit3; }
    void SetControlField(std::uint16_t value) override { m_field = value; }
    std::uint16_t ControlField() override { return m_field; }

    const std::vector<PriEntry>& Entries() const { return m_entries; }
    IPriClockDevice* ClockDevice() const { return m_clock.get(); }
    // The sub-device's own enabled flag, as the device map sets it.
    bool SubDeviceEnabled() const { return ITarvoSubDevice::Enabled(); }

private:
    // Ticks in generator clock units, the interval register's form less one.
    std::uint32_t IntervalUnits(std::uint32_t ticks, std::uint32_t ratio);

    bool m_inputSide;
    // Null until ResolveRequirements; ApplyEntries uses it unchecked while the PRI flag is on.
    std::unique_ptr<IPriClockDevice> m_clock;
    std::vector<PriEntry> m_entries;
    // On by default, so Configure on an enabled sub-device starts the generator unless
    // SetEnabled(false) came before, even with no entries queued.
    bool m_priEnable = true;
    bool m_bit2 = false;
    bool m_bit3 = false;
    std::uint16_t m_field = 0;
    IRequires_PriClockDevice* m_requirements;
    PriTriggerEnableRegister m_enable;
    PriIntervalRegister m_interval;
    PriTriggerParametersRegister m_parameters;
    PriCaptureWindowRegister m_window;
};

} // namespace Corvane
