#pragma once

namespace Corvane {

// Shared ownership of one object through a plain (non-atomic) count: copies share the object,
// which the last owner deletes through its virtual destructor. One thread at a time.
template <class T> class CountedPtr
{
public:
    CountedPtr() = default;
    explicit CountedPtr(T* object) : m_block(object ? new Block{object, 1} : nullptr) {}
    CountedPtr(const CountedPtr& other) : m_block(other.m_block) { Acquire(); }
    CountedPtr& operator=(const CountedPtr& other)
    {
        if (m_block != other.m_block) {
            Release();
            m_block = other.m_block;
            Acquire();
        }
        return *this;
    }
    ~CountedPtr() { Release(); }

    T* Get() const { return m_block ? m_block->object : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return m_block != nullptr; }
    long UseCount() const { return m_block ? m_block->count : 0; }

    void Release()
    {
        Block* block = m_block;
        m_block = nullptr;
        if (block && --block->count == 0) {
            delete block->object;
            delete block;
        }
    }

private:
    struct Block
    {
        T* object;
        long count;
    };

    void Acquire()
    {
        if (m_block)
            ++m_block->count;
    }

    Block* m_block = nullptr;
};

} // namespace Corvane
