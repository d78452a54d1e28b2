#pragma once

#include "device/DeviceDriver.h"

// The driver objects of the family's boards: each passes its PCI identity, interrupt
// configuration and region choices to its kind.
namespace Corvane {

// The driven board: two regions (the second on BAR 2) and 0x400000-word bus-master regions.
class TarvoDeviceDriver : public CorvaneKernel::DualRegionDeviceDriver
{
public:
    static constexpr std::uint32_t DeviceId = 0x50;
    TarvoDeviceDriver();
};

class HarloDeviceDriver : public CorvaneKernel::DualRegionIsrDeviceDriver
{
public:
    static constexpr std::uint32_t DeviceId = 0x71;
    HarloDeviceDriver();
};

class QuessaDeviceDriver : public CorvaneKernel::DualRegionIsrDeviceDriver
{
public:
    static constexpr std::uint32_t DeviceId = 0x71;
    QuessaDeviceDriver();
};

class Melk_TimingDeviceDriver : public CorvaneKernel::IsrDeviceDriver
{
public:
    static constexpr std::uint32_t DeviceId = 0x30;
    Melk_TimingDeviceDriver();
};

} // namespace Corvane
