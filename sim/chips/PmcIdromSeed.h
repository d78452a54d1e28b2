#pragma once

#include "images/idrom/PmcIdromLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// The entries of a module's ID-ROM image with its name and revision character; the rest 0.
inline std::vector<std::uint32_t> PmcIdromEntries(const std::string& name, char revision)
{
    using Rom = Corvane::PmcIdromLayout;
    std::vector<std::uint32_t> entries(Rom::Entries, 0);
    for (std::size_t i = 0; i < name.size() && i < Rom::NameEntries; ++i)
        entries[i] = static_cast<unsigned char>(name[i]);
    entries[Rom::Revision] = static_cast<unsigned char>(revision);
    return entries;
}

// The EEPROM bytes of `entries` with their checksum entry set, each entry least significant
// byte first.
inline std::vector<std::uint8_t> SealedPmcIdrom(std::vector<std::uint32_t> entries)
{
    using Rom = Corvane::PmcIdromLayout;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < Rom::ChecksumEntry; ++i)
        sum += entries[i];
    entries[Rom::ChecksumEntry] = sum;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(Rom::ImageBytes);
    for (std::uint32_t e : entries)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(e >> (8 * b)));
    return bytes;
}

} // namespace Sim
