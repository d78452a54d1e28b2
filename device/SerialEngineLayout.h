#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The word layout of a serial engine of the board logic (SPI and uWire chips): a store to the
// command word starts one chip access (data and address fields, a read flag), the status word
// shows ready and read-data-valid, the read-data word the chip's reply. Words are relative to
// the engine's window; boards place the fields differently, so each engine's block layout holds
// one of these, built with designated initializers. A bit of -1 and a field of width 0 are
// absent. The defaults are the front-end converter engines of the Tarvo boards.
struct SerialEngineLayout
{
    std::uint32_t commandWord = 0;
    std::uint32_t statusWord = 1;
    std::uint32_t readDataWord = 1;
    BitField data{0, 16};
    BitField address{16, 8};
    int readFlag = 28;
    // Every command both reads and writes (converters that answer while they load).
    bool exchange = false;
    BitField readData{0, 16};
    int readyBit = 30;
    int validBit = -1;

    constexpr BitField ReadFlag() const { return BitOrNone(readFlag); }
    constexpr BitField Ready() const { return BitOrNone(readyBit); }
    constexpr BitField Valid() const { return BitOrNone(validBit); }
    // The command word of an access.
    constexpr std::uint32_t Command(std::uint32_t addressValue, std::uint32_t dataValue,
                                    bool read) const
    {
        return address.Put(addressValue) | data.Put(dataValue) | ReadFlag().Put(read ? 1 : 0);
    }

private:
    static constexpr BitField BitOrNone(int bit)
    {
        return bit < 0 || bit > 31 ? BitField{0, 0} : Bit(bit);
    }
};

} // namespace Corvane
