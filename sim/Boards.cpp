/*
 * Builds simulated boards from a table of kinds, each with its PCI identity, region sizes, blocks
 * and options. To build one, the blocks are placed in table order, and a factory looks up
 * neighbours already on the board and joins them to its model with callbacks, so a block must come
 * after those its factory looks for. The callbacks hold plain pointers into the board's models and
 * read clocks and register words when called, so later changes take effect. Options are matched
 * and checked from text first, then applied once the blocks are in place, since they too look up
 * the models they alter.
 */
#include "sim/Boards.h"

#include "board/stream/PacketizerLayout.h"
#include "device/BoardDeviceDrivers.h"
#include "device/PciDeviceId.h"
#include "sim/PacketEngineModel.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/TarvoFpaCpldModel.h"
#include "sim/board/AlertModel.h"
#include "sim/board/AuroraModel.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/FlashRomModel.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/PacketizerModel.h"
#include "sim/board/PatternModeModel.h"
#include "sim/board/PlainRegistersModel.h"
#include "sim/board/SioPllModel.h"
#include "sim/board/ThermalModel.h"
#include "sim/buses/JtagTapModel.h"
#include "sim/chips/Ad9516Model.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/harlo/HarloBoard.h"
#include "sim/harlo/HarloTimeModulesModel.h"
#include "sim/melk/MelkTimingModel.h"
#include "sim/quessa/QuessaModels.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace Sim {

namespace {

using CorvaneKernel::MakerPciVendorId;
using MelkLayout = Corvane::MelkTimingLayout;

// The direction an input trigger alert carries.
constexpr std::uint32_t kInputTrigger = 1;

// For a model that is default-constructed and needs no neighbour: the context goes unused, and the
// template only gives such a model the signature the block table expects.
template <class Model> std::unique_ptr<BlockModel> Make(BlockContext&)
{
    return std::make_unique<Model>();
}

std::unique_ptr<BlockModel> PacketEngine(BlockContext& c)
{
    // The interface is dereferenced without a null test, so it must be on the board before this
    // factory runs. The model also gets the DMA memory handed to PlaceBlocks.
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
    // Only the last part of the board's path names the file: "/dev/x0" gives
    // "sorva-x0-config-flash.bin". A path with no slash is used whole, because rfind then returns
    // npos and adding 1 wraps it to 0.
    flash.stateName = "sorva-" + path.substr(path.rfind('/') + 1) + "-config-flash.bin";
    return std::make_unique<TarvoFpaCpldModel>(std::make_unique<FlashPairModel>(flash));
}

// The application reset restarts the packet engine's data path. The PCI logic version word
// lies in the engine's window, which reads it from board memory.
std::unique_ptr<BlockModel> Identity(BlockContext& c)
{
    auto model = std::make_unique<IdentityModel>();
    // The word is worked out from a default-constructed identity, not from the model made above,
    // and is stored once, while the board is being built.
    c.board.SetWord(SimulatedBoard::First, Corvane::IdentityLayout::PciLogicVersion,
                    IdentityModel::PciVersionWord(IdentityModel::Identity{}));
    // The callback keeps a bare pointer to the engine, so the engine has to live as long as the
    // identity block can see a reset. On a board without an engine no handler is set.
    if (auto* engine = c.board.Find<PacketEngineModel>())
        model->OnAppReset([engine] { engine->ResetDataPath(); });
    return model;
}

// Each board of the kind keeps its own flash contents.
std::unique_ptr<BlockModel> Flash(BlockContext& c)
{
    FlashRomModel::Options options;
    // Named by the board's number, unlike the configuration flash, which goes by path: board 0
    // uses "sorva-0.flash". Two boards built with the same number would name the same file.
    options.stateName = "sorva-" + std::to_string(c.number) + ".flash";
    return std::make_unique<FlashRomModel>(options);
}

// Alert packets travel like data packets; a hot board raises the temperature warning, a trigger
// the input takes raises the trigger alert, and every alert carries the board's time stamp.
std::unique_ptr<BlockModel> Alerts(BlockContext& c)
{
    auto model = std::make_unique<AlertModel>();
    // The callbacks below outlive this function, while the local unique_ptr is moved out on
    // return. The plain pointer stays good because moving the owner does not move the model.
    AlertModel* alerts = model.get();
    if (auto* engine = c.board.Find<PacketEngineModel>())
        model->SetSink([engine](AlertModel::Packet p) { engine->SendPacket(std::move(p)); });
    // The thermal block and the packetizer call into the alert model, not the other way round, so
    // both must already be placed. Were either placed later, its alert would never be connected
    // and nothing would report it.
    if (auto* thermal = c.board.Find<ThermalModel>())
        thermal->OnWarning([alerts](int degrees) { alerts->TemperatureWarning(degrees); });
    if (auto* packetizer = c.board.Find<PacketizerModel>())
        packetizer->OnTrigger([alerts] { alerts->Trigger(kInputTrigger); });
    // Captures the board itself, not the context, which is a local of PlaceBlocks and is gone once
    // the blocks are placed. The word is read anew at each call, so an alert gets the time stamp
    // of that moment.
    model->SetTimestampSource([&board = c.board] {
        return board.Word(SimulatedBoard::Second, Corvane::VitaPacketizerLayout::Window +
                                                      Corvane::VitaPacketizerLayout::Timestamp);
    });
    return model;
}

// The packetizer's data path feeds the packet engine; a run follows the external PPS when the
// VITA timestamp unit does, whose codes and loaded seconds the DSP firmware stamps its VITA
// packets with.
std::unique_ptr<BlockModel> Packetizer(BlockContext& c)
{
    auto model = std::make_unique<PacketizerModel>();
    // This is the first path the engine gets. DspFirmware later sets another one built around this
    // same path, so the firmware's block has to come after this one.
    if (auto* engine = c.board.Find<PacketEngineModel>())
        engine->SetDataPath(model->DataPath());
    // Both sources read the VITA window's words from board memory when asked. They therefore need
    // no pointer to the VITA packetizer's model, which the table places only later.
    model->SetTimestampControl([&board = c.board] {
        using V = Corvane::VitaPacketizerLayout;
        return board.Word(SimulatedBoard::Second, V::Window + V::TimestampControl);
    });
    model->SetTimestampSeconds([&board = c.board] {
        using V = Corvane::VitaPacketizerLayout;
        return board.Word(SimulatedBoard::Second, V::Window + V::Timestamp);
    });
    return model;
}

// The VITA packetizer's words read back as written; a load of the timestamp word sets the
// board's real-time clock to its seconds, at once or, following the external PPS, at the next
// pulse; the DSP firmware stamps its VITA packets from that clock.
std::unique_ptr<BlockModel> VitaPacketizer(BlockContext& c)
{
    auto model =
        std::make_unique<PlainRegistersModel>(PlainRegistersModel::VitaPacketizerResetValues());
    // The packetizer is told only that the timestamp word was written, not the value; it can fetch
    // the seconds through the source that the Packetizer factory gave it.
    if (auto* packetizer = c.board.Find<PacketizerModel>())
        model->OnWrite([packetizer](std::uint32_t index, std::uint32_t) {
            // The window begins at the timestamp word.
            if (index == 0)
                packetizer->TimestampLoaded();
        });
    return model;
}

// The input engine's run bit, software trigger and trigger configuration drive the packetizer's
// data path, which takes the front end's channel, decimation and test words when a run starts.
std::unique_ptr<BlockModel> FrontEnd(BlockContext& c)
{
    auto model = std::make_unique<FrontEndModel>();
    // The link runs both ways: the packetizer pulls words from the front end through SetFrontEnd,
    // while the front end pushes run, trigger and trigger configuration to the packetizer. Without
    // a packetizer the model is placed unconnected.
    if (auto* packetizer = c.board.Find<PacketizerModel>()) {
        FrontEndModel* frontEnd = model.get();
        packetizer->SetFrontEnd([frontEnd](std::uint32_t word) { return frontEnd->Word(word); });
        model->OnInputRun([packetizer](bool run) { packetizer->InputRun(run); });
        model->OnInputTrigger([packetizer] { packetizer->SoftwareTrigger(); });
        model->OnInputTriggerConfig(
            [packetizer](std::uint32_t word) { packetizer->InputTriggerConfig(word); });
    }
    return model;
}

// The AD9516's ADC output is the sample clock of the data path.
std::unique_ptr<BlockModel> Ad9516(BlockContext& c)
{
    auto model = std::make_unique<BoardAd9516Model>();
    // A function is handed over, not a frequency, so a clock reprogrammed after the board is built
    // is seen the next time the packetizer asks.
    if (auto* packetizer = c.board.Find<PacketizerModel>())
        packetizer->SetSampleClock([pll = model.get()] { return pll->SampleClock(); });
    return model;
}

// The DSP firmware samples the ADC at the AD9516's clock, in the bits the logic's revision
// gives it, and sends its outputs through the packetizer's streams, ahead of the raw samples.
std::unique_ptr<BlockModel> DspFirmware(BlockContext& c)
{
    auto model = std::make_unique<DspFirmwareModel>();
    // This is the plain AD9516 clock. AdcCalibrator, placed later in the table, sets the source
    // again with its multiplier included.
    if (auto* pll = c.board.Find<BoardAd9516Model>())
        model->SetSampleClock([pll] { return pll->SampleClock(); });
    if (auto* identity = c.board.Find<IdentityModel>())
        model->SetAdcBits([identity] {
            // The revision is looked up at each call, so the ADC width follows the identity the
            // model has at that time, not the one it had when the board was built.
            return Corvane::IdentityLayout::AdcBits(identity->CurrentIdentity().revision);
        });
    auto* packetizer = c.board.Find<PacketizerModel>();
    model->SetPacketizer(packetizer);
    // The firmware's path takes the packetizer's path as its argument and is then given to the
    // engine in its place, so both the engine and the packetizer are needed. If either is missing,
    // the engine keeps the path it had.
    if (auto* engine = c.board.Find<PacketEngineModel>(); engine && packetizer)
        engine->SetDataPath(model->DataPath(packetizer->DataPath()));
    return model;
}

// The ADC set up by its calibration for a clock above 1.8 GHz samples on both edges of the
// AD9516's clock: the data path and the DSP firmware run at twice that clock.
std::unique_ptr<BlockModel> AdcCalibrator(BlockContext& c)
{
    auto model = std::make_unique<AdcCalibratorModel>();
    AdcCalibratorModel* calibrator = model.get();
    // The packetizer gets the multiplier on its own because it already has its clock source from
    // the Ad9516 factory. The DSP firmware below has only one source, so there the product is
    // given.
    if (auto* packetizer = c.board.Find<PacketizerModel>())
        packetizer->SetClockMultiplier([calibrator] { return calibrator->ClockMultiplier(); });
    auto* pll = c.board.Find<BoardAd9516Model>();
    // Sets the firmware's clock source a second time, so this block must follow DspFirmware; in
    // the other order the plain clock would be set last and the multiplier lost. A multiplier of 2
    // turns 2 GHz into 4 GHz.
    if (auto* dsp = c.board.Find<DspFirmwareModel>(); dsp && pll)
        dsp->SetSampleClock(
            [pll, calibrator] { return pll->SampleClock() * calibrator->ClockMultiplier(); });
    return model;
}

// DSP firmware profiles and faults.
template <void (*Change)(DspFirmwareModel::Profile&)> void DspProfile(SimulatedBoard& board)
{
    // The current profile is copied, changed in one respect and set back whole, so options add up:
    // "noddc" followed by "duc" leaves both changes in force. The change is a template argument so
    // that each instance is a plain function of the board, as an option needs. A board without DSP
    // firmware is left as it is.
    if (auto* dsp = board.Find<DspFirmwareModel>()) {
        auto profile = dsp->CurrentProfile();
        Change(profile);
        dsp->SetProfile(profile);
    }
}

void NoDdc(DspFirmwareModel::Profile& p)
{
    p.ddc = false;
}

// Writes the same field as TwoFft, so if both are applied the later one decides the number of
// cores.
void NoFft(DspFirmwareModel::Profile& p)
{
    p.fftCores = 0;
}

void TwoFft(DspFirmwareModel::Profile& p)
{
    p.fftCores = 2;
}

void WithDuc(DspFirmwareModel::Profile& p)
{
    p.duc = true;
}

// The bits a sample (an I/Q part or a real value) of the DDC module can have: the widths the
// codes of its configuration word give (DspLayout::SampleWidth).
constexpr double kDdcSampleWidths[] = {8, 16, 24, 32};

// The DDC module's configuration word gives the width's code, its other bits kept.

void DdcSampleWidth(SimulatedBoard& board, double bits)
{
    using L = Corvane::DspLayout;
    auto* dsp = board.Find<DspFirmwareModel>();
    if (dsp == nullptr)
        return;
    // An all-ones word read through the field gives its highest code, and one more is the number
    // of codes. A field of two bits gives 3, so codes 0 to 3 are tried.
    const std::uint32_t codes = L::SampleWidthCode.Get(~0u) + 1;
    std::uint32_t code = 0;
    // Searches for the code by decoding each in turn, so the width table stays in DspLayout alone.
    // The bound is tested first, so no code beyond the field is decoded. The cast drops a
    // fraction, but Choose lets only the listed whole widths through.
    while (code < codes && L::SampleWidth(code) != static_cast<unsigned>(bits))
        ++code;
    // No code gives this width, so the profile stays untouched; going on would put a code that
    // does not fit into the field.
    if (code == codes)
        return;
    auto profile = dsp->CurrentProfile();
    // The field is cleared before the new code is put in, as OR alone would mix the old and new
    // codes. Bits outside the field survive, such as the one DdcReal sets, so "width" and "real"
    // can be combined.
    profile.ddcConfig =
        (profile.ddcConfig & ~L::SampleWidthCode.Mask()) | L::SampleWidthCode.Put(code);
    dsp->SetProfile(profile);
}

// Its I/Q-off bit: real samples in place of I/Q pairs.
void DdcReal(DspFirmwareModel::Profile& p)
{
    // OR sets this one bit and keeps the sample width's code that DdcSampleWidth may have put in
    // the same word.
    p.ddcConfig |= 1u << Corvane::DspLayout::ConfigIqOffBit;
}

void DspOverflow(SimulatedBoard& board)
{
    if (auto* dsp = board.Find<DspFirmwareModel>())
        dsp->SetOverflowFlags(0x1);
}

// The reset values come as a function in the template argument, so each register block gets its
// own factory of the common signature. The function runs whenever a block is made, so boards do
// not share their words.
template <std::vector<std::uint32_t> (*ResetValues)()>
std::unique_ptr<BlockModel> Registers(BlockContext&)
{
    return std::make_unique<PlainRegistersModel>(ResetValues());
}

// The window is a template argument so that the number of words comes from the window itself. A
// row must name the same window in both places, or the block's size will not match its placement.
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

// Faults of the logic space leave the packet interface and engine (PCI space) working.
void LogicZeros(SimulatedBoard& board)
{
    // Sets the answer for the whole second region, not for single models. LogicOnes sets the
    // answer of that same region, so the two cannot hold together.
    board.SetAnswer(SimulatedBoard::Second, SimulatedBoard::Answer::Zeros);
}

void LogicOnes(SimulatedBoard& board)
{
    board.SetAnswer(SimulatedBoard::Second, SimulatedBoard::Answer::Ones);
}

void Ad9516NeverLocks(SimulatedBoard& board)
{
    if (auto* pll = board.Find<BoardAd9516Model>())
        pll->chip.SetNeverLock(true);
}

// The -0 part, whose VCO range (2.55 to 2.95 GHz) makes other sample rates than the default -4.
void Ad9516PartZero(SimulatedBoard& board)
{
    // Changes only the part number the chip model carries; the entry is taken from the layout's
    // list, so the driver and the simulation share one definition.
    if (auto* pll = board.Find<BoardAd9516Model>())
        pll->chip.SetPartId(Corvane::Ad9516Layout::PartIds[0]);
}

// A clock at the AD9516's clock input, which the chip divides and distributes in place of its
// VCO when the board runs on its external clock.
void Ad9516ClockInput(SimulatedBoard& board, double mhz)
{
    // The option is given in MHz and the chip model gets hertz: 100 becomes 100000000.
    if (auto* pll = board.Find<BoardAd9516Model>())
        pll->chip.SetClockInput(mhz * 1e6);
}

void Unpaced(SimulatedBoard& board)
{
    if (auto* packetizer = board.Find<PacketizerModel>())
        packetizer->SetUnpaced(true);
}

void PpsEverySecond(SimulatedBoard& board)
{
    if (auto* packetizer = board.Find<PacketizerModel>())
        packetizer->SetPpsEverySecond(true);
}

// Melk timing module faults.
// Harlo carrier faults.
void HarloZeros(SimulatedBoard& board)
{
    // Both regions are silenced here, whereas the "zeros" option of the first kind leaves its PCI
    // space answering.
    board.SetAnswer(SimulatedBoard::First, SimulatedBoard::Answer::Zeros);
    board.SetAnswer(SimulatedBoard::Second, SimulatedBoard::Answer::Zeros);
}

void HarloNeverLocks(SimulatedBoard& board)
{
    if (auto* pll = board.Find<HarloLmkModel>())
        pll->Chip().SetNeverLock(true);
}

void HarloNoFix(SimulatedBoard& board)
{
    if (auto* modules = board.Find<HarloTimeModulesModel>())
        modules->SetCsacFix(false);
}

void HarloIeeeNeverLocks(SimulatedBoard& board)
{
    if (auto* modules = board.Find<HarloTimeModulesModel>())
        modules->SetIeeeLock(HarloTimeModulesModel::Lock::Never);
}

void MelkZeros(SimulatedBoard& board)
{
    // Only the first region is silenced; the second keeps its normal answer.
    board.SetAnswer(SimulatedBoard::First, SimulatedBoard::Answer::Zeros);
}

void MelkNeverLocks(SimulatedBoard& board)
{
    if (auto* melk = board.Find<MelkTimingModel>())
        melk->Clock().SetNeverLock(true);
}

void MelkGpsSilent(SimulatedBoard& board)
{
    if (auto* melk = board.Find<MelkTimingModel>())
        melk->SetGpsSilent(true);
}

// The highest clock the AD9516's clock input is given.
constexpr double kMaxClockInputMhz = 10000.0;

// Sizes in bytes: 0x80000 is 512 KiB or 131072 words of 32 bits, and 0x100000 is 1 MiB or 262144
// words. Windows count in words, so divide by four before comparing them with these.
constexpr std::uint32_t kFirstRegionBytes = 0x80000;
constexpr std::uint32_t kSecondRegionBytes = 0x100000;

// One line per block: its window, then its factory. The engine follows the interface placed
// before it.
const std::vector<BoardKind>& Kinds()
{
    // Built at the first call and kept until the program ends, so pointers to its kinds and
    // options stay valid. Rows follow what the factories look up, not addresses: moving
    // AdcCalibrator before DspFirmware, for instance, would cost the firmware its clock
    // multiplier. An option that takes a value has a null plain function and carries its function
    // in the value part. For "width" the limits of 0.0 are not used, because its list of widths
    // decides.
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
             {PacketizerModel::kWindow, Packetizer},
             {AlertModel::kWindow, Alerts},
             {FlashRomModel::kWindow, Flash},
             {FrontEndModel::kWindow, FrontEnd},
             {BoardAd9516Model::kWindow, Ad9516},
             {DspFirmwareModel::kWindow, DspFirmware},
             {SioPllModel::kWindow, Make<SioPllModel>},
             {PlainRegistersModel::kDigitalIoWindow, Zeros<PlainRegistersModel::kDigitalIoWindow>},
             {PlainRegistersModel::kInputPriWindow, Zeros<PlainRegistersModel::kInputPriWindow>},
             {AdcSpiModel::kWindow, Make<AdcSpiModel>},
             {AdcCalibratorModel::kWindow, AdcCalibrator},
             {PlainRegistersModel::kVitaPacketizerWindow, VitaPacketizer},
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
         },
         {
             {"zeros",
              "the logic space reads all zeros and takes no write (a board that answers nothing)",
              LogicZeros, "ones"},
             {"ones", "the logic space reads all ones and takes no write", LogicOnes, "zeros"},
             {"nolock", "the AD9516 never locks", Ad9516NeverLocks},
             {"pll0", "the AD9516 is the -0 part (VCO 2.55 to 2.95 GHz)", Ad9516PartZero},
             {"clkin",
              "a clock at the AD9516's clock input, of the frequency given",
              nullptr,
              {},
              {Ad9516ClockInput, "MHz", 0.0, kMaxClockInputMhz}},
             {"fast", "data as fast as credit allows, without the sample clock's pace", Unpaced},
             {"pps", "an external PPS reaches the board: a pulse at every whole second of UTC",
              PpsEverySecond},
             {"noddc", "the DSP firmware carries no DDC module", DspProfile<NoDdc>},
             {"nofft", "the DSP firmware carries no spectral module", DspProfile<NoFft>, "fft2"},
             {"fft2", "the DSP firmware carries two FFT cores", DspProfile<TwoFft>, "nofft"},
             {"duc", "the DSP firmware carries a DUC module", DspProfile<WithDuc>},
             {"width",
              "the DDC module's samples (I/Q parts or real samples) are of that many bits",
              nullptr,
              {},
              {DdcSampleWidth, "bits", 0.0, 0.0, kDdcSampleWidths}},
             {"real", "the DDC module sends real samples, not I/Q pairs", DspProfile<DdcReal>},
             {"dspoverflow", "every DSP overflow monitor reports an overflow", DspOverflow},
         }},
        {"harlo",
         {MakerPciVendorId, Corvane::HarloDeviceDriver::DeviceId},
         "Harlo Board",
         kFirstRegionBytes,
         kSecondRegionBytes,
         HarloBoard::Blocks(),
         {
             {"zeros", "the carrier reads all zeros and takes no write (it answers nothing)",
              HarloZeros},
             {"nolock", "the LMK04820 never locks", HarloNeverLocks},
             {"nofix", "the CSAC module reports no fix", HarloNoFix},
             {"ieeenolock", "the IEEE-1588 module's PLL never locks", HarloIeeeNeverLocks},
         }},
        {"quessa",
         {MakerPciVendorId, Corvane::QuessaDeviceDriver::DeviceId},
         "Quessa",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {
             {QuessaIdentityModel::kWindow, QuessaBoard::Identity},
             {QuessaEepromModel::kWindow, QuessaBoard::Eeprom},
             {QuessaBoard::kClockControlWindow, QuessaBoard::ClockControl},
             {QuessaPllModel::kWindow, QuessaBoard::Pll},
             {FmcTriggerModel::QuessaWindow(), QuessaBoard::Trigger},
             {QuessaBoard::kSerDesWindow, QuessaBoard::SerDes},
             {QuessaBoard::kPriWindow, QuessaBoard::Pri},
             {QuessaBoard::kFlashWindow, QuessaBoard::Flash},
             {QuessaBoard::kThermalWindow, QuessaBoard::Thermal},
         },
         {
             {"zeros", "the logic space reads all zeros and takes no write (it answers nothing)",
              QuessaBoard::LogicZeros},
             {"novalid", "the SerDes modules never report valid data at any clock delay",
              QuessaBoard::NeverValid},
         }},
        {"melk",
         {MakerPciVendorId, Corvane::Melk_TimingDeviceDriver::DeviceId},
         "MelkTiming",
         kFirstRegionBytes,
         kSecondRegionBytes,
         {
             {MelkTimingModel::kWindow, MelkTimingModel::Make},
             {MelkTimingModel::WordWindow(MelkLayout::PmcEeprom), MelkTimingModel::MakeEepromBus},
             {MelkTimingModel::WordWindow(MelkLayout::Jtag), Make<JtagTapModel>},
             {MelkTimingModel::WordWindow(MelkLayout::ClockControl),
              MelkTimingModel::MakeClockControl},
             {MelkTimingModel::WordWindow(MelkLayout::ClockSerialData),
              MelkTimingModel::MakeClockData},
             {MelkTimingModel::WordWindow(MelkLayout::InputMux), MelkTimingModel::MakeInputMux},
             {MelkTimingModel::WordWindow(MelkLayout::OutputMux), MelkTimingModel::MakeOutputMux},
             {MelkTimingModel::WordWindow(MelkLayout::PxiMux), MelkTimingModel::MakePxiMux},
             {MelkTimingModel::WordWindow(MelkLayout::VcxoI2C), MelkTimingModel::MakeVcxoBus},
             {MelkTimingModel::WordWindow(MelkLayout::InputMuxControl),
              MelkTimingModel::MakeReferenceBus},
         },
         {
             {"zeros", "the module's logic reads all zeros and takes no write (it answers nothing)",
              MelkZeros},
             {"nolock", "the CDCE72010 never locks", MelkNeverLocks},
             {"nogps", "the GPS receiver sends no sentences", MelkGpsSilent},
         }},
    };
    return kinds;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The form of std::equal with both ends returns false for different lengths, so "pps" does not
    // match "pps2" and the shorter name is not read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, which a signed char gives
        // for bytes above 127; hence the cast of each character.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// Copies the kind's values into a new configuration, so a board does not depend on the table entry
// for them.
SimulatedBoard::Config BoardKind::Config() const
{
    SimulatedBoard::Config config;
    config.pci = pci;
    config.description = std::string(description);
    config.firstRegionBytes = firstRegionBytes;
    config.secondRegionBytes = secondRegionBytes;
    return config;
}

// Ignores case and returns the first match, or null when the kind has no such option. The pointer
// leads into this kind's own list, so it is good only as long as the kind is.
const BoardOption* BoardKind::FindOption(std::string_view name) const
{
    for (const auto& option : options)
        if (SameName(option.name, name))
            return &option;
    return nullptr;
}

// Turns "name" or "name=value" into an option with its checked value, or throws
// std::invalid_argument with a message that says what would be accepted. No board is touched, so a
// bad text can be refused before anything is built. `item` is the longer text to quote in
// messages; when empty, `text` is quoted.
ChosenOption BoardKind::Choose(std::string_view text, std::string_view item) const
{
    const std::string in(item.empty() ? text : item);
    const auto equals = text.find('=');
    // Without an equals sign the position is npos and substr takes the whole text. Only the first
    // sign splits: " clkin = 100" gives "clkin" and "100", while "clkin=1=2" leaves "1=2", which
    // the number check refuses.
    const std::string name(Platform::Trim(text.substr(0, equals)));
    const BoardOption* option = FindOption(name);
    if (option == nullptr) {
        std::string known;
        for (const auto& each : options)
            known += (known.empty() ? "" : ", ") + each.Shown();
        // The local `name` hides the member, so the kind's own name needs `this`.
        throw std::invalid_argument("unknown option \"" + name + "\" in \"" + in +
                                    "\" (board kind \"" + std::string(this->name) + "\" has " +
                                    (known.empty() ? "no options" : "options: " + known) + ")");
    }
    // Messages from here on use the table's spelling, so "CLKIN" is reported as "clkin".
    const std::string shown(option->name);
    if (!option->TakesValue()) {
        // Tests for the sign, not for text after it, so "fast=" is refused just as "fast=1" is.
        if (equals != std::string_view::npos)
            throw std::invalid_argument("option \"" + shown + "\" in \"" + in +
                                        "\" takes no value");
        return {option};
    }
    const BoardOption::Value& rule = option->value;
    // A stream drops trailing zeros, so the limits read "0" and "10000", where std::to_string
    // would give "0.000000" and "10000.000000".
    const auto shownNumber = [](double x) {
        std::ostringstream text;
        text << x;
        return text.str();
    };
    // Worded before the value is looked at, because both refusals below quote it. "clkin" gives "a
    // number of MHz above 0, at most 10000", and "width" gives "8, 16, 24 or 32 bits".
    std::string range;
    if (rule.only.empty()) {
        range = "a number of " + std::string(rule.unit) + " above " + shownNumber(rule.above) +
                ", at most " + shownNumber(rule.atMost);
    } else {
        // The separator goes before each number: none at index 0, " or " at the last index, a
        // comma otherwise. A list of one number gets no separator, as index 0 is tested first.
        for (std::size_t i = 0; i < rule.only.size(); ++i)
            range += (i == 0                      ? ""
                      : i + 1 == rule.only.size() ? " or "
                                                  : ", ") +
                     shownNumber(rule.only[i]);
        range += ' ';
        range += rule.unit;
    }
    if (equals == std::string_view::npos)
        throw std::invalid_argument("option \"" + shown + "\" in \"" + in + "\" takes a value, " +
                                    shown + "=" + std::string(rule.unit) + " (" + range + ")");
    // Copied into a std::string because strtod needs a terminating zero, which a string_view does
    // not promise.
    const std::string number(Platform::Trim(text.substr(equals + 1)));
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // make a good number look bad.
    errno = 0;
    const double value = std::strtod(number.c_str(), &end);
    // An empty text needs its own test, since strtod then stops at the start, which is also the
    // end. "16bits" fails for its unread tail, and "nan" and "inf" for not being finite. Without a
    // list the lower limit is excluded and the upper included: "clkin" refuses 0 and takes 10000.
    // List values are compared exactly, which works because small whole numbers are exact in a
    // double; "1.6e1" is taken as 16.
    if (number.empty() || end != number.c_str() + number.size() || errno == ERANGE ||
        !std::isfinite(value) ||
        (rule.only.empty()
             ? !(value > rule.above && value <= rule.atMost)
             : std::find(rule.only.begin(), rule.only.end(), value) == rule.only.end()))
        throw std::invalid_argument("bad value \"" + number + "\" of option \"" + shown +
                                    "\" in \"" + in + "\" (" + range + ")");
    return {option, value};
}

// The form used in the list of known options: "clkin=MHz" for one that takes a value, with the
// unit in the value's place, and plain "fast" for one that does not.
std::string BoardOption::Shown() const
{
    std::string shown(name);
    if (TakesValue()) {
        shown += '=';
        shown += value.unit;
    }
    return shown;
}

// Calls whichever function the option's kind uses; the other may be null in the table. The value
// is passed on unchecked, as Choose has done that, and `option` must not be null.
void ChosenOption::Apply(SimulatedBoard& board) const
{
    if (option->TakesValue())
        option->value.apply(board, value);
    else
        option->apply(board);
}

const std::vector<BoardKind>& BoardKinds()
{
    return Kinds();
}

// Ignores case, and null means no kind has the name. A pointer returned here stays valid for the
// rest of the program, because the table is static.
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
    // The factory runs as an argument of AttachModel, so its own block is not yet on the board and
    // a lookup finds only blocks from earlier rows. The one context serves them all and ends with
    // this function.
    for (const auto& block : blocks)
        board.AttachModel(block.window, block.make(context));
}

std::unique_ptr<SimulatedBoard> BuildBoard(const BoardKind& kind, DmaMemory& dma,
                                           std::size_t number,
                                           std::span<const BoardOption* const> options)
{
    std::vector<ChosenOption> chosen;
    // A bare option brings no value, so the entry keeps its default one. The pointers must not be
    // null, because Apply reads through them.
    for (const BoardOption* option : options)
        chosen.push_back({option});
    return BuildChosenBoard(kind, dma, number, chosen);
}

std::unique_ptr<SimulatedBoard> BuildChosenBoard(const BoardKind& kind, DmaMemory& dma,
                                                 std::size_t number,
                                                 std::span<const ChosenOption> options)
{
    auto board = std::make_unique<SimulatedBoard>(kind.Config());
    PlaceBlocks(*board, kind.blocks, dma, number);
    // Options run in the order given, so of two that change the same setting the later one wins.
    // If a factory or an option throws, the unique_ptr destroys the half-built board.
    for (const ChosenOption& option : options)
        option.Apply(*board);
    return board;
}

} // namespace Sim
