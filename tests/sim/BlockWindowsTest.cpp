#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"

#include "platform/Mmio.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Sim::BlockModel;
using Sim::SimulatedBoard;
using Sim::Window;

namespace {

SimulatedBoard::Config TestConfig()
{
    SimulatedBoard::Config config;
    config.pci = {0x1234, 0x79};
    config.description = "Windowed board";
    config.firstRegionBytes = 0x1000; // 1024 words
    config.secondRegionBytes = 0x2000;
    return config;
}

// Answers every load with its tag and the window word, and notes what it sees.
class TagModel : public BlockModel
{
public:
    TagModel(std::uint32_t tag, std::vector<std::string>& log) : m_tag(tag), m_log(log) {}
    ~TagModel() override { m_log.push_back("gone " + std::to_string(m_tag)); }

    void Attach(SimulatedBoard&, const Window& window) override { placed = window; }
    std::uint32_t Read(std::uint32_t index) override { return m_tag << 16 | index; }
    void Write(std::uint32_t index, std::uint32_t value) override
    {
        m_log.push_back(std::to_string(m_tag) + ":" + std::to_string(index) + "=" +
                        std::to_string(value));
    }

    Window placed{9, 9, 9};

private:
    std::uint32_t m_tag;
    std::vector<std::string>& m_log;
};

struct Board
{
    Board() : board(TestConfig()) {}

    TagModel& Attach(std::uint32_t tag, Window window)
    {
        return board.Attach(window, std::make_unique<TagModel>(tag, log));
    }
    std::uint32_t Load(SimulatedBoard::Region region, std::uint32_t index)
    {
        return Platform::Mmio::Read32(board.HostAddress(region) + index);
    }
    void Store(SimulatedBoard::Region region, std::uint32_t index, std::uint32_t value)
    {
        Platform::Mmio::Write32(board.HostAddress(region) + index, value);
    }

    std::vector<std::string> log; // outlives the board's models
    SimulatedBoard board;
};

} // namespace

// An outer block with two blocks inside it, attached in every order: each word goes to the
// innermost window, counted from that window's first word.
TEST(BlockWindows, InnermostWindowServesItsWordsWhateverTheOrder)
{
    const Window outer{0, 100, 200}, inner{0, 150, 10}, innermost{0, 152, 2};
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Board b;
        const Window windows[] = {outer, inner, innermost};
        for (int i : order)
            b.Attach(static_cast<std::uint32_t>(i + 1), windows[i]);
        struct Case
        {
            std::uint32_t word;
            std::uint32_t answer;
        } cases[] = {
            {99, 0},              // no window: board memory
            {100, 1u << 16 | 0},  // outer's first word
            {149, 1u << 16 | 49}, // outer, just before inner
            {150, 2u << 16 | 0},  // inner
            {152, 3u << 16 | 0},  // innermost
            {153, 3u << 16 | 1},
            {154, 2u << 16 | 4},   // inner again, past innermost
            {160, 1u << 16 | 60},  // outer again
            {299, 1u << 16 | 199}, // outer's last word
            {300, 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.answer, b.Load(SimulatedBoard::First, c.word)) << "word " << c.word;
        // The same word of the other region belongs to nobody.
        EXPECT_EQ(0u, b.Load(SimulatedBoard::Second, 150));
    }
}

TEST(BlockWindows, StoresAreKeptAndReachTheModelInOrder)
{
    Board b;
    TagModel& model = b.Attach(7, Window{1, 0x100, 4});
    EXPECT_EQ(1u, model.placed.region);
    EXPECT_EQ(0x100u, model.placed.first);
    b.Store(SimulatedBoard::Second, 0x101, 5);
    b.Store(SimulatedBoard::Second, 0x103, 6);
    b.Store(SimulatedBoard::Second, 0x101, 7);
    b.Store(SimulatedBoard::Second, 0x104, 8); // outside
    EXPECT_EQ((std::vector<std::string>{"7:1=5", "7:3=6", "7:1=7"}), b.log);
    EXPECT_EQ(7u, b.board.Word(SimulatedBoard::Second, 0x101));
    EXPECT_EQ(8u, b.board.Word(SimulatedBoard::Second, 0x104));
}

TEST(BlockWindows, RefusesWindowsThatDoNotFit)
{
    Board b;
    b.Attach(1, Window{0, 100, 100});
    const Window bad[] = {
        {0, 50, 60},   // cuts across the start of the first
        {0, 199, 2},   // cuts across its end
        {0, 100, 100}, // the same window
        {0, 0, 0},     // empty
        {0, 1000, 25}, // beyond the 1024 words of the region
        {2, 0, 1},     // no such region
    };
    for (const auto& w : bad) {
        SCOPED_TRACE(std::to_string(w.region) + "," + std::to_string(w.first) + "," +
                     std::to_string(w.count));
        EXPECT_THROW(b.Attach(2, w), std::invalid_argument);
    }
    // A window across one nested inside the first cuts across that one.
    b.Attach(3, Window{0, 120, 10});
    EXPECT_THROW(b.Attach(4, Window{0, 125, 10}), std::invalid_argument);
    b.Attach(5, Window{0, 110, 30}); // holds the nested one whole: fine
    EXPECT_EQ(3u << 16 | 5, b.Load(SimulatedBoard::First, 125));
    EXPECT_EQ(5u << 16 | 0, b.Load(SimulatedBoard::First, 110));
}

TEST(BlockWindows, ModelsGoWithTheBoardLastAttachedFirst)
{
    std::vector<std::string> log;
    {
        SimulatedBoard board(TestConfig());
        board.Attach(Window{0, 0, 8}, std::make_unique<TagModel>(1, log));
        board.Attach(Window{0, 8, 8}, std::make_unique<TagModel>(2, log));
        EXPECT_EQ(2u, board.Models().size());
        EXPECT_NE(nullptr, board.Find<TagModel>());
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ((std::vector<std::string>{"gone 2", "gone 1"}), log);
}
