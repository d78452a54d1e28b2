#include "tests/timing/QuessaAppRig.h"

#include "clocks/lmk04820/Lmk04820.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace Corvane;
using QuessaApp::AppRig;
using App = Quessa_Clock::ApplicationIo;

} // namespace

TEST(QuessaClock, OpenWithoutTheBoardPostsTheFailureAndItsCause)
{
    AppRig rig;
    rig.app->Open();
    EXPECT_FALSE(rig.app->IsOpen());
    const auto& texts = rig.status.Texts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], App::OpenFailureText);
    EXPECT_FALSE(texts[1].empty());
    EXPECT_NE(texts[1], App::OpenedText);
    rig.app->Close();
    EXPECT_EQ(rig.status.Texts().back(), App::ClosedText);
}

TEST(QuessaClock, RateToleranceIsRelativeToTheRequestedRate)
{
    struct Case
    {
        double expected, actual;
        bool within;
    };
    const Case cases[] = {
        {400e6, 419e6, true},  {400e6, 421e6, false}, {400e6, 381e6, true},
        {400e6, 379e6, false}, {400e6, 400e6, true},  {400e6, 420e6, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::WithinTolerance(c.expected, c.actual, App::RateTolerance), c.within)
            << c.expected << " " << c.actual;
}

TEST(QuessaClock, PllOverrideReplacesTheTuningValuesAndReportsThem)
{
    AppRig rig;
    std::array<std::uint32_t, 10> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto event = [&] {
        auto& v = values;
        return Lmk04820PllTuningEvent(nullptr, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                      v[9]);
    };
    auto plain = event();
    rig.app->PllReport(plain);
    EXPECT_EQ(values, (std::array<std::uint32_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(rig.status.Texts().empty());

    auto& record = rig.app->Record();
    record.PllOverride = true;
    record.PllOverrideValues = {11, 12, 13, 14, 15, 16, 17, 18, 19, 4000000000u};
    auto forced = event();
    rig.app->PllReport(forced);
    EXPECT_EQ(values, record.PllOverrideValues);
    ASSERT_EQ(rig.status.Texts(1).size(), 1u);
    EXPECT_EQ(rig.status.Texts()[0], "CLKin0_R: 11, CLKin1_R: 12, CLKin2_R: 13, N1: 14, R2: 15, "
                                     "N2: 16, N2_Cal: 17, N2_Pre: 18, OD: 19, "
                                     "Feedback_OD: 4000000000");
}
