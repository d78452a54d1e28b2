#pragma once

#include "board/flash/Idrom.h"
#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "timing/k7/K7RomLayout.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

// The SPI flash command engine as its users see it: the host loads an address and a data word,
// writes a command, and polls ready and read-valid. Waits poll ten (busy: twenty) times; a wait
// that runs out is logged and the caller goes on. Byte addresses the 24-bit address field cannot
// carry are refused (logged; reads give 0), never wrapped.
class K7_RomControl : public IIdRomDevice
{
public:
    using Layout = K7RomLayout;

    explicit K7_RomControl(const K7RomConfig& config = K7SpiRomConfig) : m_config(config) {}
    ~K7_RomControl() override = default;

    static K7RomConfig DefaultConfig() { return K7SpiRomConfig; }
    const K7RomConfig& Config() const { return m_config; }

    // ID-ROM pages of 4096 bytes.
    void ErasePage(std::int32_t page) override;
    [[nodiscard]] bool ReadPage(std::int32_t page, std::uint32_t* words,
                                std::uint32_t count) override;
    void WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count) override;
    std::uint32_t JedecId() override { return ReadJedecId(); }
    std::uint32_t DeviceId() override { return ReadDeviceId(); }
    virtual std::uint32_t ReadJedecId() { return ReadCommand(Layout::ReadJedecId, 0); }
    virtual std::uint32_t ReadDeviceId() { return ReadCommand(Layout::ReadDeviceId, 0); }

    // Page programming: the data writes fill the engine's page buffer while page mode is on.
    virtual void SetPageMode(bool on) { WritePageModeBit(on); }
    virtual void SetPageAddress(std::uint32_t address);
    virtual void WritePageData(std::uint32_t word) { WriteData(word); }
    virtual void WaitForPageComplete();
    virtual void PageProgram();

    // The owner's registers.
    virtual void WritePageModeBit(bool on) = 0;
    virtual void WriteCommand(std::uint32_t command) = 0;
    virtual void WriteAddress(std::uint32_t address) = 0;
    virtual void WriteData(std::uint32_t data) = 0;
    virtual std::uint32_t ReadData() = 0;
    virtual bool IsReady() = 0;
    virtual bool IsReadValid() = 0;
    virtual void Log(const std::string& text) = 0;

    bool WaitReady(int microseconds);
    bool WaitReadValid();
    std::uint32_t ReadStatus();
    bool IsUnprotected();
    // False when the address was refused.
    bool IssueCommand(std::uint32_t command, std::uint32_t address, std::uint32_t data);
    // The data word after the command; 0 when the address was refused.
    std::uint32_t ReadCommand(std::uint32_t command, std::uint32_t address);
    void SendCommand(std::uint32_t command);
    std::uint32_t ReadWord(std::uint32_t address) { return ReadCommand(Layout::Read, address); }
    // Whether the last ReadCommand or ReadStatus was refused, found the engine not ready, or its
    // result never became valid.
    bool LastReadFailed() const { return m_readFailed; }
    // Poll the status up to 20 times for the busy bit to clear; the last status read.
    std::uint32_t WaitNotBusy(int milliseconds);
    std::uint32_t WaitNotBusyUs(int microseconds);
    // Whether the last not-busy wait (or the program, erase or page program around it) ran out,
    // was refused or lost a status read on the way: what it waited for is not known done.
    bool LastWaitFailed() const { return m_waitFailed; }
    void SoftwareReset();
    std::uint32_t Protect();
    std::uint32_t Unprotect();
    void ProgramWord(std::uint32_t address, std::uint32_t word);
    void EraseSector(std::uint32_t sector);

    // Whether the address field can carry `address` (logged when not).
    bool Addressable(std::uint64_t address);

private:
    std::uint32_t WriteStatusRegister(std::uint32_t value);
    std::uint32_t PollNotBusy(const std::function<void()>& pause, const std::string& bound);

    K7RomConfig m_config;
    bool m_readFailed = false;
    bool m_waitFailed = false;
    bool m_pageRefused = false; // the page address was refused: the page is not programmed
};

// The quad-SPI twin: other protection values and longer waits.
class QSpi_RomControl : public K7_RomControl
{
public:
    QSpi_RomControl() : K7_RomControl(K7QSpiRomConfig) {}
    static K7RomConfig DefaultConfig() { return K7QSpiRomConfig; }
};

// The engine's three registers in a window, for the sub-devices that own an engine.
template <class Engine> class K7RomRegisters : public Engine
{
public:
    struct Record
    {
        std::uint32_t addressControl = K7RomLayout::AddressControl;
        std::uint32_t data = K7RomLayout::Data;
        std::uint32_t command = K7RomLayout::Command;
    };

    K7RomRegisters(IAddressingSpace& space, const Record& record)
        : m_addressControl(space, record.addressControl), m_data(space, record.data),
          m_command(space, record.command)
    {
    }

    void WritePageModeBit(bool on) override
    {
        m_addressControl.SetBit(K7RomLayout::PageModeBit, on);
    }
    void WriteCommand(std::uint32_t command) override
    {
        m_command.Write(K7RomLayout::CommandCode.Put(command));
    }
    void WriteAddress(std::uint32_t address) override
    {
        const std::uint32_t word = m_addressControl.Read();
        m_addressControl.Write((word & ~K7RomLayout::Address.Mask()) |
                               K7RomLayout::Address.Put(address));
    }
    void WriteData(std::uint32_t data) override { m_data.Write(data); }
    std::uint32_t ReadData() override { return m_data.Read(); }
    bool IsReady() override { return m_addressControl.TestBit(K7RomLayout::ReadyBit); }
    bool IsReadValid() override { return m_addressControl.TestBit(K7RomLayout::ReadValidBit); }

private:
    Register m_addressControl;
    Register m_data;
    Register m_command;
};

} // namespace Corvane
