// The ID EEPROM of a module in a carrier board's QSFP cage, read over its bit-banged I2C bus:
// whatever the EEPROM holds, every read of it through the cage's I2C device gives those bytes.
// The first bytes choose where and how much is read; the rest is the EEPROM.

#include "board/links/HarloQSfp.h"
#include "device/AddressingSpace.h"
#include "fuzz/FuzzSupport.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/HarloQSfpModel.h"
#include "support/TimeSource.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace Corvane;

namespace {

Sim::SimulatedBoard::Config BoardConfig()
{
    Sim::SimulatedBoard::Config config;
    config.pci = {0x10EE, 0x7E57};
    config.description = "Cage EEPROM fuzz board";
    config.firstRegionBytes = 0x1000;
    config.secondRegionBytes = 0x1000;
    return config;
}

// One board for the run: building and unmapping a board per input costs more than the reads.
// Each input unplugs every cage and loads the whole EEPROM of the one it plugs, and every
// transfer ends with a stop, so no input sees what an earlier one left.
struct Rig
{
    static constexpr std::uint32_t First = 0x40;

    Sim::SimulatedBoard board{BoardConfig()};
    AddressingSpace logic{board.HostAddress(Sim::SimulatedBoard::Second)};
    WishboneBusSpace window{logic, First};
    Sim::HarloQSfpModel& model =
        board.Attach(Sim::Window{Sim::SimulatedBoard::Second, First, Sim::HarloQSfpModel::Words},
                     std::make_unique<Sim::HarloQSfpModel>());
    IRequires_Nothing nothing;
    Harlo_QSfp cages{nothing, window, {0, 1, 2, 3, 4, 5, 6, 7}};

    Rig() { cages.ResolveRequirements(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ManualTimeSource clock(100);
    static ScopedTimeSource scoped(clock);
    static Rig rig;

    Fuzz::Input in(data, size);
    const int cage = in.Byte() & 3;
    const std::uint32_t at = in.Byte();
    const std::size_t count = in.Byte() % 40;
    const auto contents = in.Bytes(in.Left());
    std::vector<std::uint8_t> eeprom(Sim::TransceiverCage::IdBytes, 0);
    std::copy(contents.begin(), contents.begin() + std::min(contents.size(), eeprom.size()),
              eeprom.begin());
    for (int c = 0; c < 4; ++c)
        rig.model.Plug(c, false);
    rig.model.Plug(cage, true);
    rig.model.Cage(cage).Eeprom().Load(0, eeprom);

    I2CDeviceN* device = rig.cages.PortSfp(cage)->TransceiverI2c(0);
    if (device->ReadRegister(at) != eeprom[at])
        std::abort();
    std::vector<std::uint32_t> read(count);
    if (count == 0)
        return 0; // an empty read transfers nothing and reports so
    if (!device->ReadRegisters(at, read))
        std::abort();
    for (std::size_t i = 0; i < count; ++i)
        if (read[i] != eeprom[(at + i) % eeprom.size()])
            std::abort();
    return 0;
}
