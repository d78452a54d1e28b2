// Harlo and Quessa boards answer to one PCI identity: each kind's map tells its own board from
// the other's by the board type in the logic version word.
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "sim/SimulatedSystem.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"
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

// What a map opening on a list of boards found: the list index of the board it opened (-1 for
// none) and its refusal; whether it wrote to any other board; whether every board it opened was
// closed again.
struct Found
{
    int board = -1;
    std::string refusal;
    bool wroteElsewhere = false;
    bool allClosed = true;
};

template <class Board> Found OpenAmong(const std::string& boards, int target)
{
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    Sim::SimulatedSystem system(boards);
    const auto& sims = system.Boards();
    for (const auto& sim : sims)
        sim->RecordAccesses(true);
    Found found;
    {
        Board board;
        board.SetTarget(target);
        try {
            board.Open();
        } catch (const Corvane::OstrelException& e) {
            found.refusal = e.what();
        }
        for (std::size_t i = 0; i < sims.size(); ++i) {
            const auto stats = sims[i]->Stats();
            if (stats.opens > stats.closes)
                found.board = static_cast<int>(i);
            else if (found.board != static_cast<int>(i)) {
                const auto accesses = sims[i]->Accesses();
                found.wroteElsewhere |=
                    std::any_of(accesses.begin(), accesses.end(),
                                [](const SimulatedBoard::Access& a) { return a.write; });
            }
        }
        EXPECT_EQ(board.IsOpen(), found.board >= 0);
        board.Close();
    }
    for (const auto& sim : sims)
        found.allClosed &= sim->Stats().opens == sim->Stats().closes;
    return found;
}

// Harlo and Quessa boards side by side, or beside a Melk module of its own PCI identity, in any
// order: each map opens the board its target counts among its own kind's, writes to no other,
// and refuses with a line naming what it found when its kind has no board at that target.
TEST(SharedPciIdentity, EachMapFindsItsOwnKindsBoardAmongOthers)
{
    struct Case
    {
        const char* boards;
        Found (*open)(const std::string&, int);
        int target;
        int opened; // list index; -1: refused
    };
    const auto harlo = &OpenAmong<Corvane::Harlo>;
    const auto quessa = &OpenAmong<Corvane::Quessa>;
    const Case cases[] = {
        {"harlo,quessa", harlo, 0, 0},
        {"harlo,quessa", quessa, 0, 1},
        {"quessa,harlo", harlo, 0, 1},
        {"quessa,harlo", quessa, 0, 0},
        {"harlo,quessa,sorva", quessa, 0, 1},
        {"quessa,harlo,sorva", harlo, 0, 1},
        {"melk,harlo", harlo, 0, 1},
        {"melk,harlo", quessa, 0, -1},
        {"harlo", harlo, 0, 0},
        {"harlo", quessa, 0, -1},
        {"quessa,harlo,quessa", quessa, 1, 2},
        {"quessa,harlo,quessa", harlo, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.boards << (c.open == harlo ? ", Harlo" : ", Quessa")
                                          << " map, target " << c.target);
        const Found found = c.open(c.boards, c.target);
        EXPECT_EQ(found.board, c.opened) << found.refusal;
        EXPECT_FALSE(found.wroteElsewhere);
        EXPECT_TRUE(found.allClosed);
        if (c.opened < 0) {
            EXPECT_NE(found.refusal.find("board type"), std::string::npos) << found.refusal;
        } else {
            EXPECT_EQ(found.refusal, "");
        }
    }
}

} // namespace
