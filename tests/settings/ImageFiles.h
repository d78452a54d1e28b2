#pragma once

#include "settings/MappedDataSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Image files of mapped data sets: an 8-byte little-endian size field, then the samples.
namespace SettingsTest {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::uint64_t StoredSize(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = size << 8 | bytes.at(i);
    return size;
}

inline std::vector<std::uint8_t> WithStoredSize(std::vector<std::uint8_t> bytes, std::uint64_t size)
{
    for (int i = 0; i < 8; ++i)
        bytes.at(i) = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes;
}

// Opens the existing image at `path` with its 8-byte size field as header.
inline void OpenImage(Corvane::MappedDataSet& data, const std::string& path)
{
    data.SetFileName(path);
    data.SetHeaderBytes(8);
    data.SetOpen(true);
    ASSERT_TRUE(data.IsOpen());
}

} // namespace SettingsTest
