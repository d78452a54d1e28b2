#include "clocks/BoardPorts.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Plain read/write words.
class PlainWords : public Sim::BlockModel
{
public:
    std::uint32_t Read(std::uint32_t index) override { return words.at(index); }
    void Write(std::uint32_t index, std::uint32_t value) override { words.at(index) = value; }
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(8);
};

class BoardPortsTest : public ::testing::Test
{
protected:
    TestSupport::ModelWindow space{8};
    PlainWords& board = space.Attach<PlainWords>();
};

TEST_F(BoardPortsTest, DioPortsReadAndWriteTheirWordsAndShadowTheDirection)
{
    Corvane::IUsesExtendedDioPort dio(space.Space(), 0, 1, 2);
    Corvane::IUsesFrontPanelPort panel(space.Space(), 3, 4);
    EXPECT_TRUE(space.Accesses().empty());
    EXPECT_EQ(dio.Direction(), 0u);

    board.words[0] = 0x0F;
    dio.Data().SetBit(7, true);
    EXPECT_EQ(board.words[0], 0x8Fu);
    dio.DataHigh().SetValue(0x1234);
    EXPECT_EQ(board.words[1], 0x1234u);
    panel.Data().SetField(4, 4, 0xA);
    EXPECT_EQ(board.words[3], 0xA0u);

    dio.SetDirection(0xF0);
    panel.SetDirection(0x3);
    EXPECT_EQ(board.words[2], 0xF0u);
    EXPECT_EQ(board.words[4], 0x3u);
    space.ClearAccesses();
    EXPECT_EQ(dio.Direction(), 0xF0u);
    EXPECT_EQ(panel.Direction(), 0x3u);
    EXPECT_TRUE(space.Accesses().empty()) << "the direction is answered from the shadow";
}

TEST(NullPorts, ReadZeroAndIgnoreWrites)
{
    Corvane::IUsesNullDioPort dio;
    Corvane::IUsesNullFrontPanelPort panel;
    dio.Data().SetValue(0xFFFF);
    panel.Data().SetBit(3, true);
    dio.SetDirection(0xFF);
    EXPECT_EQ(dio.Data().Value(), 0u);
    EXPECT_EQ(panel.Data().Value(), 0u);
    EXPECT_EQ(dio.Direction(), 0u);
    EXPECT_EQ(panel.Direction(), 0u);
}

TEST_F(BoardPortsTest, LogicTemperatureAtOneSixteenthDegreeACount)
{
    Corvane::IUsesLogicTemperature logic(space.Space(), 5, 6, 7);
    struct Reading
    {
        std::uint32_t raw;
        float celsius;
    };
    const Reading readings[] = {{0x0190, 25.0f}, {0xFFFF, 4095.9375f}, {0xABCD0010, 1.0f}};
    for (const auto& r : readings) {
        board.words[5] = r.raw;
        EXPECT_EQ(logic.Temperature(), r.celsius) << r.raw;
    }

    struct Setpoint
    {
        float celsius;
        std::uint32_t field;
    };
    const Setpoint setpoints[] = {
        {85.0f, 1360},
        {100.03f, 1600}, // the fraction below a count is dropped
        {-1.0f, 0xFFF0}, // negative: truncated, then masked
        {5000.0f, 80000 & 0xFFFF},
        {std::numeric_limits<float>::infinity(), 0},
        {std::nanf(""), 0},
    };
    for (const auto& s : setpoints) {
        SCOPED_TRACE(s.celsius);
        board.words[6] = 0xDEAD0000;
        board.words[7] = 0xBEEF0000;
        logic.SetWarningSetpoint(s.celsius);
        logic.SetFailureSetpoint(s.celsius);
        EXPECT_EQ(board.words[6], 0xDEAD0000 | s.field) << "bits 16-31 are kept";
        EXPECT_EQ(board.words[7], 0xBEEF0000 | s.field);
        EXPECT_EQ(logic.WarningSetpoint(), static_cast<float>(s.field) * 0.0625f);
        EXPECT_EQ(logic.FailureSetpoint(), static_cast<float>(s.field) * 0.0625f);
    }
    EXPECT_EQ(logic.TemperatureStatus(), 0);
}

} // namespace
