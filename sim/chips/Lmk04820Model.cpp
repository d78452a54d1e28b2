#include "sim/chips/Lmk04820Model.h"

#include <cmath>
#include <map>

namespace Sim {

namespace {

constexpr std::uint32_t SoftResetBit = 0x80;

struct Bands
{
    double vco0Low, vco0High, vco1Low, vco1High;
};

Bands BandsOf(std::uint8_t revision)
{
    if (revision == 32)
        return {2370e6, 2630e6, 2920e6, 3080e6};
    if (revision == 36)
        return {1930e6, 2075e6, 2920e6, 3080e6};
    return {1840e6, 1970e6, 2440e6, 2505e6};
}

bool ReadOnly(std::uint32_t address)
{
    return (address >= 0x003 && address <= 0x006) || address == 0x00C || address == 0x00D;
}

} // namespace

Lmk04820Model::Lmk04820Model() : Lmk04820Model(Config{}) {}

Lmk04820Model::Lmk04820Model(const Config& config) : m_config(config)
{
    ResetLocked();
}

void Lmk04820Model::ResetLocked()
{
    m_registers.fill(0);
    const std::map<std::uint32_t, std::uint8_t> resetValues = {
        {0x002, 0x01}, {0x003, 0x06}, {0x004, 0x5C}, {0x005, 0x21}, {0x00C, 0x3A}, {0x00D, 0x7E},
        {0x138, 0x04}, {0x139, 0x03}, {0x13A, 0x0C}, {0x13B, 0x00}, {0x13C, 0x00}, {0x13D, 0x08},
        {0x140, 0x0F}, {0x143, 0x11}, {0x146, 0x18}, {0x147, 0x3A}, {0x154, 0x78}, {0x156, 0x96},
        {0x158, 0x96}, {0x15A, 0x78}, {0x15B, 0xD4}, {0x161, 0x02}, {0x162, 0xA4}, {0x168, 0x0C},
        {0x171, 0xAA}, {0x172, 0x02}, {0x17C, 0x15}, {0x17D, 0x33}};
    for (const auto& [address, value] : resetValues)
        m_registers[address] = value;
    for (std::uint32_t p = 0; p < 7; ++p) {
        m_registers[0x100 + 8 * p] = 0x02;
        m_registers[0x101 + 8 * p] = 0x55;
        m_registers[0x106 + 8 * p] = 0xF9;
        m_registers[0x107 + 8 * p] = 0x33;
    }
    m_registers[0x006] = m_config.maskRevision;
}

void Lmk04820Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (address >= m_registers.size())
        return;
    const auto value = static_cast<std::uint8_t>(data);
    m_writes.Add({address, value});
    if (ReadOnly(address))
        return;
    if (address == 0x000 && (value & SoftResetBit)) {
        ++m_softResets;
        ResetLocked();
        return;
    }
    const std::uint8_t before = m_registers[address];
    m_registers[address] = value;
    if (address == 0x143 && (before & 0x20) && !(value & 0x20) && (value & 0x10))
        ++m_syncEdges;
    if (address == 0x13E && (m_registers[0x139] & 3) == 2)
        ++m_pulserBursts;
}

std::uint32_t Lmk04820Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

std::uint8_t Lmk04820Model::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

std::vector<Lmk04820Model::Write> Lmk04820Model::Writes() const
{
    std::lock_guard hold(m_mutex);
    return m_writes.Snapshot();
}

void Lmk04820Model::ClearWrites()
{
    std::lock_guard hold(m_mutex);
    m_writes.Clear();
}

void Lmk04820Model::SetClockInput(unsigned input, double hz)
{
    std::lock_guard hold(m_mutex);
    if (input < 3)
        m_config.clkinHz[input] = hz;
}

std::uint32_t Lmk04820Model::Join(std::uint32_t top, int topBits, int words) const
{
    const std::uint32_t low = top + static_cast<std::uint32_t>(words) - 1;
    std::uint32_t value = m_registers[low];
    if (words == 3)
        value |= static_cast<std::uint32_t>(m_registers[top + 1]) << 8;
    const std::uint32_t topField = m_registers[top] & ((1u << topBits) - 1);
    return value | topField << (8 * (words - 1));
}

std::uint32_t Lmk04820Model::Pll2R() const
{
    std::lock_guard hold(m_mutex);
    return Join(0x160, 4, 2);
}

std::uint32_t Lmk04820Model::Pll2N() const
{
    std::lock_guard hold(m_mutex);
    return Join(0x166, 2, 3);
}

std::uint32_t Lmk04820Model::Pll2Prescaler() const
{
    std::lock_guard hold(m_mutex);
    const std::uint32_t code = m_registers[0x162] >> 5;
    return code == 0 ? 8 : code == 1 ? 2 : code;
}

std::uint32_t Lmk04820Model::Pll1N() const
{
    std::lock_guard hold(m_mutex);
    return Join(0x159, 6, 2);
}

std::uint32_t Lmk04820Model::ClkinR(unsigned input) const
{
    std::lock_guard hold(m_mutex);
    return input < 3 ? Join(0x153 + 2 * input, 6, 2) : 0;
}

double Lmk04820Model::VcoLocked() const
{
    const std::uint32_t r = Join(0x160, 4, 2);
    const std::uint32_t n = Join(0x166, 2, 3);
    if (r == 0 || n == 0)
        return 0.0;
    const std::uint32_t code = m_registers[0x162] >> 5;
    const std::uint32_t p = code == 0 ? 8 : code == 1 ? 2 : code;
    const double reference = m_config.vcxoHz * ((m_registers[0x162] & 1) ? 2 : 1);
    return reference * p * n / r;
}

double Lmk04820Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

bool Lmk04820Model::EnabledLocked() const
{
    return (m_registers[0x002] & 1) != 0;
}

// The clock entering the output dividers.
double Lmk04820Model::DistributionLocked() const
{
    if (!EnabledLocked())
        return 0.0;
    const std::uint32_t mux = (m_registers[0x138] >> 5) & 3;
    if (mux == 2)
        return m_config.clkinHz[1];
    return mux <= 1 ? VcoLocked() : 0.0;
}

double Lmk04820Model::SysrefLocked() const
{
    const std::uint32_t divider = (m_registers[0x13A] & 0x1Fu) << 8 | m_registers[0x13B];
    return divider ? DistributionLocked() / divider : 0.0;
}

double Lmk04820Model::OutputLocked(unsigned output) const
{
    if (output > 13)
        return 0.0;
    const std::uint32_t base = 0x100 + 8 * (output / 2);
    if (m_registers[base + 6] & 0x08)
        return 0.0;
    const std::uint8_t format = m_registers[base + 7];
    const bool odd = output % 2 == 1;
    if ((odd ? (format >> 4) & 7 : format & 7) == 0)
        return 0.0;
    if (odd && (m_registers[base + 6] & 1))
        return 0.0;
    if (odd && (m_registers[base + 4] & 0x20))
        return SysrefLocked();
    if ((m_registers[base + 3] & 3) == 2)
        return DistributionLocked();
    const std::uint32_t code = m_registers[base] & 0x1F;
    return DistributionLocked() / (code == 0 ? 32 : code);
}

double Lmk04820Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return OutputLocked(output);
}

bool Lmk04820Model::Pll2LockedLocked() const
{
    if (m_neverLock || !EnabledLocked() || (m_registers[0x140] & 0x60))
        return false;
    const std::uint32_t mux = (m_registers[0x138] >> 5) & 3;
    const Bands bands = BandsOf(m_registers[0x006]);
    double vco = VcoLocked();
    if (mux == 0)
        return vco >= bands.vco0Low && vco <= bands.vco0High;
    if (mux != 1)
        return false;
    if (m_registers[0x006] == 36) {
        static const std::map<std::uint32_t, std::uint32_t> dividers = {
            {0, 2}, {5, 3}, {20, 4}, {23, 5}, {30, 6}, {27, 7}, {10, 8}};
        const auto it = dividers.find(m_registers[0x174] & 0x1F);
        vco *= it == dividers.end() ? 0 : it->second;
    }
    return vco >= bands.vco1Low && vco <= bands.vco1High;
}

bool Lmk04820Model::Pll1LockedLocked() const
{
    if (m_neverLock || !EnabledLocked() || (m_registers[0x140] & 0x80))
        return false;
    std::uint32_t input = (m_registers[0x147] >> 4) & 7;
    if (input > 2)
        input = 0;
    const std::uint32_t r = Join(0x153 + 2 * input, 6, 2);
    const std::uint32_t n = Join(0x159, 6, 2);
    const double reference = m_config.clkinHz[input];
    if (r == 0 || n == 0 || reference <= 0.0)
        return false;
    double feedback = m_config.vcxoHz;
    if (m_registers[0x13F] & 0x08) {
        switch ((m_registers[0x13F] >> 1) & 3) {
        case 0:
            feedback = OutputLocked(6);
            break;
        case 1:
            feedback = OutputLocked(8);
            break;
        case 2:
            feedback = SysrefLocked();
            break;
        default:
            break;
        }
    }
    const double pdfR = reference / r;
    return std::fabs(pdfR - feedback / n) <= 1e-9 * pdfR;
}

bool Lmk04820Model::Pll1Locked() const
{
    std::lock_guard hold(m_mutex);
    return Pll1LockedLocked();
}

bool Lmk04820Model::Pll2Locked() const
{
    std::lock_guard hold(m_mutex);
    return Pll2LockedLocked();
}

int Lmk04820Model::SoftResets() const
{
    std::lock_guard hold(m_mutex);
    return m_softResets;
}

int Lmk04820Model::SyncEdges() const
{
    std::lock_guard hold(m_mutex);
    return m_syncEdges;
}

int Lmk04820Model::PulserBursts() const
{
    std::lock_guard hold(m_mutex);
    return m_pulserBursts;
}

void Lmk04820Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

void Lmk04820Model::SetMaskRevision(std::uint8_t revision)
{
    std::lock_guard hold(m_mutex);
    m_config.maskRevision = revision;
    m_registers[0x006] = revision;
}

SerialEngineModel::Layout Lmk04820BlockModel::EngineLayout()
{
    SerialEngineModel::Layout layout;
    layout.commandWord = 1;
    layout.statusWord = 0;
    layout.readDataWord = 1;
    layout.data = {16, 8};
    layout.address = {0, 13};
    layout.readFlag = 15;
    layout.readData = {24, 8};
    layout.readyBit = 30;
    layout.validBit = 31;
    return layout;
}

Lmk04820BlockModel::Lmk04820BlockModel(Lmk04820Model& chip)
    : PllEngineBlockModel(
          EngineLayout(), chip,
          [&chip] {
              return (chip.Pll1Locked() ? 1u << 13 : 0u) | (chip.Pll2Locked() ? 1u << 14 : 0u);
          },
          0)
{
}

} // namespace Sim
