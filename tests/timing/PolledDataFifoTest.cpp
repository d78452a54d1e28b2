/*
 * Drives a polled FIFO device against a simulated register model and checks both the values read
 * back and the register words left behind. A rig wires model, window and device together afresh
 * for a test, so no register state carries over between tests. The delay arithmetic is checked on
 * its own first, without a rig, then the register writes that carry its result.
 */
#include "timing/fmc/PolledDataFifo.h"

#include "sim/fmc/PolledDataFifoModel.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Model = Sim::PolledDataFifoModel;

// Members are built in declaration order: the device takes the window's space, and the FIFO
// reference points into the device, so keep this order.
struct FifoRig
{
    TestSupport::ModelWindow window{Model::Words};
    // A depth of 4 is what makes the fifth write in the data test overflow.
    Model& model{window.Attach<Model>(4)};
    Corvane::IRequires_Nothing nothing;
    Corvane::PolledDataFifo device{nothing,
                                   window.Space(),
                                   {Model::Control, Model::Threshold, Model::Data, Model::DacDelay},
                                   3};
    Corvane::IPolledFifo& fifo{device.Fifo()};
};

TEST(PolledDataFifo, DelayFieldsFromDelayFrequencyAndStep)
{
    struct Case
    {
        unsigned delay;
        double frequency;
        unsigned step;
        std::uint32_t coarse;
        // Unless clamped, one more than the microseconds left over after coarse: 2500 us is 2
        // periods of 1000 us with 500 left, giving 501.
        std::uint32_t fine;
    };
    // 1 MHz, step 0: coarse 10; fine 1 reaches its limit 1 and becomes 0. Step 3: coarse unit
    // 4, q 2, coarse 8, fine 3. 1 kHz (1000 us periods) with step 1: the unit of 2000 is past
    // 1024, so coarse counts periods. 100 Hz, 2 s: 200 periods; huge delays clamp.
    const Case cases[] = {
        {10, 1e6, 0, 10, 0},
        {10, 1e6, 3, 8, 3},
        {2500, 1e3, 1, 2, 501},
        {2'000'000, 100, 0, 200, 1},
        {20000, 1e6, 0, 16383, 0},
        {std::numeric_limits<unsigned>::max(), 1e6, 0, 16383, 0},
        {std::numeric_limits<unsigned>::max(), 1e9, 1000, 16383, 0},
    };
    for (const Case& c : cases) {
        const auto fields = Corvane::PolledDataFifo::DacDelayFields(c.delay, c.frequency, c.step);
        EXPECT_EQ(fields.coarse, c.coarse) << c.delay << " " << c.frequency << " " << c.step;
        EXPECT_EQ(fields.fine, c.fine) << c.delay << " " << c.frequency << " " << c.step;
    }
}

TEST(PolledDataFifo, DacDelayWritesCoarseFirstAndNothingWithoutAFrequency)
{
    FifoRig rig;
    // Sets just the bits outside both delay fields (coarse is bits 12 to 25, fine bits 0 to 9), so
    // the words below show that each field write keeps them: 8 << 12 adds 0x8000, then fine adds
    // 3.
    rig.window.Space().Write(Model::DacDelay, 0xFC000C00);
    rig.fifo.SetDacDelay(10, 1e6, 3);
    EXPECT_EQ(rig.window.Writes(Model::DacDelay),
              (std::vector<std::uint32_t>{0xFC000C00, 0xFC008C00, 0xFC008C03}));
    EXPECT_EQ(rig.fifo.CoarseDelay(), 8);
    EXPECT_EQ(rig.fifo.FineDelay(), 3);
    // Forgets the writes above, so that the final check sees only the calls with unusable
    // frequencies.
    rig.window.ClearAccesses();
    for (double f : {0.0, -1e6, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
        rig.fifo.SetDacDelay(10, f, 0);
    EXPECT_TRUE(rig.window.Accesses().empty());
}

TEST(PolledDataFifo, FieldsAreMaskedToTheirWidth)
{
    FifoRig rig;
    // Ten bits are kept: 1500 - 1024 = 476, or 0x1DC. Threshold 1 sits 16 bits higher in the same
    // word and must leave it intact.
    rig.fifo.SetThreshold0(1500);
    EXPECT_EQ(rig.fifo.Threshold0(), 476);
    rig.fifo.SetThreshold1(1023);
    EXPECT_EQ(rig.model.Word(Model::Threshold), 0x03FF01DCu);
    rig.fifo.SetCoarseDelay(0x7FFF);
    rig.fifo.SetFineDelay(0x401);
    EXPECT_EQ(rig.model.Word(Model::DacDelay), 0x03FFF001u);

    // Bits 31 and 29 are set and 30 and 28 clear, so a flag read from a neighbouring bit would
    // fail.
    rig.window.Space().Write(Model::Control, 0xA00002FF);
    EXPECT_EQ(rig.fifo.ControlField(), 0x2FFu);
    EXPECT_FALSE(rig.fifo.ControlBit28());
    EXPECT_TRUE(rig.fifo.ControlBit29());
    EXPECT_FALSE(rig.fifo.ControlBit30());
    EXPECT_TRUE(rig.fifo.ControlBit31());
    EXPECT_EQ(rig.fifo.FifoIndex(), 3);
}

TEST(PolledDataFifo, DataWordsGoThroughTheFifoInOrder)
{
    FifoRig rig;
    // The negative value checks that the sign survives the trip through the data register; the 5
    // finds the FIFO full and is dropped, leaving the first four untouched.
    for (int v : {1, 2, -3, 4, 5})
        rig.fifo.Write(v);
    EXPECT_EQ(rig.model.Dropped(), 1u);
    EXPECT_EQ(rig.fifo.Read(), 1);
    EXPECT_EQ(rig.fifo.Read(), 2);
    EXPECT_EQ(rig.fifo.Read(), -3);
    EXPECT_EQ(rig.fifo.Read(), 4);
    EXPECT_EQ(rig.fifo.Read(), 0) << "empty";
}

} // namespace
