/*
 * Drives two parts of an FMC analog front end: a CPLD reached by SPI transfers, and logic words
 * for test pattern, software triggers and sync select. CPLD field setters all pass through
 * SetControl, which merges the new field into a shadow of register 0 and sends the whole byte. In
 * the common part, Reset and Configure test whether the sub-device is enabled; the setters
 * themselves do not.
 */
#include "timing/fmc/FmcAfe.h"

#include "support/StringUtils.h"

namespace Corvane {

Brisko_Cpld::Brisko_Cpld(IRequires_Nothing& supplier, IAddressingSpace& space, const Record& record)
    : m_supplier(&supplier), m_spi("", space, {record.status, record.command})
{
}

void Brisko_Cpld::Reset()
{
    if (!Enabled())
        return;
    // Starting from 0 clears the other fields in the same transfer that sets field 3: 2 at bit 3
    // gives 10h.
    m_shadow = 0;
    SetControlField3(Layout::ResetControlField3);
}

void Brisko_Cpld::SetControl(BitField field, std::uint32_t value)
{
    if (!Enabled())
        return;
    // Only this field's bits change; with the shadow at 10h, setting bit 6 sends 50h.
    const std::uint32_t next = (m_shadow & ~field.Mask()) | field.Put(value);
    // A byte the engine did not take leaves the shadow with what the CPLD holds.
    if (!m_spi.Write(Layout::Control, next & 0xFF)) {
        Log().Log(" Brisko CPLD control 0x" + Hex(next & 0xFF) + " not taken");
        return;
    }
    m_shadow = next;
}

void Brisko_Cpld::SetControlField0(int value)
{
    SetControl(Layout::ControlField0, static_cast<std::uint32_t>(value));
}

void Brisko_Cpld::SetControlField3(int value)
{
    SetControl(Layout::ControlField3, static_cast<std::uint32_t>(value));
}

void Brisko_Cpld::SetControlBit5(bool on)
{
    SetControl(Bit(Layout::ControlBit5), on ? 1 : 0);
}

void Brisko_Cpld::SetControlBit6(bool on)
{
    SetControl(Bit(Layout::ControlBit6), on ? 1 : 0);
}

bool Brisko_Cpld::StatusBit1()
{
    if (!Enabled())
        return false;
    // A status the engine did not deliver is not set.
    std::uint32_t status = 0;
    return m_spi.TryRead(Layout::Status, status) && (status >> Layout::StatusBit1 & 1) != 0;
}

bool Brisko_Cpld::WriteRegister(int address, int value)
{
    // The shadow is not updated here. After a raw write to register 0, the next field setter still
    // builds its byte from the shadow and so replaces what was written.
    if (m_spi.Write(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(value) & 0xFF))
        return true;
    Log().Log(" Brisko CPLD register 0x" + Hex(static_cast<std::uint32_t>(address) & 0xFF) +
              " not taken");
    return false;
}

int Brisko_Cpld::ReadRegister(int address)
{
    std::uint32_t value = 0;
    if (!m_spi.TryRead(static_cast<std::uint32_t>(address), value))
        return -1;
    return static_cast<int>(value);
}

FmcAFE_Common::FmcAFE_Common(IRequires_Nothing& supplier, IAddressingSpace& space,
                             const Record& record)
    : m_supplier(&supplier), m_test(space, record.testControl),
      m_trigger(space, record.softwareTrigger), m_extSync(space, record.extSyncSelect)
{
}

void FmcAFE_Common::Reset()
{
    if (!Enabled())
        return;
    ClearSoftwareTriggers();
    SetTestControl(false, 0);
}

void FmcAFE_Common::Configure()
{
    if (Enabled())
        ClearSoftwareTriggers();
}

void FmcAFE_Common::SetSoftwareTrigger(int which, bool on)
{
    if (which == Layout::Channel0 || which == Layout::BothChannels)
        m_trigger.trigger0.Assign(on);
    if (which == Layout::Channel1 || which == Layout::BothChannels)
        m_trigger.trigger1.Assign(on);
    // Both bits are changed in the copy first, so with both channels chosen the triggers switch in
    // a single store.
    m_trigger.Flush();
}

void FmcAFE_Common::SetExtSyncSelect(int selection)
{
    if (selection == 0 || selection == 1)
        m_extSync.select.Assign(selection == 1);
}

void FmcAFE_Common::SetTestControl(bool enable, int value)
{
    SetTestControl(Layout::BothChannels, enable, value);
}

void FmcAFE_Common::SetTestControl(int which, bool enable, int value)
{
    const auto v = static_cast<std::uint32_t>(value);
    switch (which) {
    case Layout::Channel0:
        // The value goes in before the enable bit, so a pattern being switched on starts with the
        // new value and not the previous one.
        m_test.value0.Write(v);
        m_test.enable0.Assign(enable);
        break;
    case Layout::Channel1:
        m_test.value1.Write(v);
        m_test.enable1.Assign(enable);
        break;
    case Layout::BothChannels:
        m_test.value0.Write(v);
        m_test.value1.Write(v);
        m_test.enable0.Assign(enable);
        m_test.enable1.Assign(enable);
        break;
    default:
        break;
    }
}

} // namespace Corvane
