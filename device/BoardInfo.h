#pragma once

#include <cstdint>
#include <string>

// The process-wide table of known board types: board name, kernel driver name and PCI
// identification. Each board family registers its type from a static initialiser; the table is
// a singleton of the registry and is deleted at exit.
namespace Corvane::BoardInfoList {

// Appends a record unless one equal in all six fields exists.
void Add(const std::string& boardName, const std::string& driverName, std::uint32_t vendor,
         std::uint32_t device, std::uint32_t subsystem, bool flag);
std::uint32_t Count();

// Getters of an index at or above Count give an empty text, 0 or false.
std::string BoardName(std::uint32_t index);
std::string DriverName(std::uint32_t index);
std::uint32_t VendorId(std::uint32_t index);
std::uint32_t DeviceId(std::uint32_t index);
std::uint32_t SubsystemId(std::uint32_t index);
bool Flag(std::uint32_t index);

constexpr std::uint32_t NotFound = 0xFFFFFFFF;
// Index of the first record with exactly this board name, or NotFound.
std::uint32_t Find(const std::string& boardName);

} // namespace Corvane::BoardInfoList
