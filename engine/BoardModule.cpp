/*
 * Runs one board for its provider: opens and closes it, sets its clocks, trigger, packet size and
 * alerts, and answers questions about its state and data sizes. Settings are fetched from the
 * provider when a call needs them, so a change takes effect at the next call that reads it. Open
 * marks the board as open only after the device has opened, its logic has answered and the reset
 * has succeeded. Failures on that way are posted as status texts instead of being thrown. The
 * packet and frame sizes are worked out in 32-bit words, with FrameWords as their common base.
 */
#include "engine/BoardModule.h"

#include "board/frontend/FrontEnd.h"
#include "board/frontend/SorvaConverters.h"
#include "board/map/FieldValues.h"
#include "clocks/TimebaseDevice.h"
#include "console/FiclIo.h"
#include "device/OsDevice.h"
#include "engine/AppConstants.h"
#include "engine/FramedPackets.h"
#include "engine/Provider.h"
#include "engine/ProviderSettings.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketDeviceMap.h"
#include "streaming/VitaPacketStream.h"
#include "support/OstrelException.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <sstream>

namespace Corvane {

namespace {

constexpr std::uint32_t MiB = 1024 * 1024;

// A selection the board takes only as 0 or 1: anything else counts as 0.
int Selection(int value)
{
    static constexpr std::array<int, 2> Choices{0, 1};
    return value >= 0 && value < static_cast<int>(Choices.size()) ? Choices[value] : 0;
}

// Setting i of the alert enables belongs to this alert of the board.
constexpr std::array<int, 6> AlertEntries{TarvoAlertSystem::TimestampRollover,
                                          TarvoAlertSystem::SoftwareAlert,
                                          TarvoAlertSystem::TemperatureWarning,
                                          TarvoAlertSystem::VitaFramerOverflow,
                                          TarvoAlertSystem::Trigger,
                                          TarvoAlertSystem::InputOverrange};

} // namespace

std::unique_ptr<Tarvo_Sorva_Drc> Tarvo_Sorva_Drc::Create(Drc_Provider* owner)
{
    return std::make_unique<Tarvo_Sorva_Drc>(owner);
}

// The provider is used later without a null test, so it has to be given and to outlive this
// object.
Tarvo_Sorva_Drc::Tarvo_Sorva_Drc(Drc_Provider* owner) : m_owner(owner) {}

Tarvo_Sorva_Drc::~Tarvo_Sorva_Drc() = default;

const Drc_ProviderSettings& Tarvo_Sorva_Drc::Settings() const
{
    return m_owner->Settings();
}

void Tarvo_Sorva_Drc::PostStatusMessage(const std::string& text)
{
    StatusPin.Fire(ProcessStatusEvent(text));
}

// Rounds down to a multiple of 4 MB, with at least 4 and at most MaxBusMasterMegabytes. A request
// of 3 or -5 gives 4, and 10 gives 8 where the maximum allows it.
int Tarvo_Sorva_Drc::BusMasterMegabytes(int requested)
{
    const int n = requested / 4;
    return n <= 0 ? 4 : std::min(n * 4, MaxBusMasterMegabytes);
}

void Tarvo_Sorva_Drc::Open()
{
    const Drc_ProviderSettings& settings = Settings();
    // The pointer may be null; the phase detector setting is then passed over.
    if (IAd951xPll* pll = m_board.RawClockDevices().Pll())
        pll->SetPfdFrequency(settings.PhaseDetectorFrequency);
    // Once a stream has stopped, the handler turns off both the software trigger and the trigger
    // enable.
    m_board.OnAfterStreamStop.Connect(this, &Tarvo_Sorva_Drc::TriggersOff);
    m_board.OnAfterStreamStop.SetSynchronization(2);
    BindAlertHandlers();

    const int megabytes = BusMasterMegabytes(settings.BMSize);
    const auto& bmSize = Drc_ProviderSettings::Rules().BMSize;
    // A size the rule refuses does not stop the open: it is reported together with the size used
    // in its place.
    if (!bmSize.Admits(settings.BMSize))
        PostStatusMessage(bmSize.Keep(settings.BMSize, megabytes).Refusal);
    // Converted to unsigned before multiplying, so the byte count fits 32 bits for anything below
    // 4096 MB; 64 MB gives 67108864.
    m_board.SetIncomingBusMasterSize(static_cast<std::uint32_t>(megabytes) * MiB);
    m_board.SetOutgoingBusMasterSize(MiB);
    m_board.SetTarget(m_owner->Target());
    // Cleared before the attempt, so each early return below leaves the board marked as not open.
    m_open = false;
    m_answersNothing = false;
    try {
        m_board.Open();
        PostStatusMessage("Bus master size: " + std::to_string(megabytes) + " MB");
    } catch (const std::exception& e) {
        PostStatusMessage("Module Device Open Failure:");
        PostStatusMessage(e.what());
        return;
    } catch (...) {
        PostStatusMessage("Module Device Open Failure: Unknown Exception");
        return;
    }
    // CheckLogicAnswers has already posted the reason and closed the device, so nothing is left to
    // undo here.
    if (!CheckLogicAnswers())
        return;
    // A board that opened but cannot be reset is not usable: close it again and stay closed,
    // so the provider never connects a stream to it.
    try {
        m_board.Reset();
    } catch (const std::exception& e) {
        PostStatusMessage("Module Device Open Failure:");
        PostStatusMessage(e.what());
        CloseAfterFailedReset();
        return;
    } catch (...) {
        PostStatusMessage("Module Device Open Failure: Unknown Exception");
        CloseAfterFailedReset();
        return;
    }
    // Close and the core counts go by this flag, so it is set only after all the steps above have
    // passed.
    m_open = true;
    if (m_board.InterruptWaiterDeferred())
        PostStatusMessage("The board's last interrupt wait has not ended: its interrupts follow "
                          "once it has");
    // Writes to the packetizer, so it waits for a board that is open and reset. Without a spectral
    // module it does nothing.
    RouteSpectrumStreams();
}

bool Tarvo_Sorva_Drc::CheckLogicAnswers()
{
    ITarvoLogicVersionInfo& info = m_board.LogicVersionInfo();
    const std::uint32_t logic = info.LogicVersionWord();
    const std::uint32_t pci = info.PciLogicVersionWord();
    // Both words have to count as answers; one alone does not let the board open.
    if (TarvoInfo::Answers(logic) && TarvoInfo::Answers(pci))
        return true;
    // Sets this case apart from other failed opens, all of which leave m_open false. Open clears
    // it at the next attempt.
    m_answersNothing = true;
    PostStatusMessage("Module Device not opened: its logic answers nothing (logic version 0x" +
                      Hex(logic) + ", PCI version 0x" + Hex(pci) +
                      "): no logic loaded, or the board has failed");
    CloseAfterFailedReset();
    return false;
}

// Closes the device directly, since Close() returns at once while m_open is still false. A failure
// reported here as a status text does not hide the first one, which was posted before.
void Tarvo_Sorva_Drc::CloseAfterFailedReset()
{
    try {
        m_board.Close();
    } catch (const std::exception& e) {
        PostStatusMessage(e.what());
    }
}

void Tarvo_Sorva_Drc::Close()
{
    // Makes a call on a board that never opened, or a second call, do nothing.
    if (!m_open)
        return;
    m_board.Close();
    m_open = false;
    if (m_board.TakeAbandonedInterruptWait())
        PostStatusMessage("The board's interrupt wait did not end within " +
                          std::to_string(CorvaneKernel::Osal::OsDevice::InterruptWaitBoundMs) +
                          " ms of its disable: it closes without it");
}

void Tarvo_Sorva_Drc::ConnectStream(VitaPacketStream& stream)
{
    // The stream is given a pointer to this object's board, so it has to be disconnected before
    // this object goes.
    stream.ConnectDevice(&m_board);
}

void Tarvo_Sorva_Drc::DisconnectStream(VitaPacketStream& stream)
{
    stream.DisconnectDevice();
}

bool Tarvo_Sorva_Drc::CheckSampleRate()
{
    // The setting is in MHz and the limit in Hz: 1800 is compared as 1.8e9. A rate equal to the
    // limit passes.
    const double requested = static_cast<double>(Settings().SampleRate) * 1e6;
    const double limit = m_board.InputDevice().AnalogInfo().MaxSampleRate();
    if (requested > limit) {
        const auto& rule = Drc_ProviderSettings::Rules().SampleRate;
        PostStatusMessage("SampleRate " + rule.Show(Settings().SampleRate) +
                          " is above the board's limit of " +
                          rule.Show(static_cast<float>(limit / 1e6)));
        return false;
    }
    return true;
}

std::string Tarvo_Sorva_Drc::PllFrequencyText(double hz)
{
    std::ostringstream text;
    // Nine significant digits instead of the stream's usual six: 156250000 is written in full, not
    // as 1.5625e+08. A rate of 1800000000 still comes out as 1.8e+09.
    text.precision(9);
    text << hz;
    return "Actual PLL Frequency: " + text.str();
}

void Tarvo_Sorva_Drc::ConfigureClocks()
{
    SetUpClocks();
    // Read back after the set-up, so the text shows the rate the clock reports and not the one
    // asked for.
    PostStatusMessage(PllFrequencyText(m_board.ClockIo().ActualRate()));
}

void Tarvo_Sorva_Drc::SetUpClocks()
{
    const Drc_ProviderSettings& settings = Settings();
    ITarvoIoDevice& input = m_board.InputDevice();
    // Everything is switched off first and then each channel on, so the result does not depend on
    // an earlier selection. FrameWords and ActiveChannelCount count these channels.
    input.DisableAllChannels();
    for (int channel = 0; channel < input.ChannelCount(); ++channel)
        input.EnableChannel(static_cast<std::uint32_t>(channel), true);

    ITarvoClockIo& clock = m_board.ClockIo();
    // Selections outside 0 and 1 become 0 before they reach the clock. The rate comes last, when
    // source and reference are already chosen, and both frequencies go from MHz to Hz.
    clock.SetExtClockSelect(Selection(settings.ExtClockSrcSelection) != 0);
    clock.SetReferenceSource(Selection(settings.ReferenceClockSource));
    clock.SetReferenceFrequency(static_cast<double>(settings.ReferenceRate) * 1e6);
    clock.SetClockSource(Selection(settings.SampleClockSource));
    clock.SetRate(static_cast<double>(settings.SampleRate) * 1e6);
}

void Tarvo_Sorva_Drc::Start()
{
    const Drc_ProviderSettings& settings = Settings();
    // The size comes from the provider's run, not straight from the settings. PacketSize reads the
    // same stream 0 back.
    m_board.OvraPacketizer().SetPacketSize(0, static_cast<std::uint32_t>(m_owner->RunPacketSize()));
    ITarvoIoDevice& input = m_board.InputDevice();
    input.SetTestMode(false, 0);
    input.SetDecimation(0);
    auto& trigger = input.TriggerCfg();
    trigger.SetFramed(settings.Framed != 0);
    trigger.SetEdgeTrigger(settings.EdgeTrigger != 0);
    // This board's own whole number of frame units (Drc_ProviderSettings::WholeFrameSize).
    trigger.SetFrameSize(static_cast<std::uint32_t>(m_owner->Run().frameSize));
    trigger.SetExternalSync(Selection(settings.ExtTriggerSrcSelection));
    auto& pri = input.Pri();
    // Turned off and cleared, so nothing set there earlier carries over into this run.
    pri.SetEnabled(false);
    pri.Clear();
    // Setting i goes to the alert AlertEntries[i], not to alert number i. The shorter list ends
    // the loop: extra settings are ignored, and alerts without a setting stay as they are.
    for (std::size_t i = 0; i < settings.AlertEnable.size() && i < AlertEntries.size(); ++i)
        m_board.Alerts().SetAlertEnable(AlertEntries[i], settings.AlertEnable[i] != 0);
}

void Tarvo_Sorva_Drc::SoftwareTrigger(bool on)
{
    m_board.InputDevice().SoftwareTrigger(on);
}

void Tarvo_Sorva_Drc::TriggerEnable(bool on)
{
    m_board.InputDevice().TriggerCfg().SetTriggerEnabled(on);
}

bool Tarvo_Sorva_Drc::TriggerArmed()
{
    return m_board.InputDevice().TriggerCfg().TriggerEnabled();
}

void Tarvo_Sorva_Drc::TriggersOff(Tether::NotifyEvent&)
{
    SoftwareTrigger(false);
    TriggerEnable(false);
}

unsigned Tarvo_Sorva_Drc::BoardCount()
{
    const std::int64_t count = m_board.DeviceCount();
    // A negative count is taken as no boards; a plain cast would turn it into a huge number.
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}

std::uint64_t Tarvo_Sorva_Drc::DataLimit(std::uint64_t amount)
{
    // With 2-byte samples two fit a word, so an amount of 1001 becomes 500, and 1 stays 1 where
    // the division would give 0. Any other sample size leaves the amount unchanged.
    const int perWord = m_board.InputDevice().AnalogInfo().BytesPerSample() == 2 ? 2 : 1;
    // 0 is no limit: an amount that has one keeps at least a word.
    return amount == 0 ? 0
                       : std::max<std::uint64_t>(amount / static_cast<std::uint64_t>(perWord), 1);
}

int Tarvo_Sorva_Drc::Temperature()
{
    return m_board.Thermal().Temperature();
}

bool Tarvo_Sorva_Drc::PllLocked()
{
    return m_board.ClockIo().PllLocked();
}

unsigned Tarvo_Sorva_Drc::AdcBits()
{
    return static_cast<unsigned>(m_board.InputDevice().AnalogInfo().SampleBits());
}

bool Tarvo_Sorva_Drc::IsUnipolar()
{
    // The second limit is the lower one, as InputSpan subtracts it from the first. A range that
    // does not go below zero is unipolar.
    return m_board.InputDevice().AnalogInfo().RangeLimits().second >= 0;
}

int Tarvo_Sorva_Drc::InputSpan()
{
    const auto limits = m_board.InputDevice().AnalogInfo().RangeLimits();
    return static_cast<int>(limits.first - limits.second);
}

unsigned Tarvo_Sorva_Drc::ActiveChannelCount()
{
    return m_board.InputDevice().EnabledChannelCount();
}

unsigned Tarvo_Sorva_Drc::PacketSize()
{
    return m_board.OvraPacketizer().PacketSize(0);
}

unsigned Tarvo_Sorva_Drc::SamplePacketWords()
{
    const unsigned words = PacketSize();
    auto& trigger = m_board.InputDevice().TriggerCfg();
    if (!trigger.Framed())
        return words;
    const std::uint64_t frameWords = FrameWords(trigger.FrameSize());
    // A frame shorter than the packet ends the packet early: frames of 1024 words with a packet
    // size of 4096 give 1024. A longer frame, or one that comes to 0 words, leaves the packet
    // size.
    return frameWords > 0 && frameWords < words ? static_cast<unsigned>(frameWords) : words;
}

std::uint64_t Tarvo_Sorva_Drc::FrameWords(std::uint64_t frameSamples)
{
    ITarvoIoDevice& input = m_board.InputDevice();
    const auto bytesPerSample = static_cast<unsigned>(input.AnalogInfo().BytesPerSample());
    // The frame size counts samples of each channel: 1000 samples on 2 channels at 2 bytes make
    // 1000 words. The 64-bit factor stands first, so the whole product is formed in 64 bits. A
    // part word at the end is dropped.
    return frameSamples * input.EnabledChannelCount() * bytesPerSample / 4;
}

unsigned Tarvo_Sorva_Drc::FramedPacketWords(std::uint64_t frameSamples, unsigned packetWords)
{
    const std::uint64_t frame = FrameWords(frameSamples);
    // A frame that fits in one packet needs no cut, and a packet size of 0 is handed back as it
    // came.
    if (frame <= packetWords || packetWords == 0)
        return packetWords;
    // The board ends a packet at the packet size and at the frame's end: of a size that
    // divides the frame, every packet is that long and the descriptor can say so.
    return static_cast<unsigned>(FramedPackets::RawCut(frame, packetWords));
}

std::uint32_t Tarvo_Sorva_Drc::MaxPacketSize()
{
    // Uses the size the board has now, so the answer changes when Open sets another bus master
    // size.
    return PacketSizeLimit(m_board.IncomingBusMasterSize());
}

std::uint32_t Tarvo_Sorva_Drc::PacketSizeLimit(std::uint32_t incomingBytes)
{
    // A larger packet never gets credit for the whole of it: the stream would stall at once.
    const std::uint32_t ring = incomingBytes / 4;
    // The values are unsigned: a ring no larger than the reserve has to give 0 here, as the
    // subtraction would wrap to a huge size.
    const std::uint32_t credited = ring > PacketDeviceMap::kStartCreditReserve
                                       ? ring - PacketDeviceMap::kStartCreditReserve
                                       : 0;
    const std::uint32_t words = std::min(credited, FieldMax(OvraHeaderLayout::Size));
    // The limit so far covers the packet with its header, while callers want payload words, so the
    // header is taken off, again without wrapping below 0.
    return words > OvraHeaderLayout::HeaderWords ? words - OvraHeaderLayout::HeaderWords : 0;
}

unsigned Tarvo_Sorva_Drc::InputCount()
{
    return static_cast<unsigned>(std::max(m_board.InputDevice().ChannelCount(), 0));
}

bool Tarvo_Sorva_Drc::DdcConfigBit7()
{
    // The module says whether the bit is clear, so the answer is turned round: true means the bit
    // is set.
    return !m_dsp.ddc.ConfigBit7Clear();
}

unsigned Tarvo_Sorva_Drc::DdcChannelsPerCore()
{
    // Passed on as the module reports it, so it can be 0, where DdcChannelCount counts at least 1.
    return m_dsp.ddc.ChannelsPerCore();
}

double Tarvo_Sorva_Drc::ClockRate()
{
    return m_board.ClockIo().ActualRate();
}

bool Tarvo_Sorva_Drc::ExternalClock()
{
    // Source 0 is the external clock, which is also what Selection makes of a setting out of
    // range.
    return !m_board.ClockIo().ClockSource();
}

double Tarvo_Sorva_Drc::ClockInputRate()
{
    return m_board.ClockIo().ReferenceFrequency();
}

unsigned Tarvo_Sorva_Drc::FrameUnit()
{
    const int unit = TarvoSorvaPriClockDevice(m_board.ClockIo()).FrameGranularity();
    // At least 1, so that a caller can divide by it.
    return unit < 1 ? 1u : static_cast<unsigned>(unit);
}

void Tarvo_Sorva_Drc::SetStartTime(bool utc, bool externalPps, int tsfMode, std::uint64_t seconds)
{
    IVitaTimestamp& stamp = m_board.VitaTimestamp();
    const auto fractional = static_cast<std::uint32_t>(tsfMode);
    if (!utc) {
        // Without UTC the timestamp starts from 0 and `seconds` is ignored. In both cases the
        // control is written before the timestamp value.
        stamp.SetTimestampControl(externalPps, 3, fractional);
        stamp.SetTimestamp(0);
        return;
    }
    stamp.SetTimestampControl(externalPps, 1, fractional);
    // The board takes 32 bits of seconds, so anything above 4294967295 loses its upper bits.
    const auto loaded = static_cast<std::uint32_t>(seconds);
    stamp.SetTimestamp(loaded);
    // The host's time as the start reads it.
    const auto now = static_cast<std::uint32_t>(m_owner->WallClockMs() / 1000);
    PostStatusMessage("Current time : " + std::to_string(now) + " \nLoaded timestamp : " +
                      std::to_string(loaded) + " \nLoaded timestamp : 0x" + Hex(loaded) + "\n");
}

void Tarvo_Sorva_Drc::CreateFiclSystem(std::list<std::unique_ptr<FiclIo>>& consoles,
                                       IManager_FiclInterface* ui)
{
    auto console = std::make_unique<FiclIo>(ModuleText(), ui);
    // The console gets its board before it starts. It then works on m_board by pointer, so the
    // caller's list, which owns the console, has to drop it before this object goes.
    console->System().SetTarget(&m_board);
    console->Start();
    consoles.push_back(std::move(console));
}

void Tarvo_Sorva_Drc::PostSoftwareAlert(int value)
{
    // A negative value keeps its bit pattern: -1 arrives as 0xFFFFFFFF.
    m_board.Alerts().SetSoftwareAlertValue(static_cast<std::uint32_t>(value));
}

int Tarvo_Sorva_Drc::LogicRead(int address)
{
    return m_board.LogicRead(address);
}

void Tarvo_Sorva_Drc::LogicWrite(int address, int value)
{
    m_board.LogicWrite(address, value);
}

void Tarvo_Sorva_Drc::EnsureCalibrationValid()
{
    auto& section = m_board.InputDevice().CalibrationSection();
    // A section that is already valid is not stored again.
    if (section.IsValid())
        return;
    section.SetValid(true);
    if (!section.Store())
        PostStatusMessage("Calibration page could not be written back");
}

void Tarvo_Sorva_Drc::ApplySettingsDefaults(Drc_ProviderSettings& settings)
{
    // One default rate, with or without a board.
    settings.SampleRate = static_cast<float>(AppConstants::DefaultSampleRate());
    // Copied from the value already narrowed to float, so the two rates start out exactly equal.
    // Fields not named here keep what the caller put in them.
    settings.DacSampleRate = settings.SampleRate;
    settings.PlotEnable = true;
    settings.EnableDateTimeLogging = false;
}

std::string Tarvo_Sorva_Drc::DeviceName()
{
    return m_board.DeviceName();
}

std::pair<std::uint32_t, std::uint32_t> Tarvo_Sorva_Drc::TargetIdentity()
{
    // Index first, target second; BoardIndex relies on this order.
    return {m_owner->Index(), static_cast<std::uint32_t>(m_owner->Target())};
}

std::string Tarvo_Sorva_Drc::ModuleText()
{
    // A provider with index 0 gives "Module[0]", the text handed to the DDC, power meter and tone
    // generator wrappers and to the console.
    return "Module[" + std::to_string(m_owner->Index()) + "]";
}

} // namespace Corvane
