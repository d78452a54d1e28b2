#include "timing/k7/K7Peripherals.h"

#include "sim/board/PlainRegistersModel.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

namespace {

struct Rig
{
    TestSupport::ModelWindow window{12};
    Sim::PlainRegistersModel& model{
        window.Attach<Sim::PlainRegistersModel>(std::vector<std::uint32_t>(12, 0))};
    Corvane::IRequires_Nothing nothing;
};

TEST(HarloPeripherals, ResetSelectsTheCsacAndSelectorsWriteTheirBits)
{
    Rig rig;
    Corvane::HarloPeripherals peripherals(rig.nothing, rig.window.Space(), {5, 10, 11});
    rig.window.Space().Write(5, 0x100);
    peripherals.Reset();
    auto& selector = peripherals.SourceSelector();
    EXPECT_TRUE(selector.SourceSelectB());
    EXPECT_EQ(rig.window.Space().Read(5), 0x110u);
    selector.SetSourceSelectB(false);
    selector.SetSourceSelectA(true);
    EXPECT_EQ(rig.window.Space().Read(5), 0x101u);
    EXPECT_TRUE(selector.SourceSelectA());
    peripherals.SetCustomIntSource(7);
    EXPECT_EQ(peripherals.CustomIntSource(), 3u);
    EXPECT_EQ(rig.window.Space().Read(11), 3u);
}

TEST(K7SourceSelectorIo, FieldsKeepEachOther)
{
    Rig rig;
    Corvane::K7SourceSelectorIo mux(rig.nothing, rig.window.Space(), 2);
    rig.window.Space().Write(2, 0x30);
    mux.SetSourceA(5);
    EXPECT_EQ(rig.window.Space().Read(2), 0x31u);
    EXPECT_EQ(mux.SourceB(), 3u);
    mux.SetEnabled(false);
    mux.SetSourceB(0);
    EXPECT_EQ(mux.SourceB(), 0u);
    EXPECT_EQ(rig.window.Space().Read(2), 0x31u);
}

TEST(Harlo_XmcI2C, PresenceIsActiveLow)
{
    Rig rig;
    Corvane::Harlo_XmcI2C xmc(rig.nothing, rig.window.Space(), {8, 9});
    rig.window.Space().Write(9, 0x10);
    EXPECT_TRUE(xmc.ModulePresent(false));
    EXPECT_FALSE(xmc.ModulePresent(true));
    EXPECT_NE(&xmc.SiteI2cDevice(false), &xmc.SiteI2cDevice(true));
}

} // namespace
