#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/RecentHistory.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "timing/fmc/FmcAfeLayout.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// The CPLD of an FMC analog front end: 256 byte registers that store what is written, except
// the status register 2, which reads what the test set and ignores writes. Every access is
// recorded.
class BriskoCpldModel final : public ISerialChip
{
public:
    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    std::uint8_t Register(std::uint32_t address) const;
    void SetStatus(std::uint8_t status);
    // The most recent accesses, oldest first.
    std::vector<SerialRegisterChip::Access> Accesses() const;

private:
    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint8_t, 256> m_registers{};
    RecentHistory<SerialRegisterChip::Access> m_accesses;
};

// The logic's SPI engine in front of the CPLD, placed as the CPLD driver's engine reads it: a
// status word with ready in bit 30, and one command word (address, read flag, write data) whose
// top byte shows the read data.
class FmcCpldEngineModel final : public SerialEngineModel
{
public:
    FmcCpldEngineModel(ISerialChip& chip, std::uint32_t statusWord, std::uint32_t commandWord);

    static Layout EngineLayout(std::uint32_t statusWord, std::uint32_t commandWord);
};

// The front end's common words in the order of their index record: test control, software
// triggers, external sync select. Every word reads back as written; the model counts the
// software-trigger edges of each channel.
class FmcAfeCommonModel final : public BlockModel
{
public:
    static constexpr std::uint32_t TestControl = 0;
    static constexpr std::uint32_t SoftwareTrigger = 1;
    static constexpr std::uint32_t ExtSyncSelect = 2;
    static constexpr std::uint32_t Words = 3;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    std::uint32_t Word(std::uint32_t index) const;
    int TriggerEdges(int channel) const;

private:
    using L = Corvane::FmcAfeCommonLayout;

    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint32_t, Words> m_words{};
    std::array<int, 2> m_edges{};
};

} // namespace Sim
