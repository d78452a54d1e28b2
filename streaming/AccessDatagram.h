#pragma once

#include "streaming/Datagrammable.h"

#include <cstdint>

namespace Corvane {

// A run of elements that can be walked as raw bytes.
class IIteratable
{
public:
    virtual ~IIteratable() = default;
    virtual void* Data() = 0;
    virtual std::uint64_t SizeInBytes() = 0;
};

// A view of words taken from a source: pointer and count are read from the source at
// construction and again whenever the source had to unshare.
template <typename T> class AccessDatagram : public IIteratable
{
public:
    explicit AccessDatagram(IDatagrammable* source = nullptr) : m_source(source) { Refresh(); }
    AccessDatagram(const AccessDatagram&) = delete;
    AccessDatagram& operator=(const AccessDatagram&) = delete;

    void* Data() override { return m_words; }
    std::uint64_t SizeInBytes() override { return m_count * sizeof(T); }

    T* Words() const { return m_words; }
    std::uint64_t WordCount() const { return m_count; }
    IDatagrammable* Source() const { return m_source; }

    // Word count of a source of n words with p pad bytes.
    static std::uint64_t CountFor(std::uint64_t n, std::uint32_t p)
    {
        if (p == 0)
            return n;
        return 4 * n < p ? 0 : (4 * n - p) / 4;
    }

protected:
    void SetSource(IDatagrammable* source)
    {
        m_source = source;
        Refresh();
    }
    void Refresh()
    {
        if (m_source == nullptr) {
            m_words = nullptr;
            m_count = 0;
            return;
        }
        m_words = reinterpret_cast<T*>(m_source->Words());
        m_count = CountFor(m_source->SizeInWords(), m_source->PadBytes());
    }
    // Unshares the source before a write.
    void PrepareWrite()
    {
        if (m_source != nullptr && m_source->MakeUnique())
            Refresh();
    }

private:
    T* m_words = nullptr;
    std::uint64_t m_count = 0;
    IDatagrammable* m_source = nullptr;
};

} // namespace Corvane
