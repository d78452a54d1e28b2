#pragma once

#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlave.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <cstdint>
#include <vector>

namespace TestSupport {

// The owner's side of bit-banged pins: bits of one register word.
class RegisterPins : public Corvane::I2CDeviceIntf
{
public:
    RegisterPins(Corvane::IAddressingSpace& space, const Sim::I2CBusModel::Pins& pins)
        : m_register(space, pins.word), m_pins(pins)
    {
    }
    void SetScl(bool on) override { m_register.SetBit(m_pins.sclDrive, on); }
    bool Scl() override { return m_register.TestBit(m_pins.sclIn); }
    void SetSda(bool on) override { m_register.SetBit(m_pins.sdaDrive, on); }
    bool Sda() override { return m_register.TestBit(m_pins.sdaIn); }

private:
    Corvane::Register m_register;
    Sim::I2CBusModel::Pins m_pins;
};

// A chip on a bit-banged bus of a simulated board, reached by an I2C device, on a test clock.
struct I2CChipRig
{
    static constexpr Sim::I2CBusModel::Pins Pins{6, 0, 1, 2, 3};

    I2CChipRig(Sim::II2CSlave& chip, int addressByte) : device(&pins, addressByte)
    {
        bus.Attach(static_cast<std::uint8_t>(addressByte >> 1), chip);
        // Register reads end with NACK so that the slave lets go of SDA for the STOP.
        device.SetFinalNack(true);
    }

    struct RegisterWrite
    {
        std::uint32_t reg;
        std::uint32_t value;
        bool operator==(const RegisterWrite&) const = default;
    };

    // Register writes on the bus since the last clear, one entry per data byte; reads of a
    // register are listed as value 0x100 + the register.
    std::vector<RegisterWrite> Transfers() const
    {
        std::vector<RegisterWrite> out;
        const auto events = const_cast<Sim::I2CBusModel&>(bus).Slaves().Events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != Sim::I2CEvent::Address || (events[i].value & 1))
                continue;
            if (i + 1 >= events.size() || events[i + 1].kind != Sim::I2CEvent::Write)
                continue;
            std::uint32_t reg = events[i + 1].value;
            std::size_t j = i + 2;
            if (j < events.size() && events[j].kind == Sim::I2CEvent::RepeatedStart) {
                out.push_back({reg, 0x100 + reg});
                continue;
            }
            for (; j < events.size() && events[j].kind == Sim::I2CEvent::Write; ++j)
                out.push_back({reg++, events[j].value});
        }
        return out;
    }
    std::vector<RegisterWrite> WritesOnly() const
    {
        std::vector<RegisterWrite> out;
        for (const auto& t : Transfers())
            if (t.value < 0x100)
                out.push_back(t);
        return out;
    }
    void Clear() { bus.Slaves().ClearEvents(); }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    ModelWindow window{8};
    Sim::I2CBusModel& bus = window.Attach<Sim::I2CBusModel>(Pins);
    RegisterPins pins{window.Space(), Pins};
    Corvane::I2CDevice device;
};

} // namespace TestSupport
