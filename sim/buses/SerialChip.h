#pragma once

#include "sim/buses/RecentHistory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Sim {

// A chip behind an SPI or uWire serial engine, one register access at a time.
class ISerialChip
{
public:
    virtual ~ISerialChip() = default;
    virtual void WriteRegister(std::uint32_t address, std::uint32_t data) = 0;
    virtual std::uint32_t ReadRegister(std::uint32_t address) = 0;
};

// A chip that stores what is written and reads it back; unwritten registers read 0.
class SerialRegisterChip : public ISerialChip
{
public:
    struct Access
    {
        bool write;
        std::uint32_t address;
        std::uint32_t data;
        bool operator==(const Access&) const = default;
    };

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    std::uint32_t Register(std::uint32_t address) const;
    void SetRegister(std::uint32_t address, std::uint32_t data);
    // The most recent accesses, oldest first.
    std::vector<Access> Accesses() const;

private:
    mutable std::mutex m_mutex; // guards both members
    std::map<std::uint32_t, std::uint32_t> m_registers;
    RecentHistory<Access> m_accesses;
};

} // namespace Sim
