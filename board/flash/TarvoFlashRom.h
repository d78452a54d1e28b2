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
// significant byte first. A transfer the engine does not finish (a ready or read-valid timeout) or
// a flash that stays busy is logged once and ends the operation, which returns false.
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

    [[nodiscard]] bool ChipErase();
    [[nodiscard]] bool EraseSector(std::int32_t page);
    [[nodiscard]] bool Read(std::int32_t page, std::uint32_t* words, std::uint32_t count);
    [[nodiscard]] bool Write(std::int32_t page, const std::uint32_t* words, std::uint32_t count);
    // 0 when the read failed.
    std::uint32_t JedecId() override;
    std::uint32_t DeviceId() override;

    // IIdRomDevice
    // The ID-ROM page interface reports no result: a page store finds a failure by its read-back.
    void ErasePage(std::int32_t page) override { (void)EraseSector(page); }
    [[nodiscard]] bool ReadPage(std::int32_t page, std::uint32_t* words,
                                std::uint32_t count) override;
    void WritePage(std::int32_t page, const std::uint32_t* words, std::uint32_t count) override
    {
        (void)Write(page, words, count);
    }

    std::uint32_t ReadStatus();
    [[nodiscard]] bool Unprotect(bool global);

    [[nodiscard]] bool CheckedCommand(std::uint32_t code);
    // 0 when the read failed.
    std::uint32_t CheckedTransaction(std::uint32_t code, std::uint32_t address);
    [[nodiscard]] bool CheckedWriteTransaction(std::uint32_t code, std::uint32_t address,
                                               std::uint32_t data);

    // SST26-family identification (bytes BF 26 41|42 BF): unlocked by the global unlock.
    static bool IsGlobalUnlockFlash(std::uint32_t jedec);

private:
    [[nodiscard]] bool Command(std::uint32_t code);
    [[nodiscard]] bool Transaction(std::uint32_t code, std::uint32_t address, std::uint32_t& value);
    [[nodiscard]] bool WriteTransaction(std::uint32_t code, std::uint32_t address,
                                        std::uint32_t data);
    [[nodiscard]] bool ProgramByte(std::uint32_t address, std::uint32_t byte);
    [[nodiscard]] bool WaitReady();
    [[nodiscard]] bool WaitReadValid();
    [[nodiscard]] bool WaitNotBusy(bool longWait);
    static std::uint32_t ByteCount(std::uint32_t count);

    AddressControlRegister m_addressControl;
    Register m_data;
    Register m_command;
};

} // namespace Corvane
