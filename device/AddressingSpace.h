#pragma once

#include "support/TraceLog.h"

#include <atomic>
#include <cstdint>

namespace Corvane {

// A window of 32-bit words over mapped board memory. Write and Read are the only operations
// that touch board memory; on a space without memory behind it writes are dropped and reads
// give 0, so registers can be built and used before the board is opened.
class IAddressingSpace
{
public:
    IAddressingSpace();
    virtual ~IAddressingSpace();
    IAddressingSpace(const IAddressingSpace&) = delete;
    IAddressingSpace& operator=(const IAddressingSpace&) = delete;

    void Write(std::uint32_t index, std::uint32_t value);
    std::uint32_t Read(std::uint32_t index);

    virtual bool IsNull() const = 0;
    virtual bool IsValid() const = 0;
    // Word 0 of the window; null while the window has no memory behind it.
    virtual std::uint32_t* Base() const = 0;

    TraceLog& Log() { return m_log; }

private:
    TraceLog m_log;
};

class AddressingSpace;

// Whoever sets a space's base for it (a driver object that maps the region) and must hear
// when the space is destroyed first.
class ISpaceBinder
{
public:
    virtual void ForgetSpace(AddressingSpace* space) = 0;

protected:
    ~ISpaceBinder() = default;
};

class AddressingSpace : public IAddressingSpace
{
public:
    explicit AddressingSpace(std::uint32_t* base = nullptr);
    ~AddressingSpace() override;

    void SetBase(std::uint32_t* base);
    // Copies the other space's base as it is now.
    void SetBase(const IAddressingSpace& other);

    bool IsNull() const override;
    bool IsValid() const override;
    std::uint32_t* Base() const override;

    // Used by the binder only.
    void SetBinder(ISpaceBinder* binder) { m_binder = binder; }
    ISpaceBinder* Binder() const { return m_binder; }

private:
    // Set on the opening thread, read by every thread that accesses the board.
    std::atomic<std::uint32_t*> m_base;
    ISpaceBinder* m_binder = nullptr;
};

// A window at a word offset of a parent space. The base is the parent's, taken at every call,
// so a window built before the parent has its base follows it; windows may be stacked.
class WishboneBusSpace : public IAddressingSpace
{
public:
    WishboneBusSpace(IAddressingSpace& parent, std::int32_t offset);

    bool IsNull() const override;
    bool IsValid() const override;
    std::uint32_t* Base() const override;

    IAddressingSpace& Parent() const { return *m_parent; }
    std::int32_t Offset() const { return m_offset; }

private:
    IAddressingSpace* m_parent;
    std::int32_t m_offset;
};

} // namespace Corvane
