#pragma once

#include "device/AddressingSpace.h"
#include "images/flash/FpaCpld.h"
#include "images/flash/TarvoFpaCpldLayout.h"
#include "platform/Mmio.h"
#include "sim/BlockModel.h"
#include "sim/TarvoFpaCpldModel.h"
#include "support/StopWatch.h"

#include <cstdint>
#include <vector>

namespace ImagesTest {

// A logic space whose words in [first, first + count) reach a block model, as a simulated
// board's window does.
class ModelSpace : private Platform::Mmio::IHandler
{
public:
    ModelSpace(Sim::BlockModel& model, std::uint32_t first, std::uint32_t count)
        : m_model(model), m_first(first), m_count(count), m_memory(first + count, 0),
          m_region(Platform::Mmio::RegisterRegion(m_memory.data(), m_memory.size() * 4, this)),
          m_space(m_memory.data())
    {
    }
    ~ModelSpace() override { Platform::Mmio::UnregisterRegion(m_region); }

    Corvane::IAddressingSpace& Space() { return m_space; }
    std::uint64_t Accesses() const { return m_accesses; }

private:
    std::uint32_t Read32(std::size_t offset) override
    {
        ++m_accesses;
        const auto index = static_cast<std::uint32_t>(offset / 4);
        return index >= m_first ? m_model.Read(index - m_first) : 0;
    }
    void Write32(std::size_t offset, std::uint32_t value) override
    {
        ++m_accesses;
        const auto index = static_cast<std::uint32_t>(offset / 4);
        if (index >= m_first)
            m_model.Write(index - m_first, value);
    }

    Sim::BlockModel& m_model;
    std::uint32_t m_first;
    std::uint32_t m_count;
    std::vector<std::uint32_t> m_memory;
    Platform::Mmio::RegionId m_region;
    Corvane::AddressingSpace m_space;
    std::uint64_t m_accesses = 0;
};

// The host side of the CPLD handshake over the three CPLD words, with bounded waits.
class CpldClient final : public Corvane::ITarvoFpaCpld
{
public:
    using Layout = Corvane::TarvoFpaCpldLayout;

    explicit CpldClient(Corvane::IAddressingSpace& logic)
        : m_cpld(logic, static_cast<std::int32_t>(Layout::WindowOffset))
    {
    }

    void Write(std::uint32_t address, std::uint32_t data) override
    {
        WaitNotBusy();
        SetAddress(address);
        WaitNotBusy();
        WriteData(data);
        WaitNotBusy();
        SetCommand(Layout::WriteWord);
        WaitFor(Layout::FlashReady);
    }
    std::uint32_t Read(std::uint32_t address) override
    {
        WaitNotBusy();
        SetAddress(address);
        WaitNotBusy();
        SetCommand(Layout::ReadWord);
        WaitFor(Layout::ReadValid);
        return ReadData();
    }
    void SetGoldenImage(std::uint8_t value) override { m_golden = value; }
    void Reset() override
    {
        WaitNotBusy();
        SetCommand(Layout::Poll);
    }
    std::uint32_t ReadStatus() override
    {
        WaitNotBusy();
        SetCommand(Layout::ReadStatus);
        WaitFor(Layout::ReadValid);
        return ReadData();
    }
    void SetAddress(std::uint32_t value) override
    {
        m_cpld.Write(Layout::Address, value & Layout::AddressMask);
    }
    void WriteData(std::uint32_t value) override { m_cpld.Write(Layout::Data, value); }
    std::uint32_t ReadData() override { return m_cpld.Read(Layout::Data); }
    void SetCommand(std::uint32_t value) override
    {
        m_cpld.Write(Layout::Command, value & Layout::CommandMask);
    }
    std::uint32_t Revision() override { return Field(Layout::RevisionShift); }
    std::uint32_t Type() override { return Field(Layout::TypeShift); }
    std::uint8_t GoldenImage() override { return m_golden; }
    bool StatusBit() override { return (Status() & Layout::Bit23) == 0; }
    bool Busy() override { return (Status() & Layout::Busy) != 0; }
    bool ReadValid() override { return (Status() & Layout::ReadValid) != 0; }
    bool FlashReady() override { return (Status() & Layout::FlashReady) != 0; }
    bool Bit19Clear() override { return (Status() & Layout::Bit19) == 0; }

private:
    std::uint32_t Status() { return m_cpld.Read(Layout::Command); }
    std::uint32_t Field(std::uint32_t shift) { return (Status() >> shift) & Layout::FieldMask; }
    void WaitNotBusy()
    {
        const double deadline = m_watch.Now() + 0.001;
        while ((Status() & Layout::Busy) && m_watch.Now() <= deadline) {
        }
    }
    void WaitFor(std::uint32_t bit)
    {
        WaitNotBusy();
        SetCommand(Layout::Poll);
        const double deadline = m_watch.Now() + 0.5;
        while (!(Status() & bit) && m_watch.Now() <= deadline) {
            WaitNotBusy();
            SetCommand(Layout::Poll);
        }
    }

    Corvane::WishboneBusSpace m_cpld;
    Corvane::StopWatch m_watch;
    std::uint8_t m_golden = 0;
};

// A flash pair behind the CPLD model, reached through a logic space.
struct FlashBoard
{
    explicit FlashBoard(const Sim::FlashPairModel::Config& config = {},
                        const Sim::TarvoFpaCpldModel::Config& cpldConfig = {})
        : flash(config), cpld(flash, cpldConfig),
          logic(cpld, Corvane::TarvoFpaCpldLayout::WindowOffset,
                Corvane::TarvoFpaCpldLayout::WindowWords),
          client(logic.Space())
    {
    }

    Sim::FlashPairModel flash;
    Sim::TarvoFpaCpldModel cpld;
    ModelSpace logic;
    CpldClient client;
};

} // namespace ImagesTest
