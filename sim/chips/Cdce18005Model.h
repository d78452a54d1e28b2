#pragma once

#include "clocks/cdce/Cdce18005Layout.h"
#include "sim/BlockModel.h"
#include "sim/buses/RecentHistory.h"
#include "sim/buses/SerialChip.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// A CDCE18005 clock buffer: seven 28-bit registers behind a serial data register. A write to a
// register stores the word; the read instruction makes the chip return the register it names
// on the next read of the data register. The outputs decode their input select, divider code,
// divider enable and type into frequencies. Every register and field comes from
// Corvane::Cdce18005Layout.
class Cdce18005Model : public ISerialChip
{
public:
    Cdce18005Model();

    // address: the register number of the shifted word; data: the bits above it.
    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    // The word the chip shifts out: the register the last read instruction named.
    std::uint32_t Returned() const;
    // Whole word of a register, register number included.
    std::uint32_t Word(unsigned reg) const;
    // The most recent words shifted in, oldest first.
    std::vector<std::uint32_t> Shifted() const;
    void SetInput(unsigned input, double hz);
    double OutputFrequency(unsigned output) const;

private:
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint32_t, Corvane::Cdce18005Layout::Registers> m_words{};
    std::uint32_t m_returned = 0;
    std::array<double, Corvane::Cdce18005Layout::Inputs> m_inputs{};
    RecentHistory<std::uint32_t> m_shifted;
};

// The serial data register of the logic: a store shifts the word into the chip, a load
// returns the word the chip shifted out.
class Cdce18005BlockModel : public BlockModel
{
public:
    explicit Cdce18005BlockModel(Cdce18005Model& chip) : m_chip(chip) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

private:
    Cdce18005Model& m_chip;
};

} // namespace Sim
