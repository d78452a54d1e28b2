#pragma once

#include "sim/Boards.h"

#include "sim/DmaMemory.h"
#include "sim/harlo/HarloTimeModulesModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "timing/harlo/HarloClock.h"
#include "timing/harlo/HarloLayout.h"
#include "timing/k7/K7UartLayout.h"
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace HarloAppTest {

// The settings file in a scratch configuration folder, the pulse pattern file in a scratch
// working folder.
class Folders
{
public:
    Folders() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(working.Path());
    }
    ~Folders()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }

    TestSupport::ScratchFolder config;
    TestSupport::ScopedEnvironment xdg{"XDG_CONFIG_HOME", config.Path()};
    TestSupport::ScratchFolder working;

private:
    std::filesystem::path m_previous;
};

// A simulated Harlo carrier from the board table (with the options named), on a test clock, and
// the application object whose status lines and state messages are collected.
class Rig
{
public:
    explicit Rig(std::vector<std::string> options = {}, bool board = true)
    {
        if (board) {
            const auto* kind = Sim::FindBoardKind("harlo");
            std::vector<const Sim::BoardOption*> chosen;
            for (const auto& name : options)
                chosen.push_back(kind->FindOption(name));
            sim = Sim::BuildBoard(*kind, dma, 0, chosen);
            modules = sim->Find<Sim::HarloTimeModulesModel>();
        }
        MakeApp();
    }
    ~Rig()
    {
        app.reset();
        sim.reset();
    }

    // A new application object on the same settings file (the old one writes it first).
    void MakeApp()
    {
        app.reset();
        app = std::make_unique<Corvane::Harlo_Clock::ApplicationIo>(nullptr);
        app->OnStatus.Connect(this, &Rig::OnStatus);
        app->OnStatusMessage.Connect(this, &Rig::OnMessage);
    }

    // Pumps until `count` lines have come; false when they did not within the bound.
    [[nodiscard]] bool Lines(std::size_t count)
    {
        return TestSupport::PumpUntil([&] { return texts.size() >= count; });
    }
    bool Posted(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }
    std::size_t Count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const auto& t : texts)
            n += t == text;
        return n;
    }

    // Word `index` of logic window `window` as the board holds it.
    std::uint32_t Logic(std::uint32_t window, std::uint32_t index) const
    {
        return sim->Word(Sim::SimulatedBoard::Second,
                         Corvane::HarloLayout::Windows.at(window) + index);
    }
    void SetLogic(std::uint32_t window, std::uint32_t index, std::uint32_t value)
    {
        sim->SetWord(Sim::SimulatedBoard::Second, Corvane::HarloLayout::Windows.at(window) + index,
                     value);
    }
    bool LogicBit(std::uint32_t window, std::uint32_t index, int bit) const
    {
        return (Logic(window, index) >> bit) & 1u;
    }
    Corvane::IGps& Gps() { return *app->Board().Map().GpsUart().Gps(); }
    // The time the receiver reads for a module second: the modules send UTC fields, which the
    // NMEA parser reads as local time.
    static std::int64_t Expected(std::int64_t second)
    {
        const auto t = static_cast<std::time_t>(second);
        std::tm tm{};
        gmtime_r(&t, &tm);
        tm.tm_isdst = 0;
        return std::int64_t(std::mktime(&tm));
    }
    // Moves simulated time on by one second and waits until the receiver has read it, at most
    // `limit`.
    [[nodiscard]] bool Step(std::chrono::milliseconds limit = TestSupport::MustComeWithin)
    {
        clock.Advance(1'000'000'000);
        modules->Tick();
        return TestSupport::PumpUntil(
            [&] {
                return Gps().GpsTime() == Expected(modules->Second()) &&
                       Corvane::K7UartLayout::RxCount.Get(
                           modules->Uart(0).Read(Corvane::K7UartLayout::Control)) == 0;
            },
            limit);
    }
    // After enabling, the seconds the module sent meanwhile may wait at once (a pass reads only
    // the first time): steps until one second comes per pass. Those steps are expected to miss,
    // so their waits are short.
    void Settle()
    {
        for (int i = 0; i < 5 && !Step(std::chrono::seconds(2)); ++i) {
        }
    }

    // Writes the pulse pattern file the settings name, in the working folder.
    void PulsePattern(const std::string& text) const
    {
        std::ofstream(app->Settings().PulsePatternIniFile) << text;
    }

    Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    Sim::HarloTimeModulesModel* modules = nullptr;
    std::unique_ptr<Corvane::Harlo_Clock::ApplicationIo> app;
    std::vector<std::string> texts;
    std::vector<std::string> messages;

private:
    void OnStatus(Corvane::ProcessStatusEvent& event) { texts.push_back(event.Text()); }
    void OnMessage(Corvane::Harlo_Clock::StatusMessageEvent& event)
    {
        messages.push_back(event.Text);
    }
};

} // namespace HarloAppTest
