#pragma once

#include "board/map/SubDevice.h"
#include "board/monitor/ThermalLayout.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace Corvane {

class ITarvoThermalDevice
{
public:
    // What Temperature and FanSpeed give when the chip does not answer.
    static constexpr int Unavailable = std::numeric_limits<int>::min();

    virtual int Temperature() = 0;
    virtual int Cfg0() = 0;
    virtual void SetCfg0(int value) = 0;
    virtual int Cfg1() = 0;
    virtual void SetCfg1(int value) = 0;
    virtual bool ControlBit0() = 0;
    virtual void SetControlBit0(bool on) = 0;
    virtual bool ControlBit5() = 0;
    virtual bool ControlBit6() = 0;
    virtual bool ControlBit7() = 0;
    virtual int FanSpeed() = 0;
    virtual void WriteChipRegister(std::uint32_t address, std::uint32_t value) = 0;
    virtual int ReadChipRegister(std::uint32_t address) = 0;
    virtual void SetChipRegister25(int value) = 0;
    virtual ~ITarvoThermalDevice() = default;
};

// Board temperature from the logic or from the fan/temperature chip behind an indirect window,
// and the chip's fan curve, programmed at every reset.
class TarvoThermal : public ITarvoSubDevice, public ITarvoThermalDevice
{
public:
    // ReadChipRegister's failures.
    static constexpr int NotReady = -2;
    static constexpr int NoReadData = -3;

    struct Record
    {
        std::uint32_t control = ThermalLayout::Control;
        std::uint32_t cfg0 = ThermalLayout::Cfg0;
        std::uint32_t cfg1 = ThermalLayout::Cfg1;
        std::uint32_t io = ThermalLayout::Io;
    };

    TarvoThermal(IRequires_Nothing& requirements, IAddressingSpace& window, const Record& record);

    void Reset() override;
    void Configure() override {}

    int Temperature() override;
    int Cfg0() override;
    void SetCfg0(int value) override;
    int Cfg1() override;
    void SetCfg1(int value) override;
    bool ControlBit0() override;
    void SetControlBit0(bool on) override;
    bool ControlBit5() override;
    bool ControlBit6() override;
    bool ControlBit7() override;
    int FanSpeed() override;
    void WriteChipRegister(std::uint32_t address, std::uint32_t value) override;
    // False when the window stayed busy before or after the write: the chip did not take it.
    [[nodiscard]] bool TryWriteChipRegister(std::uint32_t address, std::uint32_t value);
    // 0-255, NotReady or NoReadData; -1 when disabled.
    int ReadChipRegister(std::uint32_t address) override;
    void SetChipRegister25(int value) override;

    // A fitted chip whose last set-up reached it whole.
    bool ChipSelected() const { return m_chip; }

    double TemperatureResolution(int bits) const;
    std::int32_t TemperatureToCode(double degrees, int bits) const;
    double CodeToTemperature(std::int32_t code, int bits) const;
    static int SignedByte(std::uint32_t value) { return int(std::int8_t(value & 0xFF)); }

private:
    // Waits up to 10 ms for `bit` of the read side; false when it never rose.
    bool WaitIoBit(int bit);
    // Steps up to the fan curve's end; what failed first, or empty.
    std::string WriteSetUp();

    Register m_control;
    Register m_cfg0;
    Register m_cfg1;
    CachedShadowRegister m_ioWrite;
    ReadOnlyRegister m_ioRead;
    bool m_chip = false;
};

} // namespace Corvane
