/*
 * Builds twelve board sub-devices in turn on a modelled register bus and checks that construction,
 * requirement resolution, preconfiguration and destruction cause no bus access. A stub supplier
 * answers the requirement interfaces with fixed counts and null devices, a table of factories
 * makes the devices, and the bus log is checked once at the end.
 */
#include "board/flash/TarvoFlashRom.h"
#include "board/identity/Identity.h"
#include "board/monitor/GpsPort.h"
#include "board/monitor/Thermal.h"
#include "board/stream/Alerts.h"
#include "board/stream/Packetizer.h"
#include "tests/common/ModelBus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Corvane;

namespace {

struct Supplier : IRequires_OvraInCount,
                  IRequires_OvraOutCount,
                  IRequires_VitaInCount,
                  IRequires_VitaOutCount,
                  IRequires_SioPll,
                  IRequires_Gps,
                  IRequires_Nothing
{
    std::uint32_t OvraInCount() override { return 8; }
    std::uint32_t OvraOutCount() override { return 8; }
    std::uint32_t VitaInCount() override { return 16; }
    std::uint32_t VitaOutCount() override { return 16; }
    // Null here and in CreateGps takes ResolveRequirements through the case where the supplier has
    // no PLL or GPS to give, which the sub-devices must accept.
    PllTimebaseDevice* CreateSioPll(I2CDeviceN&) override { return nullptr; }
    IGps* CreateGps() override { return nullptr; }
};

} // namespace

TEST(SubDevice, ConstructionResolutionAndDestructionTouchNoRegister)
{
    TestSupport::ModelBus bus;
    Supplier s;
    auto& w = bus.Space();
    const std::function<std::unique_ptr<ITarvoSubDevice>()> makers[] = {
        [&] { return std::make_unique<TarvoPacketizerCfg>(s, w, TarvoPacketizerCfg::Record{}); },
        [&] {
            return std::make_unique<TarvoDepacketizerCfg>(s, w, TarvoDepacketizerCfg::Record{});
        },
        [&] {
            return std::make_unique<TarvoVitaPacketizerCfg>(s, w, TarvoVitaPacketizerCfg::Record{});
        },
        [&] {
            return std::make_unique<TarvoVitaDepacketizerCfg>(s, w,
                                                              TarvoVitaDepacketizerCfg::Record{});
        },
        [&] { return std::make_unique<TarvoFlashRom>(s, w, TarvoFlashRom::Record{}); },
        [&] { return std::make_unique<TarvoAlertSystem>(s, w, TarvoAlertSystem::Record{}); },
        [&] { return std::make_unique<TarvoInfo>(s, w, w, TarvoInfo::Record{}, true); },
        [&] { return std::make_unique<TarvoPeripherals>(s, w, TarvoPeripherals::Record{}); },
        [&] { return std::make_unique<TarvoDigitalIo>(s, w, TarvoDigitalIo::Record{}); },
        [&] { return std::make_unique<TarvoSioPll>(s, w, TarvoSioPll::Record{}); },
        [&] { return std::make_unique<TarvoThermal>(s, w, TarvoThermal::Record{}); },
        [&] { return std::make_unique<Tarvo_GPSIo>(s, nullptr, w, Tarvo_GPSIo::Record{}); },
    };
    // Recording starts before the first factory runs, so an access made by a constructor is logged
    // as well.
    bus.Record(true);
    for (const auto& make : makers) {
        auto device = make();
        // A default Record must leave the device enabled; a disabled one could stay off the bus
        // for that reason alone.
        EXPECT_TRUE(device->Enabled());
        device->ResolveRequirements();
        device->Preconfigure();
    }
    // Each device is destroyed at the end of its loop pass, so an access from a destructor would
    // be in the log by now.
    EXPECT_TRUE(bus.Accesses().empty());
}
