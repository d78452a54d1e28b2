/*
 * Reads and writes a run of bits inside a register. The value mask covers the field moved down to
 * bit 0, and the clear mask keeps the bits around it when a write puts the word back together.
 */
#include "device/RegisterBitGroup.h"

#include "device/BitManipulator.h"

namespace Corvane {

namespace {

std::uint32_t ClearMaskOf(std::uint32_t mask, std::int32_t shift, std::int32_t width)
{
    if (width >= 32)
        return 0;
    if (shift < 0 || shift >= 32)
        return 0xFFFFFFFFu;
    // Mask 0xF at shift 8 gives 0xFFFFF0FF: everything but bits 8-11 is kept.
    return ~(mask << shift);
}

} // namespace

// m_clearMask is computed from m_mask, so m_mask must stay declared before it.
RegisterBitGroup::RegisterBitGroup(Register& reg, std::int32_t shift, std::int32_t width)
    : m_register(&reg), m_shift(shift), m_mask(IBitManipulator::FieldMask(width)),
      m_clearMask(ClearMaskOf(m_mask, shift, width))
{
}

RegisterBitGroup::~RegisterBitGroup() = default;

void RegisterBitGroup::Write(std::uint32_t value)
{
    const std::uint32_t word = m_register->Read();
    m_register->Write((word & m_clearMask) | ((value & m_mask) << m_shift));
}

std::uint32_t RegisterBitGroup::Read()
{
    return (m_register->Read() >> m_shift) & m_mask;
}

void RegisterBitGroup::SetBit(int bit, bool on)
{
    // `bit` counts from the field's own lowest bit; one beyond its width is masked off by Write.
    Write(WithBit(Read(), bit, on));
}

ReadOnlyRegisterBitGroup::ReadOnlyRegisterBitGroup(ReadOnlyRegister& reg, std::int32_t shift,
                                                   std::int32_t width)
    : m_register(&reg), m_shift(shift), m_mask(IBitManipulator::FieldMask(width))
{
}

ReadOnlyRegisterBitGroup::~ReadOnlyRegisterBitGroup() = default;

std::uint32_t ReadOnlyRegisterBitGroup::Read()
{
    return (m_register->Read() >> m_shift) & m_mask;
}

} // namespace Corvane
