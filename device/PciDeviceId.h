#pragma once

#include <cstdint>

namespace CorvaneKernel {

// The maker's PCI vendor id, shared by every board kind of the family.
constexpr std::uint32_t MakerPciVendorId = 0x1C7A;

// The PCI identity a board driver searches for.
struct PciDeviceId
{
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
};

} // namespace CorvaneKernel
