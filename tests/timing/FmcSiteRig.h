#pragma once

#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CPagedEepromSlave.h"
#include "sim/buses/I2CSlaves.h"
#include "sim/fmc/Tmp175Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "timing/fmc/FmcStdI2CBus.h"

#include <memory>

namespace FmcRig {

// An FMC site's standard I2C bus word with the TMP175 and the FRU EEPROM (one page, or two
// switched by page selects) on it, on a test clock so the EEPROM's write cycles cost nothing.
struct SiteRig
{
    static constexpr std::uint32_t BusWord = 3;
    static constexpr Corvane::FmcStdI2CBusAddresses Addresses{Sim::Tmp175Model::DefaultAddress << 1,
                                                              0xA0};

    explicit SiteRig(bool twoPages = false)
    {
        window.Board().RecordAccesses(false);
        bus.Attach(Sim::Tmp175Model::DefaultAddress, sensor);
        if (twoPages) {
            sensor.SetDeviceId(0x2201);
            bus.Attach(0x50, paged);
            bus.Attach(Sim::I2CPagedEepromSlave::SelectPage0, paged);
            bus.Attach(Sim::I2CPagedEepromSlave::SelectPage1, paged);
        } else {
            bus.Attach(0x50, single);
        }
    }

    std::unique_ptr<Corvane::FmcStd_I2C_Bus> MakeBus()
    {
        return std::make_unique<Corvane::FmcStd_I2C_Bus>(
            nothing, window.Space(), Corvane::FmcStdI2CBusRecord{BusWord}, Addresses);
    }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{8};
    Sim::I2CBusModel& bus{window.Attach<Sim::I2CBusModel>(Sim::FmcStdI2CBusPins(BusWord))};
    Sim::Tmp175Model sensor;
    Sim::I2CEepromSlave single{{256, 16, 1, 5'000'000}};
    Sim::I2CPagedEepromSlave paged;
    Corvane::IRequires_Nothing nothing;
};

} // namespace FmcRig
