#pragma once

#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlave.h"
#include "timing/fmc/FmcStdI2CBusLayout.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// A TMP175 temperature sensor on an I2C bus. A write's first byte is the pointer; the bytes
// after it fill the pointed register, most significant first (the configuration register takes
// one byte, the limits two; the temperature and device id take none). Reads run from the
// pointed register's most significant byte and repeat it. The temperature reads at the
// resolution the configuration asks for (9 to 12 bits). It can be absent (no acknowledge).
class Tmp175Model final : public II2CSlave
{
public:
    // 7-bit address of the sensor with its address pins low.
    static constexpr std::uint8_t DefaultAddress = 0x48;

    explicit Tmp175Model(std::uint16_t deviceId = 0x2101);

    bool Select(std::uint8_t address, bool read) override;
    bool Receive(std::uint8_t byte) override;
    std::uint8_t Transmit() override;

    void SetTemperature(double celsius);
    void SetDeviceId(std::uint16_t id);
    void SetAbsent(bool absent);
    std::uint8_t Configuration() const;
    std::uint16_t Register(std::uint32_t reg) const;
    // Writes each register received, every byte counted.
    int BytesWritten() const;

private:
    using L = Corvane::FmcStdI2CBusLayout;

    std::uint16_t ValueLocked(std::uint32_t reg) const;

    mutable std::mutex m_mutex; // guards everything below
    std::array<std::uint16_t, 8> m_registers{};
    std::uint8_t m_configuration = 0;
    std::uint32_t m_pointer = 0;
    bool m_expectPointer = false;
    int m_received = 0;
    int m_transmitted = 0;
    int m_bytesWritten = 0;
    bool m_absent = false;
};

// The pins of an FMC site's standard I2C bus on window word `word`, as the bus driver drives
// them.
constexpr I2CBusModel::Pins FmcStdI2CBusPins(std::uint32_t word)
{
    using L = Corvane::FmcStdI2CBusLayout;
    return {word, L::SclOut, L::SdaOut, L::SclIn, L::SdaIn};
}

} // namespace Sim
