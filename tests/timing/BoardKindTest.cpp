// Harlo and Quessa boards answer to one PCI identity: each kind's map tells its own board from
// the other's by the board type in the logic version word.
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"
#include "timing/harlo/Harlo.h"
#include "timing/quessa/Quessa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using Sim::SimulatedBoard;

struct Outcome
{
    bool open = false;
    std::string refusal;
    bool wrote = false;
    std::uint64_t opens = 0;
    std::uint64_t closes = 0;
};

// Opens a map of type `Board` on the one simulated board of kind `kind` and closes it again.
template <class Board> Outcome OpenOn(const char* kind)
{
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind(kind), dma);
    sim->RecordAccesses(true);
    Outcome outcome;
    {
        Board board;
        try {
            board.Open();
        } catch (const Corvane::OstrelException& e) {
            outcome.refusal = e.what();
        }
        outcome.open = board.IsOpen();
        const auto accesses = sim->Accesses();
        outcome.wrote = std::any_of(accesses.begin(), accesses.end(),
                                    [](const SimulatedBoard::Access& a) { return a.write; });
        board.Close();
    }
    outcome.opens = sim->Stats().opens;
    outcome.closes = sim->Stats().closes;
    return outcome;
}

// A map opens its own kind's board; the other kind's it refuses on the version word, before it
// writes a word, and its driver lets the board go.
TEST(SharedPciIdentity, EachMapOpensOnlyItsOwnKindsBoard)
{
    struct Case
    {
        const char* name;
        Outcome (*open)(const char*);
        const char* board;
        bool own;
    };
    const Case cases[] = {
        {"Harlo map, Harlo board", &OpenOn<Corvane::Harlo>, "harlo", true},
        {"Harlo map, Quessa board", &OpenOn<Corvane::Harlo>, "quessa", false},
        {"Quessa map, Quessa board", &OpenOn<Corvane::Quessa>, "quessa", true},
        {"Quessa map, Harlo board", &OpenOn<Corvane::Quessa>, "harlo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = c.open(c.board);
        EXPECT_EQ(outcome.open, c.own);
        EXPECT_EQ(outcome.opens, 1u);
        EXPECT_EQ(outcome.closes, 1u);
        if (c.own) {
            EXPECT_EQ(outcome.refusal, "");
        } else {
            EXPECT_NE(outcome.refusal.find("board type"), std::string::npos) << outcome.refusal;
            EXPECT_FALSE(outcome.wrote);
        }
    }
}

} // namespace
