#pragma once

#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// A cage for an SFP or QSFP module: the module's management bus on four bits of the cage's
// I2C word, with the module's ID EEPROM at address 0x50 while a module sits in the cage. The
// owning block forwards the I2C word to Read and Write (the pins are on word 0 here) and says
// when a module is plugged in. An empty cage leaves the lines pulled high.
class TransceiverCage
{
public:
    enum class Kind { Sfp, Qsfp };

    static constexpr std::uint8_t IdAddress = 0x50;
    static constexpr std::size_t IdBytes = 256;
    // Where the ID fields of each kind lie in the EEPROM.
    struct IdLayout
    {
        std::size_t identifier;
        std::size_t vendorName; // 16 characters, space padded
        std::size_t serial;     // 16 characters, space padded
        std::size_t checkFirst; // the check byte sums the bytes from checkFirst to it
        std::size_t checkByte;
    };
    static constexpr IdLayout SfpId{0, 20, 68, 0, 63};
    static constexpr IdLayout QsfpId{128, 148, 196, 128, 191};
    static constexpr std::uint8_t SfpIdentifier = 0x03;
    static constexpr std::uint8_t QsfpIdentifier = 0x0D;

    // `pins`: the bit positions of this cage in its I2C word (`pins.word` is ignored).
    TransceiverCage(Kind kind, const I2CBusModel::Pins& pins, int number);

    std::uint32_t Read() { return m_bus.Read(0); }
    void Write(std::uint32_t word) { m_bus.Write(0, word); }
    // The pin bits of this cage in the I2C word.
    std::uint32_t PinMask() const { return m_mask; }

    void SetModulePresent(bool present);
    bool ModulePresent() const { return m_present; }
    I2CEepromSlave& Eeprom() { return m_eeprom; }
    I2CBusModel& Bus() { return m_bus; }

    // The ID EEPROM of a module of that kind: identifier, vendor "LUMO SIM", serial
    // "SIM-<number>", other bytes 0, with its check byte.
    static std::vector<std::uint8_t> ModuleId(Kind kind, int number);

private:
    static I2CBusModel::Pins OnWordZero(I2CBusModel::Pins pins);

    I2CBusModel m_bus;
    I2CEepromSlave m_eeprom;
    std::uint32_t m_mask;
    bool m_present = false; // only the owning block's lock changes it
};

} // namespace Sim
