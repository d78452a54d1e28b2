/*
 * Sends each request to the owned modules in list order through ForEach, which holds back a
 * failure until the last module was called, and folds their answers to a question into one. The
 * modules share one settings record: Add fills it from them, and Open, Start and the destructor
 * write it back before they go on. An edit to the record therefore reaches a module only at one of
 * those moments.
 */
#include "timing/ClockProxy.h"

#include "support/TraceLog.h"
#include "timing/SettingChecks.h"

#include <exception>

ClockProxy::~ClockProxy()
{
    // Each module saves what it was given with its own settings file when it is deleted.
    try {
        // ForEach rethrows what a module threw, and an exception that left a destructor would end
        // the program, so both handlers keep it here and the modules are still deleted.
        HandOutSettings();
    } catch (const std::exception& error) {
        Corvane::TraceLog(true, 5).Log(std::string("ClockProxy: settings not handed over: ") +
                                       error.what());
    } catch (...) {
    }
    // Popping from the back fixes the order of deletion, which the vector's own destructor does
    // not promise.
    while (!m_modules.empty())
        m_modules.pop_back();
}

void ClockProxy::Add(IClockCtrl* module)
{
    if (!module)
        return;
    m_modules.emplace_back(module);
    // Edits not yet handed out are lost here, as the modules' own values replace them.
    ForEach([this](IClockCtrl& m) { m.GetSettings(m_settings); });
}

void ClockProxy::ForEach(const std::function<void(IClockCtrl&)>& action) const
{
    std::exception_ptr first;
    for (const auto& module : m_modules) {
        try {
            action(*module);
        } catch (...) {
            // Keeps the first failure only: if the first and third modules throw, the caller sees
            // the first one's exception and the other is dropped.
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

bool ClockProxy::Any(bool (IClockCtrl::*question)()) const
{
    bool any = false;
    for (const auto& module : m_modules)
        any = ((*module).*question)() || any; // every module is asked
    return any;
}

void ClockProxy::HandOutSettings()
{
    ForEach([this](IClockCtrl& m) { m.SetSettings(m_settings); });
}

void ClockProxy::Open()
{
    if (m_modules.empty())
        return;
    // An exception from the hand-out leaves before the next line, so no module is opened then.
    HandOutSettings();
    ForEach([](IClockCtrl& m) { m.Open(); });
}

void ClockProxy::Start()
{
    if (m_modules.empty())
        return;
    // Handed out again so that edits made since Open take part in the run.
    HandOutSettings();
    ForEach([](IClockCtrl& m) { m.Start(); });
}

void ClockProxy::Stop()
{
    ForEach([](IClockCtrl& m) { m.Stop(); });
}

void ClockProxy::Close()
{
    ForEach([](IClockCtrl& m) { m.Close(); });
}

void ClockProxy::ArmPps()
{
    ForEach([](IClockCtrl& m) { m.ArmPps(); });
}

void ClockProxy::EnableGps(bool on)
{
    ForEach([on](IClockCtrl& m) { m.EnableGps(on); });
}

void ClockProxy::EnableSoftwareTrigger(bool on)
{
    ForEach([on](IClockCtrl& m) { m.EnableSoftwareTrigger(on); });
}

void ClockProxy::TriggerIn(int seconds)
{
    ForEach([seconds](IClockCtrl& m) { m.TriggerIn(seconds); });
}

void ClockProxy::ReportPll()
{
    ForEach([](IClockCtrl& m) { m.ReportPll(); });
}

std::vector<ClockInfo> ClockProxy::Info() const
{
    std::vector<ClockInfo> rows;
    rows.reserve(m_modules.size());
    for (const auto& module : m_modules)
        if (module->Present())
            rows.push_back(module->GetInfo());
    return rows;
}

std::optional<bool> ClockProxy::AnyOn(std::optional<bool> (IClockCtrl::*question)()) const
{
    std::optional<bool> on;
    for (const auto& module : m_modules) {
        if (!module->Present())
            continue;
        // An empty answer leaves the result as it was: empty, false, true gives true; empty, false
        // gives false; empties alone stay empty.
        if (const auto answer = ((*module).*question)())
            on = on.value_or(false) || *answer;
    }
    return on;
}

std::optional<bool> ClockProxy::GpsEnabled() const
{
    return AnyOn(&IClockCtrl::GpsEnabled);
}

std::optional<bool> ClockProxy::SoftwareTriggerEnabled() const
{
    return AnyOn(&IClockCtrl::SoftwareTriggerEnabled);
}

bool ClockProxy::AnyOpen() const
{
    bool open = false;
    // An absent module is not asked whether it is open, and `|| open` keeps an earlier yes when a
    // later module is closed.
    for (const auto& module : m_modules)
        open = (module->Present() && module->IsOpen()) || open;
    return open;
}

bool ClockProxy::AnyPresent() const
{
    return Any(&IClockCtrl::Present);
}

ClockFieldRules ClockProxy::FieldRules() const
{
    return m_modules.empty() ? Corvane::TimingRules::RecordRules()
                             : m_modules.front()->FieldRules();
}

bool ClockProxy::AnyQuessaKind() const
{
    return Any(&IClockCtrl::IsQuessaKind);
}

bool ClockProxy::AnyHarloKind() const
{
    return Any(&IClockCtrl::IsHarloKind);
}

bool ClockProxy::AnyMelkKind() const
{
    return Any(&IClockCtrl::IsMelkKind);
}
