#include "streaming/AlignedMemoryManager.h"

#include <atomic>
#include <mutex>

namespace Corvane {

namespace {

std::atomic<AlignedMemoryManager*> s_manager{nullptr};
std::atomic<int> s_stillAllocated{0};
// Only guards creation, so that the first allocations on two threads make one pool.
std::mutex s_createLock;

} // namespace

AlignedBlock AlignedBlock::FromRaw(std::uint8_t* raw)
{
    AlignedBlock block;
    if (raw != nullptr) {
        block.raw = raw;
        block.aligned = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(raw) & ~std::uintptr_t{31}) + 32);
    }
    return block;
}

AlignedMemoryManager::~AlignedMemoryManager()
{
    for (auto& [bytes, record] : m_sizes)
        for (const AlignedBlock& block : record.free)
            DeleteBlock(block);
    m_sizes.clear();
    s_manager.store(nullptr);
}

AlignedMemoryManager* AlignedMemoryManager::Instance()
{
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> guard(s_createLock);
    manager = s_manager.load();
    if (manager == nullptr) {
        // The singleton registry owns it from here and deletes it at exit.
        manager = new AlignedMemoryManager;
        s_manager.store(manager, std::memory_order_release);
    }
    return manager;
}

AlignedBlock AlignedMemoryManager::NewBlock(std::size_t bytes)
{
    return AlignedBlock::FromRaw(new std::uint8_t[bytes + 32]);
}

void AlignedMemoryManager::DeleteBlock(const AlignedBlock& block)
{
    delete[] block.raw;
}

AlignedBlock AlignedMemoryManager::Allocate(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    AlignedMemoryManager* manager = Instance();
    {
        CriticalSectionLock hold(manager->m_lock);
        ++s_stillAllocated;
        SizeRecord& record = manager->m_sizes[bytes];
        record.bytes = bytes;
        if (!record.free.empty()) {
            AlignedBlock block = record.free.back();
            record.free.pop_back();
            return block;
        }
    }
    try {
        return NewBlock(bytes);
    } catch (...) {
        CriticalSectionLock hold(manager->m_lock);
        --s_stillAllocated;
        throw;
    }
}

void AlignedMemoryManager::Release(const AlignedBlock& block, std::size_t bytes)
{
    if (bytes == 0 || block.IsEmpty())
        return;
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        // The pool is gone (process exit): nothing keeps the block any more.
        DeleteBlock(block);
        return;
    }
    CriticalSectionLock hold(manager->m_lock);
    SizeRecord& record = manager->m_sizes[bytes];
    record.bytes = bytes;
    record.free.push_back(block);
    --s_stillAllocated;
}

void AlignedMemoryManager::Reserve(std::size_t bytes, int count)
{
    if (bytes == 0 || count <= 0)
        return;
    AlignedMemoryManager* manager = Instance();
    std::vector<AlignedBlock> blocks;
    blocks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        blocks.push_back(NewBlock(bytes));
    CriticalSectionLock hold(manager->m_lock);
    SizeRecord& record = manager->m_sizes[bytes];
    record.bytes = bytes;
    record.free.insert(record.free.end(), blocks.begin(), blocks.end());
}

void AlignedMemoryManager::FreeAll()
{
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr)
        return;
    CriticalSectionLock hold(manager->m_lock);
    for (auto& [bytes, record] : manager->m_sizes)
        for (const AlignedBlock& block : record.free)
            DeleteBlock(block);
    manager->m_sizes.clear();
}

std::string AlignedMemoryManager::Report()
{
    std::string text = "Total Still Allocated: " + std::to_string(s_stillAllocated.load()) + "\r\n";
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr)
        return text;
    CriticalSectionLock hold(manager->m_lock);
    for (const auto& [bytes, record] : manager->m_sizes)
        text += " Chars: " + std::to_string(record.bytes) +
                " Blks: " + std::to_string(record.free.size()) + "\r\n";
    return text;
}

int AlignedMemoryManager::StillAllocated()
{
    return s_stillAllocated.load();
}

} // namespace Corvane
