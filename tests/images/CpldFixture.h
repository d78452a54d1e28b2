/*
 * Gives the flash tests a software client for the CPLD handshake and a ready-wired board of
 * simulated parts to use it on. A flash cycle sets the address, and for a write the data, then
 * issues a command and polls until the status shows the result. One register serves both ways:
 * writing it starts a command, reading it returns status. On the board, client accesses travel
 * over the model bus to the CPLD model, which works on a flash pair that tests can also inspect
 * directly.
 */
#pragma once

#include "device/AddressingSpace.h"
#include "images/flash/FpaCpld.h"
#include "images/flash/TarvoFpaCpldLayout.h"
#include "sim/TarvoFpaCpldModel.h"
#include "support/StopWatch.h"
#include "tests/common/ModelBus.h"

#include <cstdint>

namespace ImagesTest {

// The host side of the CPLD handshake over the three CPLD words, with bounded waits.
class CpldClient final : public Corvane::ITarvoFpaCpld
{
public:
    using Layout = Corvane::TarvoFpaCpldLayout;

    explicit CpldClient(Corvane::IAddressingSpace& logic)
        : m_cpld(logic, static_cast<std::int32_t>(Layout::WindowOffset))
    {
    }

    // Address and data must be in place before the WriteWord command that uses them, and each of
    // these register writes first waits for busy to clear.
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
    // The selection is only remembered here: no register is written and later addresses are not
    // shifted.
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
    std::uint32_t Revision() override { return Layout::Revision.Get(Status()); }
    std::uint32_t Type() override { return Layout::Type.Get(Status()); }
    std::uint8_t GoldenImage() override { return m_golden; }
    bool StatusBit() override { return (Status() & Layout::Bit23) == 0; }
    bool Busy() override { return (Status() & Layout::Busy) != 0; }
    bool ReadValid() override { return (Status() & Layout::ReadValid) != 0; }
    bool FlashReady() override { return (Status() & Layout::FlashReady) != 0; }
    bool Bit19Clear() override { return (Status() & Layout::Bit19) == 0; }

private:
    std::uint32_t Status() { return m_cpld.Read(Layout::Command); }
    // Gives up once 0.001 has passed on the watch and returns without reporting it, so with busy
    // stuck the caller's next access still goes out.
    void WaitNotBusy()
    {
        const double deadline = m_watch.Now() + 0.001;
        while ((Status() & Layout::Busy) && m_watch.Now() <= deadline) {
        }
    }
    // Sends Poll again on each pass until the bit shows or 0.5 has passed. A timeout returns just
    // as success does, and Read then hands back whatever the data word holds.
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
        : flash(config), cpld(flash, cpldConfig), client(logic.Space())
    {
        logic.Attach(Corvane::TarvoFpaCpldLayout::WindowOffset,
                     Corvane::TarvoFpaCpldLayout::WindowWords, cpld);
    }

    // Declaration order matters: cpld is built on flash and client on logic.Space(), so each has
    // to follow the part it refers to.
    Sim::FlashPairModel flash;
    Sim::TarvoFpaCpldModel cpld;
    TestSupport::ModelBus logic{Corvane::TarvoFpaCpldLayout::WindowOffset +
                                Corvane::TarvoFpaCpldLayout::WindowWords};
    CpldClient client;
};

} // namespace ImagesTest
