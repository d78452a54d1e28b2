#pragma once

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "timing/quessa/QuessaClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace QuessaApp {

// The working folder (pulse pattern files) and the settings folder are fresh scratch folders.
class Folders
{
public:
    Folders() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_work.Path());
    }
    ~Folders()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    std::string SettingsFile() const { return m_config / "lumo/QuessaClockSettings0.ini"; }
    void WriteSettings(const std::string& text) const
    {
        std::filesystem::create_directories(m_config / "lumo");
        std::ofstream(SettingsFile()) << text;
    }
    // A file in the working folder.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_work / name) << text;
    }

private:
    TestSupport::ScratchFolder m_config;
    TestSupport::ScopedEnvironment m_environment{"XDG_CONFIG_HOME", m_config.Path()};
    TestSupport::ScratchFolder m_work;
    std::filesystem::path m_previous;
};

// Collects the status texts of one application object; they arrive on the GUI thread.
class StatusTexts
{
public:
    void Attach(Corvane::Quessa_Clock::ApplicationIo& app)
    {
        app.OnStatus.Connect(this, &StatusTexts::OnStatus);
    }
    // Every text posted so far, in order; pumps the GUI thread until `count` have arrived (or
    // briefly, when no count is named).
    const std::vector<std::string>& Texts(std::size_t count = 0)
    {
        if (count == 0)
            TestSupport::PumpFor(std::chrono::milliseconds(5));
        else
            TestSupport::PumpUntil([&] { return m_texts.size() >= count; },
                                   TestSupport::MustComeWithin);
        return m_texts;
    }
    bool Has(const std::string& text)
    {
        for (const auto& t : Texts())
            if (t == text)
                return true;
        return false;
    }
    void Clear()
    {
        Texts();
        m_texts.clear();
    }

private:
    void OnStatus(Corvane::ProcessStatusEvent& event) { m_texts.push_back(event.Text()); }

    std::vector<std::string> m_texts;
};

// An application object on a test clock (the SerDes calibration sleeps), in fresh folders.
struct AppRig
{
    AppRig() { status.Attach(*app); }
    ~AppRig() { app.reset(); }

    Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    std::unique_ptr<Corvane::Quessa_Clock::ApplicationIo> app =
        std::make_unique<Corvane::Quessa_Clock::ApplicationIo>(nullptr);
    StatusTexts status;
};

// A simulated Quessa board from the board table (with the options named) and the application
// object of its first board on a test clock.
struct BoardRig
{
    explicit BoardRig(const std::vector<std::string>& options = {})
    {
        const auto* kind = Sim::FindBoardKind("quessa");
        std::vector<const Sim::BoardOption*> chosen;
        for (const auto& name : options)
            chosen.push_back(kind->FindOption(name));
        sim = Sim::BuildBoard(*kind, dma, 0, chosen);
        app = std::make_unique<Corvane::Quessa_Clock::ApplicationIo>(nullptr);
        status.Attach(*app);
    }
    ~BoardRig()
    {
        app.reset();
        sim.reset();
    }

    Folders folders;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    StatusTexts status;
    std::unique_ptr<Corvane::Quessa_Clock::ApplicationIo> app;
};

} // namespace QuessaApp
