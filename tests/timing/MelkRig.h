#pragma once

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/melk/MelkTimingModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "timing/melk/MelkClock.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace MelkTest {

// The module settings files live in the working folder: each rig gets a fresh one.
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

    // Moves simulated time on by whole seconds, one at a time, each second's burst pumped and
    // its events run before the next.
    void Seconds(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::int64_t before = model->LastBurstSecond();
            clock.Advance(1'000'000'000);
            model->Tick();
            TestSupport::PumpUntil([&] {
                return model->LastBurstSecond() > before &&
                       app->DeviceMap().Gps().GpsTime() == Expected(model->LastBurstSecond()) &&
                       sim->PendingInterruptWords() == 0;
            });
            TestSupport::PumpFor(std::chrono::milliseconds(5));
        }
    }
    // The receiver's time for a simulated second, as the application reads it.
    std::int64_t Expected(std::int64_t second) const { return second + offset; }
    // Learns how the application's GPS time relates to the receiver's seconds.
    void LearnOffset()
    {
        const std::int64_t before = model->LastBurstSecond();
        clock.Advance(1'000'000'000);
        model->Tick();
        TestSupport::PumpUntil([&] {
            return model->LastBurstSecond() > before && app->GpsSatellites() > 0 &&
                   sim->PendingInterruptWords() == 0;
        });
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        offset = app->DeviceMap().Gps().GpsTime() - model->LastBurstSecond();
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
    std::int64_t offset = 0;

private:
    void OnStatus(Corvane::ProcessStatusEvent& event) { texts.push_back(event.Text()); }
};

} // namespace MelkTest
