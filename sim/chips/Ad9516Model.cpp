#include "sim/chips/Ad9516Model.h"

namespace Sim {

namespace {

struct Range
{
    std::uint8_t id;
    double minimum;
    double maximum;
};
constexpr Range VcoRanges[] = {{0x01, 2.55e9, 2.95e9},
                               {0x41, 2.30e9, 2.65e9},
                               {0x81, 2.05e9, 2.33e9},
                               {0x43, 1.75e9, 2.25e9},
                               {0xC3, 1.45e9, 1.80e9}};

const Range* RangeOf(std::uint8_t id)
{
    for (const auto& r : VcoRanges)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Prescaler code to P; dual-modulus codes count A.
struct Prescaler
{
    std::uint32_t p;
    bool dual;
};
constexpr Prescaler Prescalers[8] = {{1, false}, {2, false}, {2, true},  {4, true},
                                     {8, true},  {16, true}, {32, true}, {3, false}};

constexpr std::uint32_t LvpeclDivider = 0x190;
constexpr std::uint32_t UpdateRegister = 0x232;

} // namespace

Ad9516Model::Ad9516Model() : Ad9516Model(Config{}) {}

Ad9516Model::Ad9516Model(const Config& config)
    : m_config(config), m_reference(config.referenceHz), m_clockInput(config.clockInputHz)
{
    ResetLocked();
}

void Ad9516Model::Reset()
{
    std::lock_guard hold(m_mutex);
    ResetLocked();
}

void Ad9516Model::ResetLocked()
{
    m_active.fill(0);
    m_active[0x000] = 0x18;
    m_active[0x003] = m_config.partId;
    m_active[0x010] = 0x7D;
    m_active[0x011] = 0x01;
    m_active[0x014] = 0x03;
    m_active[0x016] = 0x06;
    m_active[0x018] = 0x06;
    for (std::uint32_t r = 0x0F0; r <= 0x0F5; ++r)
        m_active[r] = 0x08;
    m_active[0x1E0] = 0x02;
    m_buffer = m_active;
    m_locked = false;
}

void Ad9516Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (address >= m_buffer.size() || address == 0x003)
        return;
    const auto value = static_cast<std::uint8_t>(data);
    if (address != UpdateRegister) {
        m_buffer[address] = value;
        return;
    }
    if (!(value & 1))
        return;
    const bool calibrateBefore = m_active[0x018] & 1;
    const std::uint32_t nBefore = NLocked();
    const std::uint8_t rLow = m_active[0x011];
    const std::uint8_t rHigh = m_active[0x012];
    m_active = m_buffer;
    m_active[0x003] = m_config.partId;
    m_active[UpdateRegister] = 0;
    if (NLocked() != nBefore || rLow != m_active[0x011] || rHigh != m_active[0x012])
        m_locked = false;
    if (!calibrateBefore && (m_active[0x018] & 1)) {
        ++m_calibrations;
        const Range* range = RangeOf(m_config.partId);
        const double vco = VcoLocked();
        const bool pllOn = (m_active[0x010] & 3) == 0;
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
    return (m_active[0x012] & 0x3Fu) << 8 | m_active[0x011];
}

std::uint32_t Ad9516Model::NLocked() const
{
    const std::uint8_t code = m_active[0x016];
    const Prescaler prescaler = Prescalers[code & 7];
    const std::uint32_t b = (code & 0x08) ? 1 : ((m_active[0x015] & 0x1Fu) << 8 | m_active[0x014]);
    const std::uint32_t a = prescaler.dual ? (m_active[0x013] & 0x3Fu) : 0;
    return prescaler.p * b + a;
}

std::uint32_t Ad9516Model::N() const
{
    std::lock_guard hold(m_mutex);
    return NLocked();
}

double Ad9516Model::VcoLocked() const
{
    const std::uint32_t r = (m_active[0x012] & 0x3Fu) << 8 | m_active[0x011];
    if (r == 0)
        return 0.0;
    return m_reference * NLocked() / r;
}

double Ad9516Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

// The clock entering the channel dividers.
double Ad9516Model::DistributionLocked() const
{
    const std::uint8_t path = m_active[0x1E1];
    const double source = (path & 2) ? VcoLocked() : m_clockInput;
    if (path & 1)
        return source;
    const std::uint8_t code = m_active[0x1E0] & 7;
    const std::uint32_t divider = code <= 4 ? code + 2 : 0;
    return divider ? source / divider : 0.0;
}

double Ad9516Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    if (output > 5 || (m_active[0x0F0 + output] & 3) != 0)
        return 0.0;
    const std::uint32_t base = LvpeclDivider + 3 * (output / 2);
    if (m_active[base + 2] & 2) {
        const std::uint8_t path = m_active[0x1E1];
        return (path & 2) ? VcoLocked() : m_clockInput;
    }
    const double distribution = DistributionLocked();
    if (m_active[base + 1] & 0x80)
        return distribution;
    const std::uint8_t cycles = m_active[base];
    const std::uint32_t divider = (cycles & 0xFu) + 1 + (cycles >> 4) + 1;
    return distribution / divider;
}

bool Ad9516Model::OutputPoweredDown(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return output > 5 || (m_active[0x0F0 + output] & 3) != 0;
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
    const Range* range = RangeOf(m_config.partId);
    return range ? range->minimum : 0.0;
}

double Ad9516Model::VcoMaximum() const
{
    const Range* range = RangeOf(m_config.partId);
    return range ? range->maximum : 0.0;
}

void Ad9516Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
    if (on)
        m_locked = false;
}

SerialEngineModel::Layout Ad9516BlockModel::EngineLayout()
{
    SerialEngineModel::Layout layout;
    layout.commandWord = 1;
    layout.statusWord = 0;
    layout.readDataWord = 1;
    layout.data = {16, 8};
    layout.address = {0, 10};
    layout.readFlag = 12;
    layout.readData = {24, 8};
    layout.readyBit = 30;
    layout.validBit = 31;
    return layout;
}

Ad9516BlockModel::Ad9516BlockModel(Ad9516Model& chip)
    : PllEngineBlockModel(
          EngineLayout(), chip, [&chip] { return chip.Locked() ? 1u << 4 : 0u; }, 0x2),
      m_chip(chip)
{
}

// The chip's reset is active low.
void Ad9516BlockModel::PllControlWritten(std::uint32_t previous, std::uint32_t value)
{
    if ((previous & 2) && !(value & 2))
        m_chip.Reset();
}

} // namespace Sim
