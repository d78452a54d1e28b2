#include "sim/Boards.h"

#include "device/BoardDeviceDrivers.h"
#include "device/PciDeviceId.h"
#include "sim/PacketEngineModel.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/TarvoFpaCpldModel.h"
#include "sim/board/AlertModel.h"
#include "sim/board/AuroraModel.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/PatternModeModel.h"
#include "sim/board/PlainRegistersModel.h"
#include "sim/board/SpiFlashModel.h"
#include "sim/board/ThermalModel.h"

#include <algorithm>
#include <cctype>

namespace Sim {

namespace {

using CorvaneKernel::MakerPciVendorId;

template <class Model> std::unique_ptr<BlockModel> Make(BlockContext&)
{
    return std::make_unique<Model>();
}

std::unique_ptr<BlockModel> PacketEngine(BlockContext& c)
{
    return std::make_unique<PacketEngineModel>(*c.board.Find<PacketInterfaceModel>(), c.dma);
}

std::unique_ptr<BlockModel> Timer1(BlockContext&)
{
    return PacketTimerModel::Timer1();
}

std::unique_ptr<BlockModel> Timer2(BlockContext&)
{
    return PacketTimerModel::Timer2();
}

// The configuration flash keeps its contents in the state folder, one file per board.
std::unique_ptr<BlockModel> ConfigurationFlash(BlockContext& c)
{
    const std::string& path = c.board.Path();
    FlashPairModel::Config flash;
    flash.stateName = "sorva-" + path.substr(path.rfind('/') + 1) + "-config-flash.bin";
    return std::make_unique<TarvoFpaCpldModel>(std::make_unique<FlashPairModel>(flash));
}

// The application reset restarts the packet engine's data path.
std::unique_ptr<BlockModel> Identity(BlockContext& c)
{
    auto model = std::make_unique<IdentityModel>();
    if (auto* engine = c.board.Find<PacketEngineModel>())
        model->OnAppReset([engine] { engine->ResetDataPath(); });
    return model;
}

// Each board of the kind keeps its own flash contents.
std::unique_ptr<BlockModel> Flash(BlockContext& c)
{
    SpiFlashModel::Options options;
    options.stateName = "sorva-" + std::to_string(c.number) + ".flash";
    return std::make_unique<SpiFlashModel>(options);
}

// Alert packets travel like data packets; a hot board raises the temperature warning.
std::unique_ptr<BlockModel> Alerts(BlockContext& c)
{
    auto model = std::make_unique<AlertModel>();
    if (auto* engine = c.board.Find<PacketEngineModel>())
        model->SetSink([engine](AlertModel::Packet p) { engine->SendPacket(std::move(p)); });
    if (auto* thermal = c.board.Find<ThermalModel>())
        thermal->OnWarning(
            [alerts = model.get()](int degrees) { alerts->TemperatureWarning(degrees); });
    return model;
}

template <std::vector<std::uint32_t> (*ResetValues)()>
std::unique_ptr<BlockModel> Registers(BlockContext&)
{
    return std::make_unique<PlainRegistersModel>(ResetValues());
}

template <const Window& W> std::unique_ptr<BlockModel> Zeros(BlockContext&)
{
    return std::make_unique<PlainRegistersModel>(PlainRegistersModel::Zeros(W.count));
}

// Ports 0 and 1 carry transceivers; ports 2 and 3 only link words. All absent by default.
template <int Port> std::unique_ptr<BlockModel> Aurora(BlockContext&)
{
    AuroraPortModel::Options options;
    options.transceivers = Port < 2;
    return std::make_unique<AuroraPortModel>(options);
}

constexpr std::uint32_t kFirstRegionBytes = 0x80000;
constexpr std::uint32_t kSecondRegionBytes = 0x100000;

// One line per block: its window, then its factory. The engine follows the interface placed
// before it.
const std::vector<BoardKind>& Kinds()
{
    static const std::vector<BoardKind> kinds = {
        {"sorva",
         {MakerPciVendorId, Corvane::TarvoDeviceDriver::DeviceId},
         "Tarvo-Sorva",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {
             {PacketInterfaceModel::kWindow, Make<PacketInterfaceModel>},
             {PacketEngineModel::kWindow, PacketEngine},
             {PacketTimerModel::kTimer1Window, Timer1},
             {PacketTimerModel::kTimer2Window, Timer2},
             {TarvoFpaCpldModel::kWindow, ConfigurationFlash},
             {IdentityModel::kWindow, Identity},
             {PatternModeModel::kWindow, Make<PatternModeModel>},
             {PlainRegistersModel::kDepacketizerWindow,
              Registers<PlainRegistersModel::DepacketizerResetValues>},
             {ThermalModel::kWindow, Make<ThermalModel>},
             {PlainRegistersModel::kPacketizerWindow,
              Registers<PlainRegistersModel::PacketizerResetValues>},
             {AlertModel::kWindow, Alerts},
             {SpiFlashModel::kWindow, Flash},
             {FrontEndModel::kWindow, Make<FrontEndModel>},
             {PlainRegistersModel::kInputPriWindow, Zeros<PlainRegistersModel::kInputPriWindow>},
             {AdcSpiModel::kWindow, Make<AdcSpiModel>},
             {AdcCalibratorModel::kWindow, Make<AdcCalibratorModel>},
             {PlainRegistersModel::kVitaPacketizerWindow,
              Registers<PlainRegistersModel::VitaPacketizerResetValues>},
             {PlainRegistersModel::kAdcCalibrationWindow,
              Zeros<PlainRegistersModel::kAdcCalibrationWindow>},
             {PlainRegistersModel::kDacCommonWindow, Zeros<PlainRegistersModel::kDacCommonWindow>},
             {PlainRegistersModel::kOutputPriWindow, Zeros<PlainRegistersModel::kOutputPriWindow>},
             {PlainRegistersModel::kDacLatencyWindow,
              Zeros<PlainRegistersModel::kDacLatencyWindow>},
             {PlainRegistersModel::kVitaDepacketizerWindow,
              Registers<PlainRegistersModel::VitaDepacketizerResetValues>},
             {PlainRegistersModel::kDacCalibrationWindow,
              Zeros<PlainRegistersModel::kDacCalibrationWindow>},
             {AuroraPortModel::kPortWindows[0], Aurora<0>},
             {AuroraPortModel::kPortWindows[2], Aurora<2>},
             {AuroraPortModel::kPortWindows[1], Aurora<1>},
             {AuroraPortModel::kPortWindows[3], Aurora<3>},
         }},
        {"harlo",
         {MakerPciVendorId, Corvane::HarloDeviceDriver::DeviceId},
         "Harlo Board",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {}},
        {"quessa",
         {MakerPciVendorId, Corvane::QuessaDeviceDriver::DeviceId},
         "Quessa",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {}},
        {"melk",
         {MakerPciVendorId, Corvane::Melk_TimingDeviceDriver::DeviceId},
         "MelkTiming",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {}},
    };
    return kinds;
}

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

SimulatedBoard::Config BoardKind::Config() const
{
    SimulatedBoard::Config config;
    config.pci = pci;
    config.description = std::string(description);
    config.firstRegionBytes = firstRegionBytes;
    config.secondRegionBytes = secondRegionBytes;
    return config;
}

const std::vector<BoardKind>& BoardKinds()
{
    return Kinds();
}

const BoardKind* FindBoardKind(std::string_view name)
{
    for (const auto& kind : Kinds())
        if (SameName(kind.name, name))
            return &kind;
    return nullptr;
}

void PlaceBlocks(SimulatedBoard& board, std::span<const BlockPlacement> blocks, DmaMemory& dma,
                 std::size_t number)
{
    BlockContext context{board, dma, number};
    for (const auto& block : blocks)
        board.AttachModel(block.window, block.make(context));
}

std::unique_ptr<SimulatedBoard> BuildBoard(const BoardKind& kind, DmaMemory& dma,
                                           std::size_t number)
{
    auto board = std::make_unique<SimulatedBoard>(kind.Config());
    PlaceBlocks(*board, kind.blocks, dma, number);
    return board;
}

} // namespace Sim
