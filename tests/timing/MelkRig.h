#pragma once

#include "sim/Boards.h"

#include "sim/DmaMemory.h"
#include "sim/melk/MelkTimingModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "timing/melk/MelkClock.h"
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace MelkTest {

// The module settings files live in the user's settings folder: each rig gets a fresh one, which
// is its working folder too.
class WorkingFolder
{
public:
    WorkingFolder() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_folder.Path());
    }
    ~WorkingFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    const TestSupport::ScratchFolder& Folder() const { return m_folder; }

private:
    TestSupport::ScratchFolder m_folder;
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_folder.Path()};
    std::filesystem::path m_previous;
};

// A simulated Melk module from the board table (with the options named), on a test clock, and
// the application object of module 0 whose status texts are collected.
class Rig
{
public:
    explicit Rig(std::vector<std::string> options = {}, bool board = true)
    {
        if (board) {
            const auto* kind = Sim::FindBoardKind("melk");
            std::vector<const Sim::BoardOption*> chosen;
            for (const auto& name : options)
                chosen.push_back(kind->FindOption(name));
            sim = Sim::BuildBoard(*kind, dma, 0, chosen);
            model = sim->Find<Sim::MelkTimingModel>();
        }
        app = std::make_unique<Corvane::Melk_Clock::ApplicationIo>(0);
        app->OnStatus.Connect(this, &Rig::OnStatus);
    }
    ~Rig()
    {
        app.reset();
        sim.reset();
    }

    // Moves simulated time on by one second and waits until the application has read that
    // second's burst (and only it) from the receiver: its time, and its fix, which the receiver
    // stores after the time and the position. The wait is bounded by `limit`.
    [[nodiscard]] bool Step(std::chrono::milliseconds limit = TestSupport::MustComeWithin)
    {
        const std::int64_t before = model->LastBurstSecond();
        clock.Advance(1'000'000'000);
        model->Tick();
        return TestSupport::PumpUntil(
            [&] {
                const auto& gps = app->DeviceMap().Gps();
                return model->LastBurstSecond() > before && !model->GpsBytesWaiting() &&
                       gps.GpsTime() == Expected(model->LastBurstSecond()) &&
                       gps.FixQuality() == sent.quality && gps.Satellites() == sent.satellites;
            },
            limit);
    }
    // After Open several bursts may wait at once (the receiver reads only the first time of a
    // pass): steps until one burst comes per pass. Those steps are expected to miss, so their
    // waits are short.
    void Settle()
    {
        for (int i = 0; i < 5 && !Step(std::chrono::seconds(2)); ++i) {
        }
    }
    void Seconds(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Step());
    }
    // The time the application reads for a receiver second: the receiver sends UTC fields,
    // which the NMEA parser reads as local time.
    static std::int64_t Expected(std::int64_t second)
    {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm tm{};
        gmtime_r(&t, &tm);
        tm.tm_isdst = 0;
        return std::int64_t(std::mktime(&tm));
    }

    bool Posted(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }

    MelkTest::WorkingFolder folder;
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    Sim::MelkTimingModel* model = nullptr;
    std::unique_ptr<Corvane::Melk_Clock::ApplicationIo> app;
    std::vector<std::string> texts;
    // What the board table's receiver sends each second.
    const Sim::MelkGpsModel::Config sent{};

private:
    void OnStatus(Corvane::ProcessStatusEvent& event) { texts.push_back(event.Text()); }
};

} // namespace MelkTest
