#include "sim/chips/Cdce62005Model.h"

#include <map>

namespace Sim {

namespace {

// Feedback divider of each code: the chip's 8-bit code table.
const std::map<std::uint32_t, std::uint32_t>& FeedbackOfCode()
{
    static const std::map<std::uint32_t, std::uint32_t> table = {
        {0, 8},     {1, 12},     {2, 16},     {3, 20},    {5, 24},    {6, 32},    {9, 36},
        {7, 40},    {10, 48},    {24, 56},    {11, 60},   {14, 64},   {21, 72},   {15, 80},
        {25, 84},   {22, 96},    {19, 100},   {73, 108},  {26, 112},  {23, 120},  {30, 128},
        {27, 140},  {53, 144},   {31, 160},   {57, 168},  {75, 180},  {54, 192},  {51, 200},
        {85, 216},  {58, 224},   {55, 240},   {89, 252},  {62, 256},  {59, 280},  {86, 288},
        {83, 300},  {63, 320},   {90, 336},   {87, 360},  {94, 384},  {216, 392}, {115, 400},
        {91, 420},  {181, 432},  {122, 448},  {95, 480},  {147, 500}, {185, 504}, {126, 512},
        {123, 560}, {182, 576},  {217, 588},  {151, 600}, {127, 640}, {186, 672}, {155, 700},
        {183, 720}, {190, 768},  {218, 784},  {159, 800}, {187, 840}, {222, 896}, {191, 960},
        {219, 980}, {254, 1024}, {223, 1120}, {255, 1280}};
    return table;
}

constexpr std::uint32_t BypassOfCode[8] = {2, 5, 8, 10, 16, 20, 0, 1};
constexpr std::uint32_t PrescalerOfCode[4] = {5, 3, 4, 2};

} // namespace

Cdce62005Model::Cdce62005Model() : Cdce62005Model(Config{}) {}

Cdce62005Model::Cdce62005Model(const Config& config) : m_config(config) {}

void Cdce62005Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (SelectReadBack(address, data))
        return;
    if (address == 8) {
        const bool rising = !(m_registers[8] & (1u << 11)) && (data & (1u << 11));
        m_registers[8] = data;
        if (rising && (data & (1u << 12))) {
            ++m_calibrations;
            const double vco = VcoOutputLocked() * PrescalerLocked();
            m_locked = !m_neverLock && vco >= 1.75e9 && vco <= 2.356e9;
        }
        return;
    }
    if (address < 8) {
        if (m_registers[address] != data)
            m_locked = false;
        m_registers[address] = data;
    }
}

double Cdce62005Model::ReferenceLocked() const
{
    const std::uint32_t select = Field(m_registers[5], 6, 3);
    const unsigned input = select == 2 ? 1 : select == 4 ? 2 : 0;
    return m_config.inputHz[input];
}

std::uint32_t Cdce62005Model::PrescalerLocked() const
{
    return PrescalerOfCode[Field(m_registers[6], 5, 2)];
}

double Cdce62005Model::VcoOutputLocked() const
{
    const std::uint32_t rp = Field(m_registers[0], 4, 2) == 1 ? 2 : 1;
    const std::uint32_t m = Field(m_registers[2], 4, 2) + 4 * Field(m_registers[3], 4, 1) + 1;
    const std::uint32_t i = Field(m_registers[5], 18, 8) + 1;
    const auto it = FeedbackOfCode().find(Field(m_registers[6], 7, 8));
    const std::uint32_t fbA = it != FeedbackOfCode().end() ? it->second : 0;
    const std::uint32_t fbB = BypassOfCode[Field(m_registers[6], 17, 3)];
    return ReferenceLocked() / (rp * m * i) * fbA * fbB;
}

double Cdce62005Model::VcoOutputFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoOutputLocked();
}

double Cdce62005Model::InternalVcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoOutputLocked() * PrescalerLocked();
}

std::uint32_t Cdce62005Model::OutputDivider(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return output <= 4 ? OutputDividerOfCode(Field(m_registers[output], 17, 7)) : 0;
}

double Cdce62005Model::OutputFrequency(unsigned output) const
{
    if (output > 4)
        return 0.0;
    const std::uint32_t divider = OutputDivider(output);
    std::lock_guard hold(m_mutex);
    const std::uint32_t word = m_registers[output];
    if (divider == 0 || Field(word, 26, 6) == 26 || !(word & (1u << 24)))
        return 0.0;
    const std::uint32_t mux = Field(word, 8, 2);
    double clock = 0.0;
    if (mux == 3)
        clock = m_locked ? VcoOutputLocked() : 0.0;
    else
        clock = m_config.inputHz[mux == 0 ? 0 : mux == 2 ? 1 : 2];
    return clock / divider;
}

int Cdce62005Model::Calibrations() const
{
    std::lock_guard hold(m_mutex);
    return m_calibrations;
}

void Cdce62005Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

} // namespace Sim
