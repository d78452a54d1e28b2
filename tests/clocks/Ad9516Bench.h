#pragma once

#include "clocks/ad951x/Ad9516.h"
#include "sim/chips/Ad9516Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <cstdint>
#include <vector>

namespace ClocksTest {

// The driven board's AD9516 on a window of a simulated board, with the chip model behind it.
struct Ad9516Bench
{
    using Layout = Corvane::Ad9516Layout;
    static constexpr Corvane::Ad951xRegisterIndexes Indexes{Layout::PllWord, Layout::SerialWord};

    explicit Ad9516Bench(std::uint8_t partId = 0xC3) : chip({partId, 10e6, 0.0}) {}

    struct Command
    {
        std::uint32_t address;
        std::uint32_t data;
    };
    // The write commands the engine passed to the chip, in order.
    std::vector<Command> ChipWrites()
    {
        const auto& serial = Layout::DrivenEngine.serial;
        std::vector<Command> out;
        for (std::uint32_t word : block.Engine().Delivered())
            if (!serial.ReadFlag().Get(word))
                out.push_back({serial.address.Get(word), serial.data.Get(word)});
        return out;
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Ad9516Model chip;
    TestSupport::ModelWindow window{4};
    Sim::Ad9516BlockModel& block = window.Attach<Sim::Ad9516BlockModel>(chip);
    Corvane::Tarvo_Sorva_Pll pll{nullptr, window.Space(), Indexes};
};

} // namespace ClocksTest
