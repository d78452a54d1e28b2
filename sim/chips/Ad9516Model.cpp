/*
 * Holds a clock chip's registers in a buffered and an active copy and computes its frequencies
 * from the active one at each query. Lock, by contrast, is remembered: an update that changes the
 * R registers or N drops it, and only a rising calibration bit can set it, judged by the settings
 * in force at that moment. A host therefore loads the counters before or together with that bit.
 * The block class joins the chip to the serial engine and turns a falling reset bit in the PLL
 * word into a chip reset.
 */
#include "sim/chips/Ad9516Model.h"

namespace Sim {

namespace {

using L = Corvane::Ad9516Layout;

constexpr L::PrescalerMode PrescalerOfCode(std::uint8_t code)
{
    return L::Prescalers[L::PrescalerCodeField.Get(code)];
}

} // namespace

Ad9516Model::Ad9516Model() : Ad9516Model(Config{}) {}

Ad9516Model::Ad9516Model(const Config& config)
    : m_config(config), m_reference(config.referenceHz), m_clockInput(config.clockInputHz)
{
    // No mutex is needed here, as no other thread can hold the object yet.
    ResetLocked();
}

void Ad9516Model::SetPartId(std::uint8_t id)
{
    std::lock_guard hold(m_mutex);
    m_config.partId = id;
    // Both copies change, so the new id reads back without an update, and the stored configuration
    // carries it through later resets. Lock is not judged again until the next calibration.
    m_active[L::PartId] = id;
    m_buffer[L::PartId] = id;
}

void Ad9516Model::Reset()
{
    std::lock_guard hold(m_mutex);
    ResetLocked();
}

void Ad9516Model::ResetLocked()
{
    m_active.fill(0);
    m_active[L::SerialPortConfig] = L::SerialPortDefault;
    m_active[L::PartId] = m_config.partId;
    m_active[L::ChargePump] = 0x7D;
    m_active[L::RLow] = 0x01;
    m_active[L::BLow] = 0x03;
    m_active[L::Prescaler] = 0x06;
    m_active[L::VcoCalibration] = 0x06;
    for (std::uint32_t o = 0; o < Outputs; ++o)
        m_active[L::LvpeclDriver + o] = 0x08;
    m_active[L::VcoDivider] = 0x02;
    // Writes still waiting in the buffer are lost too; otherwise the next update would bring back
    // settings from before the reset. The calibration count, the reference and the never-lock
    // fault survive.
    m_buffer = m_active;
    m_locked = false;
}

void Ad9516Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (address >= m_buffer.size() || address == L::PartId)
        return;
    const auto value = static_cast<std::uint8_t>(data);
    if (address != L::UpdateAll) {
        m_buffer[address] = value;
        return;
    }
    // A write here without the update bit does nothing and is not stored.
    if (!L::UpdateAllBit.Get(value))
        return;
    // The old state has to be taken before the buffer overwrites it. Calibration needs this bit
    // low in the active registers, so to calibrate again a host clears it, updates, sets it and
    // updates once more.
    const bool calibrateBefore = L::CalibrateVco.Get(m_active[L::VcoCalibration]);
    const std::uint32_t nBefore = NLocked();
    const std::uint8_t rLow = m_active[L::RLow];
    const std::uint8_t rHigh = m_active[L::RHigh];
    m_active = m_buffer;
    m_active[L::PartId] = m_config.partId;
    m_active[L::UpdateAll] = 0;
    // N is compared as a result: going from P 16, B 2 to P 8, B 4 with A at 0 leaves it at 32 and
    // keeps the lock. R is compared by its raw register bytes.
    if (NLocked() != nBefore || rLow != m_active[L::RLow] || rHigh != m_active[L::RHigh])
        m_locked = false;
    // Comes after the lock is dropped, so a single update can change the counters and lock anew.
    // The attempt is counted even when it fails.
    if (!calibrateBefore && L::CalibrateVco.Get(m_active[L::VcoCalibration])) {
        ++m_calibrations;
        const L::VcoRange* range = L::VcoRangeOf(m_config.partId);
        const double vco = VcoLocked();
        const bool pllOn = L::PllPowerDown.Get(m_active[L::ChargePump]) == 0;
        // A part id without a known range cannot lock.
        m_locked = !m_neverLock && pllOn && range && vco >= range->minimum && vco <= range->maximum;
    }
}

std::uint32_t Ad9516Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    return address < m_active.size() ? m_active[address] : 0;
}

std::uint8_t Ad9516Model::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_active.size() ? m_active[address] : 0;
}

std::uint8_t Ad9516Model::Buffered(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_buffer.size() ? m_buffer[address] : 0;
}

void Ad9516Model::SetReference(double hz)
{
    std::lock_guard hold(m_mutex);
    // Frequencies follow the new reference at once, while lock stays as it was until an update
    // changes it.
    m_reference = hz;
}

void Ad9516Model::SetClockInput(double hz)
{
    std::lock_guard hold(m_mutex);
    m_clockInput = hz;
}

std::uint32_t Ad9516Model::R() const
{
    std::lock_guard hold(m_mutex);
    return RLocked();
}

std::uint32_t Ad9516Model::RLocked() const
{
    return L::RHighBits.Get(m_active[L::RHigh]) << 8 | m_active[L::RLow];
}

std::uint32_t Ad9516Model::NLocked() const
{
    const std::uint8_t code = m_active[L::Prescaler];
    const L::PrescalerMode prescaler = PrescalerOfCode(code);
    const std::uint32_t b = L::BCounterBypass.Get(code)
                                ? 1
                                : (L::BHighBits.Get(m_active[L::BHigh]) << 8 | m_active[L::BLow]);
    // A counts only in a dual-modulus mode: P 16, B 15 and A 10 give 250 there and 240 otherwise.
    const std::uint32_t a = prescaler.dual ? L::ACounterBits.Get(m_active[L::ACounter]) : 0;
    return prescaler.p * b + a;
}

std::uint32_t Ad9516Model::N() const
{
    std::lock_guard hold(m_mutex);
    return NLocked();
}

double Ad9516Model::VcoLocked() const
{
    const std::uint32_t r = RLocked();
    if (r == 0)
        return 0.0;
    // With the default 10 MHz reference, N 250 and R 1 the VCO runs at 2.5 GHz. The range of the
    // part is not applied here, so an impossible setting still shows its nominal frequency.
    return m_reference * NLocked() / r;
}

double Ad9516Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

// The VCO or the clock input, as the input path selects.
double Ad9516Model::SourceLocked() const
{
    return L::InputFromVco.Get(m_active[L::InputPath]) ? VcoLocked() : m_clockInput;
}

// The clock entering the channel dividers.
double Ad9516Model::DistributionLocked() const
{
    const double source = SourceLocked();
    if (L::InputBypassVcoDivider.Get(m_active[L::InputPath]))
        return source;
    const std::uint32_t divider =
        L::VcoDividerOfCode(L::VcoDividerCode.Get(m_active[L::VcoDivider]));
    // A divider of 0 from the code table gives 0 Hz instead of a division by zero.
    return divider ? source / divider : 0.0;
}

double Ad9516Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    // Comes first because it also turns away output numbers out of range, before they pick a
    // register.
    if (PoweredDownLocked(output))
        return 0.0;
    const std::uint32_t base = L::LvpeclDividerOf(output);
    // Direct mode skips both dividers and so wins over the bypass bit, which skips only the
    // channel's own. From a 2.5 GHz VCO and a VCO divider of 5, direct gives 2.5 GHz, bypass 500
    // MHz, and cycle codes 1 and 1 divide by 4 to 125 MHz. Lock plays no part in the result.
    if (L::DividerDirectBit.Get(m_active[base + L::DividerControl]))
        return SourceLocked();
    const double distribution = DistributionLocked();
    if (L::DividerBypassBit.Get(m_active[base + L::DividerBypass]))
        return distribution;
    const std::uint8_t cycles = m_active[base + L::DividerCycles];
    const std::uint32_t divider = L::CyclesHigh.Get(cycles) + 1 + L::CyclesLow.Get(cycles) + 1;
    return distribution / divider;
}

bool Ad9516Model::OutputPoweredDown(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return PoweredDownLocked(output);
}

bool Ad9516Model::PoweredDownLocked(unsigned output) const
{
    return output >= Outputs || L::LvpeclPowerDown.Get(m_active[L::LvpeclDriver + output]) != 0;
}

bool Ad9516Model::Locked() const
{
    std::lock_guard hold(m_mutex);
    return m_locked;
}

int Ad9516Model::Calibrations() const
{
    std::lock_guard hold(m_mutex);
    return m_calibrations;
}

double Ad9516Model::VcoMinimum() const
{
    const L::VcoRange* range = L::VcoRangeOf(m_config.partId);
    return range ? range->minimum : 0.0;
}

double Ad9516Model::VcoMaximum() const
{
    const L::VcoRange* range = L::VcoRangeOf(m_config.partId);
    return range ? range->maximum : 0.0;
}

void Ad9516Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
    // Turning the fault on drops the lock at once; turning it off does not restore it, which takes
    // another calibration.
    if (on)
        m_locked = false;
}

SerialEngineModel::Layout Ad9516BlockModel::EngineLayout()
{
    static_assert(L::DrivenEngine.ReadyInPllStatus(),
                  "the block model reads ready and valid in the PLL word");
    return L::DrivenEngine.serial;
}

// The status callback captures the argument, not m_chip, because the base class is built before
// that member is set.
Ad9516BlockModel::Ad9516BlockModel(Ad9516Model& chip)
    : PllEngineBlockModel(
          EngineLayout(), chip, [&chip] { return L::DrivenEngine.locked.Put(chip.Locked()); },
          L::DrivenEngine.PllControlAtRest()),
      m_chip(chip)
{
}

// The chip's reset is active low.
void Ad9516BlockModel::PllControlWritten(std::uint32_t previous, std::uint32_t value)
{
    constexpr Corvane::BitField reset = L::DrivenEngine.reset;
    static_assert(L::DrivenEngine.resetActiveLow);
    // Only the step from high to low resets, so further control writes with the bit still low
    // leave the registers alone.
    if (reset.Get(previous) && !reset.Get(value))
        m_chip.Reset();
}

} // namespace Sim
