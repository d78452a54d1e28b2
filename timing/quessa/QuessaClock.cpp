#include "timing/quessa/QuessaClock.h"

#include "board/frontend/FrontEndLayout.h"
#include "support/OstrelException.h"
#include "support/StringUtils.h"
#include "timing/TriggerStatus.h"
#include "timing/quessa/QuessaPll.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace Corvane::Quessa_Clock {

namespace {

constexpr double MHz = 1e6;

// The pulse generator's frame count field.
constexpr std::int64_t MaxFiniteFrameCount = PriLayout::ControlField.Get(~0u);

// Numbers as an output text stream writes them by default (400 MHz reads "4e+08").
template <class... Parts> std::string Text(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// The two-entry tables that turn a 0/1 setting into the hardware selection; any other value
// selects the first entry.
int Select(const std::array<int, 2>& table, int setting)
{
    return setting == 1 ? table[1] : table[0];
}

} // namespace

ApplicationIo::ApplicationIo(IManager_FiclInterface* ui)
    : FiclIo("Quessa", ui, ForthStartupText), m_ui(ui)
{
    m_log.SetPrefix("Quessa_Clock");
    SetTraceVerbosity(m_settings.DebugVerbosity);
    OnStatus.Connect(this, &ApplicationIo::OnStatusText);
    if (Lmk04820* pll = m_board.RawClockDevices().Pll())
        pll->PllTuningHandler.Connect(this, &ApplicationIo::PllReport);
    m_timer.SetInterval(1000);
    m_timer.OnTimer.Connect(this, &ApplicationIo::OnTimerTick);
}

ApplicationIo::~ApplicationIo()
{
    Close();
    // No tick may reach this object once it is gone.
    m_timer.SetEnabled(false);
}

void ApplicationIo::PostStatus(const std::string& text)
{
    OnStatus.Fire(ProcessStatusEvent(text));
}

void ApplicationIo::OnStatusText(ProcessStatusEvent& event)
{
    m_log.Log(event.Text());
}

// --- life cycle ---

void ApplicationIo::Open()
{
    m_board.SetTarget(m_settings.Target);
    try {
        m_board.Open();
    } catch (const OstrelException& e) {
        PostStatus(OpenFailureText);
        PostStatus(e.what());
        return;
    } catch (...) {
        PostStatus(OpenFailureOtherText);
        return;
    }
    m_board.AfterOpen();
    // The board's open resets its trigger system: the run waits for Start, and the board takes
    // the software trigger its next Start carries.
    m_triggerMaster = false;
    m_board.SetSoftwareTrigger(m_settings.TriggerActivate);
    PostStatus(OpenedText);
    m_opened = true;
    BoardInfoText();
}

void ApplicationIo::Close()
{
    if (!m_opened)
        return;
    // What the row showed last is what the next Open and Start take.
    m_settings.TriggerActivate = m_board.SoftwareTrigger();
    m_board.Close();
    m_opened = false;
    PostStatus(ClosedText);
}

std::int64_t ApplicationIo::Checked(const CheckedSetting& setting)
{
    if (!setting.line.empty())
        PostStatus(setting.line);
    return setting.value;
}

double ApplicationIo::Checked(const CheckedRate& rate)
{
    if (!rate.line.empty())
        PostStatus(rate.line);
    return rate.value;
}

bool ApplicationIo::Start()
{
    // A board that did not open answers nothing: its SPI and calibration waits would only run
    // out, one after the other.
    if (!m_opened) {
        PostStatus(NotOpenText);
        return false;
    }
    auto& clock = m_board.ClockIo();
    auto& trigger = m_board.TriggerCfg();
    auto& s = m_settings;
    // The PLL plans from both: a rate that is no rate would plan nothing, or nonsense.
    s.ReferenceRate =
        static_cast<float>(Checked(RateIn("ReferenceRate", s.ReferenceRate, RateRange{0.0, false},
                                          ApplicationSettings::DefaultReferenceRate)));
    s.SampleRate =
        static_cast<float>(Checked(RateIn("Clk.SampleRate", s.SampleRate, RateRange{0.0, false},
                                          ApplicationSettings::DefaultSampleRate)));
    std::int64_t frameSize =
        Checked(NotNegative("FrameSize", s.FrameSize, ApplicationSettings::DefaultFrameSize));
    frameSize =
        Checked(AtMost("FrameSize", frameSize, m_board.DeviceMap().TriggerSystem().MaxFrameSize()));
    if (s.Framed != 0) {
        // The board reports the multiple a frame size must be; 0 would ask for none.
        const unsigned granularity = trigger.SupportsDecimation();
        if (granularity != 0 && frameSize % static_cast<std::int64_t>(granularity) != 0) {
            PostStatus(Text(FrameMultipleText, granularity));
            return false;
        }
    }
    clock.SetExtClockSrcSelection(Select({0, 1}, s.ExtClockSrcSelection));
    clock.SetReferenceClockSource(Select({0, 2}, s.ReferenceClockSource));
    clock.SetReferenceRate(s.ReferenceRate * MHz);
    clock.SetSampleClockSource(Select({0, 1}, s.SampleClockSource));
    clock.SetRate(s.SampleRate * MHz);
    trigger.SetFramed(s.Framed != 0);
    trigger.SetEdgeTrigger(s.EdgeTrigger != 0);
    trigger.SetFrameSize(static_cast<unsigned>(frameSize));
    trigger.SetExternalTrigger(s.ExternalTrigger != 0);
    trigger.SetExtTriggerSrcSelection(Select({0, 1}, s.ExtTriggerSrcSelection));
    LoadPulsePattern();
    ApplyPulsePattern();
    const std::int64_t decimation = Checked(DecimationSetting(
        s.DecimationEnable, s.DecimationFactor, ApplicationSettings::DefaultDecimationFactor,
        FmcTriggerSystemBase::MaxDecimation));
    trigger.SetDecimation(static_cast<unsigned>(decimation));
    m_stopped = false;
    PostStatus(StartedText);
    m_timer.SetEnabled(true);
    // The software trigger runs on as it is: the start leaves it, and no new edge reaches the
    // trigger logic.
    m_board.Start();
    m_board.SetRun(true);
    m_triggerMaster = true;

    auto& system = clock.SystemRate();
    const double actual = system.ActualRate();
    const double requested = system.Rate();
    PostStatus(Text(ActualRateText, actual));
    if (!WithinTolerance(requested, actual, RateTolerance))
        PostStatus(
            Text("WARNING: Sample Rate Mismatch - should be ", requested, " but was ", actual));
    return true;
}

void ApplicationIo::ApplyPulsePattern()
{
    auto& pri = m_board.Pri();
    const auto& s = m_settings;
    pri.Clear();
    pri.SetEnabled(s.PulseEnable);
    pri.SetControlBit2(s.PulseFiniteFrames);
    pri.SetControlBit3(s.PulseFiniteFrameRearm);
    pri.SetControlField(static_cast<std::uint16_t>(
        Checked(AtMost("Pulse.FiniteFrameCount", s.PulseFiniteFrameCount, MaxFiniteFrameCount))));
    const std::size_t n = std::min({MaxPulseEntries, s.PulseDelays.size(), s.PulseWidths.size()});
    for (std::size_t i = 0; i < n; ++i)
        pri.AddEntry(s.PulsePeriod, s.PulseDelays[i], s.PulseWidths[i]);
}

void ApplicationIo::Stop()
{
    m_stopped = true;
    m_timer.SetEnabled(false);
    m_settings.TriggerActivate = false;
    m_triggerMaster = false;
    // A board that did not open has no clocks to stop, and would only wait out its SPI polls.
    if (!m_opened)
        return;
    // The flag follows the bit, so the status shows the trigger off after Stop.
    m_board.SetSoftwareTrigger(false);
    m_board.SetRun(false);
    m_board.Stop();
    PostStatus(StoppedText);
}

// --- triggers ---

void ApplicationIo::EnableSoftwareTrigger(bool on)
{
    m_settings.TriggerActivate = on;
    m_board.SetSoftwareTrigger(on);
}

void ApplicationIo::SetTriggerMaster(bool on)
{
    m_triggerMaster = on;
    m_board.SetRun(on);
}

void ApplicationIo::DisarmTriggers()
{
    m_board.TriggerCfg().SetExternalTrigger(false);
    m_board.SetSoftwareTrigger(false);
}

void ApplicationIo::FireSoftwareTrigger()
{
    if (m_settings.ExternalTrigger == 0)
        m_board.SetSoftwareTrigger(true);
}

void ApplicationIo::ArmExternalTrigger()
{
    if (m_settings.ExternalTrigger == 1)
        m_board.TriggerCfg().SetExternalTrigger(true);
}

// --- reports ---

int ApplicationIo::ClockOutputsText()
{
    PostStatus(ClockOutputsHeading);
    Lmk04820* pll = m_board.RawClockDevices().Pll();
    if (!pll)
        return 0;
    const unsigned count = pll->OutputCount();
    for (unsigned i = 0; i < count; ++i)
        PostStatus(Text("Out # ", i, ": ", " Divider: ", pll->Divider(i), ", Out Freq: ",
                        pll->OutputFrequency(i), ", Actual: ", pll->ActualFrequency(i)));
    return static_cast<int>(count);
}

void ApplicationIo::BoardInfoText()
{
    auto& info = m_board.VersionInfo();
    PostStatus("Logic Version: " + Hex(info.LogicRevision()) + ", Hdw Variant: " +
               Hex(info.HardwareVariant()) + ", Revision: " + Hex(info.PciLogicRevision()) +
               ", Subrevision: " + Hex(info.LogicSubRevision()));
    PostStatus("Board Family: " + Hex(info.PciLogicFamily()) + ", Type: " + Hex(info.BoardType()) +
               "  (" + ModuleName() + ")" + ", Board Revision: " + Hex(info.PcbRevision()) +
               ", Chip: " + m_board.DeviceMap().ChipName(info.Chip()));
}

void ApplicationIo::PllReport(Lmk04820PllTuningEvent& event)
{
    if (!m_settings.PllOverride)
        return;
    const auto& v = m_settings.PllOverrideValues;
    std::uint32_t* targets[] = {&event.Clkin0R,
                                &event.Clkin1R,
                                &event.Clkin2R,
                                &event.N1,
                                &event.R2,
                                &event.N2,
                                &event.N2Cal,
                                &event.N2Prescaler,
                                &event.OutputDivider,
                                &event.FeedbackOutputDivider};
    static const char* const labels[] = {
        "CLKin0_R: ", ", CLKin1_R: ", ", CLKin2_R: ", ", N1: ", ", R2: ",
        ", N2: ",     ", N2_Cal: ",   ", N2_Pre: ",   ", OD: ", ", Feedback_OD: "};
    std::string text;
    for (std::size_t i = 0; i < v.size(); ++i) {
        *targets[i] = v[i];
        text += labels[i] + std::to_string(v[i]);
    }
    PostStatus(text);
}

// --- information texts ---

std::string ApplicationIo::ModuleName()
{
    return m_board.DeviceMap().BoardName();
}

std::string ApplicationIo::RevisionText()
{
    return m_board.DeviceMap().RevisionText();
}

std::string ApplicationIo::PllLockText()
{
    return PllLocked() ? " + " : " - ";
}

std::string ApplicationIo::TriggerStatusText()
{
    const bool run = m_opened ? m_board.Running() : m_triggerMaster;
    return Corvane::TriggerStatusText(run, SoftwareTriggerEnabled());
}

std::optional<float> ApplicationIo::Temperature()
{
    // The chip is reached through timed polls: a board that is not open is not asked.
    if (!m_opened)
        return std::nullopt;
    const int degrees = m_board.Thermal().Temperature();
    if (degrees == ITarvoThermalDevice::Unavailable)
        return std::nullopt;
    return static_cast<float>(degrees);
}

// --- the rest ---

int ApplicationIo::DeviceCount()
{
    return static_cast<int>(m_board.DeviceCount());
}

bool ApplicationIo::PllLocked()
{
    return m_board.ClockIo().PllLocked();
}

bool ApplicationIo::SerDesCalibrationOk()
{
    return m_board.ClockIo().SerDesCalibrationOk();
}

void ApplicationIo::SetSerDesDelay(int delay)
{
    if (auto* pll = dynamic_cast<Quessa_Pll*>(m_board.RawClockDevices().Pll()))
        pll->SetSerDesDelay(delay);
}

void ApplicationIo::WriteIdRom()
{
    // The name and revision go out in the whole image, whose rest must be the EEPROM's.
    auto& rom = m_board.PmcEeprom().PmcEeprom();
    if (!rom.Read()) {
        PostStatus("ID-ROM read failed: the name and revision are not written");
        return;
    }
    rom.SetName(m_settings.IdRomName);
    rom.SetRevision(m_settings.IdRomRevision);
    if (!rom.Write())
        PostStatus("ID-ROM write failed");
}

void ApplicationIo::ReadIdRom()
{
    auto& rom = m_board.PmcEeprom().PmcEeprom();
    if (!rom.Read()) {
        PostStatus("ID-ROM read failed: the record keeps its name and revision");
        return;
    }
    m_settings.IdRomName = rom.Name();
    m_settings.IdRomRevision = rom.Revision();
}

void ApplicationIo::AttachForthTarget(FiclSystem* system)
{
    if (system)
        system->SetTarget(&m_board);
}

bool ApplicationIo::WithinTolerance(double expected, double actual, double tolerance)
{
    const double difference = (expected - actual) / expected;
    return !(difference < -tolerance || difference > tolerance);
}

} // namespace Corvane::Quessa_Clock
