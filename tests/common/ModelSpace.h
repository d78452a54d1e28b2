/*
 * Puts a single block model behind an addressing space: the object registers its own buffer as an
 * MMIO region, and Read32 and Write32 pass each access to the model by word index. The buffer
 * lends only its address range, since values come from and go to the model. Accesses are appended
 * to a record under a mutex, and the queries work on copies of it.
 */
#pragma once

#include "device/AddressingSpace.h"
#include "platform/Mmio.h"
#include "sim/BlockModel.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace TestSupport {

// An addressing space whose words are a block model's window words, so that a driver's
// registers reach the model as they would on a board. Records every access in order.
class ModelSpace : public Platform::Mmio::IHandler
{
public:
    struct Access
    {
        std::uint32_t index;
        std::uint32_t value;
        bool write;
    };

    // Zero words still give a buffer of one, so there is an element to register. The initialisers
    // rely on the members' declaration order: the buffer must exist before the region and the
    // space take its address.
    ModelSpace(Sim::BlockModel& model, std::uint32_t words)
        : m_model(model), m_memory(words ? words : 1),
          m_region(Platform::Mmio::RegisterRegion(m_memory.data(), m_memory.size() * 4, this)),
          m_space(m_memory.data())
    {
    }
    // Unregistered in the body, while the buffer and the record still exist.
    ~ModelSpace() override { Platform::Mmio::UnregisterRegion(m_region); }
    ModelSpace(const ModelSpace&) = delete;
    ModelSpace& operator=(const ModelSpace&) = delete;

    Corvane::AddressingSpace& Space() { return m_space; }

    std::uint32_t Read32(std::size_t offset) override
    {
        const auto index = static_cast<std::uint32_t>(offset / 4);
        // The model is called outside the mutex, which is held only to append to the record.
        const std::uint32_t value = m_model.Read(index);
        Record({index, value, false});
        return value;
    }
    void Write32(std::size_t offset, std::uint32_t value) override
    {
        const auto index = static_cast<std::uint32_t>(offset / 4);
        Record({index, value, true});
        m_model.Write(index, value);
    }

    // Returns a copy, so the caller can walk it while further accesses are recorded.
    std::vector<Access> Accesses() const
    {
        std::lock_guard hold(m_mutex);
        return m_accesses;
    }
    // The values written to one word, in order.
    std::vector<std::uint32_t> Writes(std::uint32_t index) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& a : Accesses())
            if (a.write && a.index == index)
                values.push_back(a.value);
        return values;
    }
    // Adds one for each recorded read of the word; writes to it do not count.
    std::size_t Reads(std::uint32_t index) const
    {
        std::size_t n = 0;
        for (const auto& a : Accesses())
            n += !a.write && a.index == index;
        return n;
    }
    void ClearAccesses()
    {
        std::lock_guard hold(m_mutex);
        m_accesses.clear();
    }

private:
    void Record(const Access& access)
    {
        std::lock_guard hold(m_mutex);
        m_accesses.push_back(access);
    }

    Sim::BlockModel& m_model;
    std::vector<std::uint32_t> m_memory;
    Platform::Mmio::RegionId m_region;
    Corvane::AddressingSpace m_space;
    mutable std::mutex m_mutex; // guards m_accesses
    std::vector<Access> m_accesses;
};

} // namespace TestSupport
