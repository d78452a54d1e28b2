#pragma once

#include <cstdint>

namespace Corvane {

// A board CPLD that runs the configuration flash's bus cycles for the host. Addresses are
// flash word addresses on the CPLD's bus.
class IFpaCpld
{
public:
    virtual ~IFpaCpld() = default;

    // Runs one flash write cycle.
    virtual void Write(std::uint32_t address, std::uint32_t data) = 0;
    // Runs one flash read cycle.
    virtual std::uint32_t Read(std::uint32_t address) = 0;
    // A byte kept beside the CPLD: the golden-image selection.
    virtual void SetGoldenImage(std::uint8_t value) = 0;
    virtual void Reset() = 0;
    virtual std::uint32_t ReadStatus() = 0;
    virtual void SetAddress(std::uint32_t value) = 0;
    virtual void WriteData(std::uint32_t value) = 0;
    virtual std::uint32_t ReadData() = 0;
    virtual void SetCommand(std::uint32_t value) = 0;
    virtual std::uint32_t Revision() = 0;
    virtual std::uint32_t Type() = 0;
    virtual std::uint8_t GoldenImage() = 0;
    // A status bit of the CPLD, reported inverted.
    virtual bool StatusBit() = 0;
    virtual bool Busy() = 0;
    virtual bool ReadValid() = 0;
    virtual bool FlashReady() = 0;
    virtual bool Bit19Clear() = 0;
    // Whether the CPLD can be reached at all (its board is open); cycles on one that cannot do
    // nothing and read 0.
    virtual bool Reachable() { return true; }
    // Whether the last Read got its data: one whose handshake timed out holds no flash word.
    virtual bool LastReadValid() { return true; }
};

// The Tarvo board's CPLD in front of its flash pair.
class ITarvoFpaCpld : public IFpaCpld
{
};

// The CPLD of the VpxCop boards in front of one byte-wide flash.
class IVpxCopFpaCpld : public IFpaCpld
{
};

} // namespace Corvane
