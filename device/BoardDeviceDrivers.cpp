/*
 * Sets up the driver object of each board type and enters the types in the board list. The
 * constructors pass PCI identity and interrupt settings to their base classes, and the constants
 * at the end add the list entries during static initialization, in the order they are defined.
 */
#include "device/BoardDeviceDrivers.h"

#include "device/BoardInfo.h"
#include "device/PciInterruptLayout.h"

namespace Corvane {

using CorvaneKernel::MakerPciVendorId;
using CorvaneKernel::PciInterruptLayout;

TarvoDeviceDriver::TarvoDeviceDriver()
    : DualRegionDeviceDriver({MakerPciVendorId, DeviceId}, PciInterruptLayout::Status, 15, 2)
{
    // Counted in words, so each bus-master region takes 16 MiB.
    SetBusMasterSize(0x400000);
    SetAllocationFlag(1);
}

HarloDeviceDriver::HarloDeviceDriver()
    : DualRegionIsrDeviceDriver({MakerPciVendorId, DeviceId}, PciInterruptLayout::Status, 1, 2)
{
}

QuessaDeviceDriver::QuessaDeviceDriver()
    : DualRegionIsrDeviceDriver({MakerPciVendorId, DeviceId}, PciInterruptLayout::Status, 1, 2)
{
}

Melk_TimingDeviceDriver::Melk_TimingDeviceDriver()
    : IsrDeviceDriver({MakerPciVendorId, DeviceId}, PciInterruptLayout::Status, 1, 0, 0)
{
}

namespace {

// The board types of the family, registered before main runs.
struct RegisterBoardType
{
    RegisterBoardType(const char* boardName, const char* driverName, std::uint32_t device)
    {
        BoardInfoList::Add(boardName, driverName, MakerPciVendorId, device, 0, false);
    }
};

const RegisterBoardType harloType("Harlo Board", "HARLODRV", HarloDeviceDriver::DeviceId);
// Has the same vendor and device id as the Harlo entry, so those ids alone can't tell the two
// boards apart; the names differ.
const RegisterBoardType quessaType("Quessa", "QUESSADRV", QuessaDeviceDriver::DeviceId);
const RegisterBoardType melkType("MelkTiming", "MelkTIMINGDRV", Melk_TimingDeviceDriver::DeviceId);
const RegisterBoardType tarvoType("Tarvo Pmc", "TarvoXMCEDRV", TarvoDeviceDriver::DeviceId);

} // namespace

} // namespace Corvane
