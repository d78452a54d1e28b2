#pragma once

#include "device/BitField.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <string>

namespace Corvane {

// The largest value a field holds.
constexpr std::uint32_t FieldMax(BitField field)
{
    return field.Mask() >> field.shift;
}

// A value beyond its field is clamped to the field's largest value, with a trace line.
inline std::uint32_t Clamped(TraceLog& log, const char* what, std::uint64_t value,
                             std::uint32_t max)
{
    if (value <= max)
        return std::uint32_t(value);
    log.Log(std::string(what) + " " + std::to_string(value) + " beyond its field, set to " +
            std::to_string(max));
    return max;
}

} // namespace Corvane
