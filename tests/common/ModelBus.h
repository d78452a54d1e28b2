/*
 * Registers a word array as an MMIO region with itself as handler, so register accesses arrive at
 * Read32 and Write32. These route a word to the block model whose window holds it, or else to the
 * array, and note the access while recording is on. The lock covers the record alone, not the
 * window list, so windows are attached before other threads access the bus.
 */
#pragma once

#include "device/AddressingSpace.h"
#include "platform/Mmio.h"
#include "sim/BlockModel.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace TestSupport {

// A word space whose windows are served by block models, as a simulated board serves its
// regions; words outside every window are plain memory. Records each access while recording.
class ModelBus final : public Platform::Mmio::IHandler
{
public:
    struct Access
    {
        std::uint32_t index;
        std::uint32_t value;
        bool write;
        bool operator==(const Access&) const = default;
    };

    // The region and the space both hold the array's address, so the array is never resized. The
    // region's size is in bytes: 4096 words make 16384.
    explicit ModelBus(std::uint32_t words = 4096) : m_memory(words, 0), m_space(m_memory.data())
    {
        m_region = Platform::Mmio::RegisterRegion(m_memory.data(), words * 4, this);
    }
    ~ModelBus() override { Platform::Mmio::UnregisterRegion(m_region); }
    ModelBus(const ModelBus&) = delete;
    ModelBus& operator=(const ModelBus&) = delete;

    // The model is kept by pointer and must outlive its use here. Where windows overlap, the one
    // attached first serves the word.
    void Attach(std::uint32_t first, std::uint32_t count, Sim::BlockModel& model)
    {
        m_windows.push_back({first, count, &model});
    }

    Corvane::AddressingSpace& Space() { return m_space; }
    // Goes straight to the array, past windows and record, with no range check.
    std::uint32_t& Word(std::uint32_t index) { return m_memory[index]; }

    // Clears the record when switched off as well as on, so take the accesses before stopping.
    void Record(bool on)
    {
        std::lock_guard hold(m_lock);
        m_recording = on;
        m_accesses.clear();
    }
    std::vector<Access> Accesses() const
    {
        std::lock_guard hold(m_lock);
        return m_accesses;
    }
    std::vector<Access> Writes() const
    {
        std::vector<Access> writes;
        for (const auto& a : Accesses())
            if (a.write)
                writes.push_back(a);
        return writes;
    }

    std::uint32_t Read32(std::size_t offset) override
    {
        // Byte offset 0x104 is word 65; a window starting at 64 hands its model word 1.
        const auto index = std::uint32_t(offset / 4);
        std::uint32_t value;
        if (auto* w = Find(index))
            value = w->model->Read(index - w->first);
        else
            value = m_memory[index];
        Note({index, value, false});
        return value;
    }

    void Write32(std::size_t offset, std::uint32_t value) override
    {
        const auto index = std::uint32_t(offset / 4);
        // Noted before the model acts on it, whereas a read is noted after, once its value is
        // known.
        Note({index, value, true});
        if (auto* w = Find(index))
            w->model->Write(index - w->first, value);
        else
            m_memory[index] = value;
    }

private:
    struct Window
    {
        std::uint32_t first;
        std::uint32_t count;
        Sim::BlockModel* model;
    };

    Window* Find(std::uint32_t index)
    {
        for (auto& w : m_windows)
            if (index >= w.first && index < w.first + w.count)
                return &w;
        return nullptr;
    }

    void Note(const Access& access)
    {
        std::lock_guard hold(m_lock);
        if (m_recording)
            m_accesses.push_back(access);
    }

    std::vector<std::uint32_t> m_memory;
    Corvane::AddressingSpace m_space;
    Platform::Mmio::RegionId m_region = 0;
    std::vector<Window> m_windows;
    mutable std::mutex m_lock; // guards the record
    bool m_recording = false;
    std::vector<Access> m_accesses;
};

} // namespace TestSupport
