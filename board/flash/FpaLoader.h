#pragma once

#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "images/flash/FpaCpld.h"
#include "images/flash/FpaLoadThread.h"
#include "images/flash/TarvoFpaCpldLayout.h"
#include "support/StopWatch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Corvane {

// The board's configuration flash behind its CPLD: the three CPLD words, the handshake the
// flash personality drives, and the loader thread that owns that personality. The thread is
// idle until a caller gives it a command.
class TarvoFpaLoader : public ITarvoSubDevice
{
public:
    using Layout = TarvoFpaCpldLayout;

    struct Record
    {
        std::uint32_t address = Layout::Address;
        std::uint32_t data = Layout::Data;
        std::uint32_t command = Layout::Command;
    };

    // The handshake as the flash personality sees it. Addresses are flash word addresses.
    class TarvoFpaCpld final : public ITarvoFpaCpld
    {
    public:
        explicit TarvoFpaCpld(TarvoFpaLoader& loader) : m_loader(&loader) {}

        void Write(std::uint32_t address, std::uint32_t data) override;
        std::uint32_t Read(std::uint32_t address) override;
        void SetGoldenImage(std::uint8_t value) override { m_loader->SetMode(value); }
        // Poll command.
        void Reset() override;
        std::uint32_t ReadStatus() override;
        void SetAddress(std::uint32_t value) override { m_loader->SetAddress(value); }
        void WriteData(std::uint32_t value) override { m_loader->WriteData(value); }
        std::uint32_t ReadData() override { return m_loader->ReadData(); }
        void SetCommand(std::uint32_t value) override { m_loader->SetCommand(value); }
        std::uint32_t Revision() override;
        std::uint32_t Type() override;
        std::uint8_t GoldenImage() override { return m_loader->Mode(); }
        bool StatusBit() override;
        bool Busy() override { return m_loader->Busy(); }
        bool ReadValid() override { return m_loader->ReadValid(); }
        bool FlashReady() override { return m_loader->FlashReady(); }
        bool Bit19Clear() override { return m_loader->Bit19Clear(); }
        bool Reachable() override { return !m_loader->Stopped(); }
        bool LastReadValid() override { return m_loader->m_lastReadValid; }

    private:
        TarvoFpaLoader* m_loader;
    };

    static constexpr double BusySeconds = 0.001;
    static constexpr double ReadySeconds = 0.5;

    // `window` starts at the CPLD's first word.
    TarvoFpaLoader(IRequires_Nothing& requirements, IAddressingSpace& window);
    TarvoFpaLoader(IRequires_Nothing& requirements, IAddressingSpace& window, const Record& record);
    ~TarvoFpaLoader() override;

    // The next command of the loader thread identifies the flash again.
    void Reset() override;
    void Configure() override {}

    // The board's open and close. CPLD cycles run only while the board is open and its window
    // mapped; a close ends the waits of the cycle in flight, waits for that cycle and, when the
    // flash was used, returns its chips to reading the array.
    void OnBoardOpen();
    void OnBoardClose();
    bool BoardOpen() const;

    ITarvoFpaCpld& Cpld() { return m_cpld; }
    FpaLoadThread& LoadThread() { return *m_thread; }

    void SetAddress(std::uint32_t value) { m_address.Write(value & Layout::AddressMask); }
    void WriteData(std::uint32_t value) { m_data.Write(value); }
    std::uint32_t ReadData() { return m_data.Read(); }
    // Read-modify-write of the command field.
    void SetCommand(std::uint32_t value);
    std::uint32_t CommandField28() { return Layout::Revision.Get(m_command.Read()); }
    std::uint32_t CommandField24() { return Layout::Type.Get(m_command.Read()); }
    bool Bit15() { return Status(Layout::Bit15); }
    bool Busy() { return Status(Layout::Busy); }
    bool ReadValid() { return Status(Layout::ReadValid); }
    bool FlashReady() { return Status(Layout::FlashReady); }
    bool Bit19Clear() { return !Status(Layout::Bit19); }
    bool Bit23Clear() { return !Status(Layout::Bit23); }
    void SetMode(std::uint32_t value) { m_mode = std::uint8_t(value & 0xFF); }
    std::uint8_t Mode() const { return m_mode; }

    // Unlocks (false) or locks (true) the flash against writes.
    void SetLock(bool locked);

    // Bounded busy waits; a time-out is logged and the caller goes on. A closed board ends
    // them at once. True when the condition was met.
    bool WaitNotBusy();
    bool WaitReadValid()
    {
        return WaitFor(Layout::ReadValid, "Timeout waiting for CPLD Read Valid ON");
    }
    bool WaitFlashReady()
    {
        return WaitFor(Layout::FlashReady, "Timeout waiting for CPLD Flash Ready ON");
    }

private:
    // Closed or closing: cycles and waits end at once.
    bool Stopped() const;
    // One flash write cycle; under m_cycleLock.
    void WriteCycle(std::uint32_t address, std::uint32_t data);
    bool Status(std::uint32_t bit) { return (m_command.Read() & bit) != 0; }
    // Polls until `bit` reads 1, for at most ReadySeconds.
    bool WaitFor(std::uint32_t bit, const char* timeout);

    Register m_address;
    Register m_data;
    Register m_command;
    std::uint8_t m_mode = 0;
    std::mutex m_cycleLock;              // one CPLD cycle at a time; a close waits for it
    std::atomic<bool> m_closed{false};   // set by the board's close, cleared by its open
    std::atomic<bool> m_stopping{false}; // a close waits for the cycle in flight
    bool m_lastReadValid = true;         // under m_cycleLock
    bool m_flashUsed = false;            // a write cycle ran since the open; under m_cycleLock
    TarvoFpaCpld m_cpld{*this};
    std::unique_ptr<FpaLoadThread> m_thread;
    std::unique_ptr<StopWatch> m_watch;
};

} // namespace Corvane
