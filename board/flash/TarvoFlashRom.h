#pragma once

#include "board/flash/FlashRomLayout.h"
#include "board/flash/Idrom.h"
#include "board/map/SubDevice.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>

namespace Corvane {

// The SPI flash that holds the ID-ROM, reached through the logic's command engine: an address,
// a command code and, for writes, a data byte go into three registers and the logic runs the
// SPI transfer. Page n of the ID-ROM is the 4 KiB sector at byte n × 4096, words stored most
// significant byte first. Timeouts are logged and the transfer goes on; page reads report them.
class TarvoFlashRom : public ITarvoSubDevice, public IIdRomDevice
{
public:
    struct Record
    {
        std::uint32_t addressControl = FlashRomLayout::AddressControl;
        std::uint32_t data = FlashRomLayout::Data;
        std::uint32_t command = FlashRomLayout::Command;
    };

    class AddressControlRegister : public Register
    {
    public:
        AddressControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Address(*this, FlashRomLayout::Address),
              ReadValid(*this, FlashRomLayout::ReadValidBit), Ready(*this, FlashRomLayout::ReadyBit)
        {
        }
        RegisterBitGroup Address;
        RegisterBit ReadValid;
        RegisterBit Ready;
    };

    TarvoFlashRom(IRequires_Nothing& requirements, IAddressingSpace& window, const Record& record);

    void Reset() override;
    void Configure() override {}

    void ChipErase();
    void EraseSector(std::int32_t page);
    void Read(std::int32_t page, std::uint32_t* words, std::uint32_t count);
    void Write(std::int32_t page, const std::uint32_t* words, std::uint32_t count);
    std::uint32_t JedecId() override;
    std::uint32_t DeviceId() override;

    // IIdRomDevice
    void ErasePage(std::int32_t page) override { EraseSector(page); }
    [[nodiscard]] bool ReadPage(std::int32_t page, std::uint32_t* words,
                                std::uint32_t count) override;
    void WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count) override
    {
        Write(page, words, count);
    }

    std::uint32_t ReadStatus();
    void Unprotect(bool global);

    void CheckedCommand(std::uint32_t code);
    std::uint32_t CheckedTransaction(std::uint32_t code, std::uint32_t address);
    void CheckedWriteTransaction(std::uint32_t code, std::uint32_t address, std::uint32_t data);

    // SST26-family identification (bytes BF 26 41|42 BF): unlocked by the global unlock.
    static bool IsGlobalUnlockFlash(std::uint32_t jedec);

private:
    void Command(std::uint32_t code);
    std::uint32_t Transaction(std::uint32_t code, std::uint32_t address);
    void WriteTransaction(std::uint32_t code, std::uint32_t address, std::uint32_t data);
    void ProgramByte(std::uint32_t address, std::uint32_t byte);
    void WaitReady();
    void WaitReadValid();
    void WaitNotBusy(bool longWait);
    static std::uint32_t ByteCount(std::uint32_t count);

    AddressControlRegister m_addressControl;
    Register m_data;
    Register m_command;
    // Set by a ready or read-valid timeout; a page read reports it.
    bool m_failed = false;
};

} // namespace Corvane
