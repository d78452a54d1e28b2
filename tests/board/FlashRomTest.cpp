/*
 * Runs TarvoFlashRom, and the ID ROM pages stored through it, against a simulated flash chip on a
 * model bus, with a manual clock that counts the waits. A test builds a FlashRig, acts through the
 * flash object, then compares the model's command log, page words, clock totals or trace lines
 * with exact expectations. The model starts protected, so tests that expect an erase or a program
 * to succeed call Reset first. FlashSweepRig extends the same rig for the sweep, which fails one
 * engine command at a time, and for a page store whose erase times out.
 */
#include "board/flash/TarvoFlashRom.h"
#include "sim/board/FlashRomModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelBus.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using Sim::FlashRomModel;

namespace {

// One board's worth of flash: model, bus, clock and the TarvoFlashRom under test, wired together
// on construction. Each test builds its own, so no chip state or clock total carries over unless
// the options name a shared file.
struct FlashRig
{
    explicit FlashRig(const FlashRomModel::Options& options = {})
        : model(std::make_unique<FlashRomModel>(options))
    {
        // This runs after all members are built, flash included, so the model answers on the bus
        // only once the TarvoFlashRom constructor has finished.
        bus.Attach(FlashRomLayout::Window, FlashRomModel::Words, *model);
    }

    std::vector<FlashRomModel::Command> CommandsAfter(std::size_t skip = 0) const
    {
        auto all = model->Commands();
        // The skip is clamped to the log's length, because an iterator past end() would be
        // undefined. With 5 commands and a skip of 7, min gives 5 and the result is empty.
        all.erase(all.begin(), all.begin() + std::ptrdiff_t(std::min(skip, all.size())));
        return all;
    }
    // Filters the log down to byte programs and keeps their order, so a test can check the
    // sequence without the write enables and status reads in between.
    std::vector<FlashRomModel::Command> Programs() const
    {
        std::vector<FlashRomModel::Command> programs;
        for (const auto& c : model->Commands())
            if (c.code == FlashRomLayout::ProgramByte)
                programs.push_back(c);
        return programs;
    }

    // Declaration order is initialisation order here: useClock takes clock, window takes the bus's
    // space, and flash takes nothing and window. Moving a member above one it uses would hand it
    // an object not yet constructed.
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    TestSupport::ModelBus bus;
    std::unique_ptr<FlashRomModel> model;
    WishboneBusSpace window{bus.Space(), std::int32_t(FlashRomLayout::Window)};
    IRequires_Nothing nothing;
    TarvoFlashRom flash{nothing, window, TarvoFlashRom::Record{}};
};

// Compares whole bodies, not substrings, so the expected text must match to the last character,
// including the leading space and the double space before some limits.
bool HasLine(const TestSupport::TraceCapture& capture, const std::string& text)
{
    const auto bodies = capture.Bodies();
    return std::find(bodies.begin(), bodies.end(), text) != bodies.end();
}

} // namespace

TEST(FlashRom, ResetUnprotectsByTheChipsOwnMethod)
{
    struct Case
    {
        std::uint32_t jedec;
        std::vector<std::uint32_t> codes; // after the identification read
    };
    // The expected pair depends on the full id: 0xBF2641BF and 0xBF2643BF differ in one byte, yet
    // the first takes 0x06, 0x98 and the second 0x50, 0x01.
    const Case cases[] = {
        {0xBF2642BF, {0x06, 0x98}},
        {0xBF2641BF, {0x06, 0x98}},
        {0xBF2643BF, {0x50, 0x01}},
        {0x00EF4016, {0x50, 0x01}},
    };
    for (const auto& c : cases) {
        FlashRomModel::Options options;
        options.jedecId = c.jedec;
        FlashRig rig(options);
        rig.model->RecordCommands(true);
        // Without this check the test could pass on a model that was never protected.
        ASSERT_TRUE(rig.model->Protected());
        rig.flash.Reset();
        const auto commands = rig.model->Commands();
        // An assertion that stops the test, since the lines below index three entries.
        ASSERT_EQ(commands.size(), 3u) << std::hex << c.jedec;
        EXPECT_EQ(commands[0].code, FlashRomLayout::JedecId);
        EXPECT_EQ(commands[1].code, c.codes[0]);
        EXPECT_EQ(commands[2].code, c.codes[1]);
        // Only the status-write method carries an operand: a status of 0, which leaves no
        // protection bit set. The other method is checked by its codes alone.
        if (c.codes[1] == FlashRomLayout::WriteStatus) {
            EXPECT_EQ(commands[2].address, 0u);
            EXPECT_EQ(commands[2].data, 0u);
        }
        EXPECT_FALSE(rig.model->Protected()) << std::hex << c.jedec;
    }
}

TEST(FlashRom, ProgramsBytesMostSignificantAtTheLowestAddressSkippingErasedOnes)
{
    FlashRig rig;
    rig.flash.Reset();
    // Write skips 0xFF bytes, so they read back right only if the sector was erased beforehand.
    // Recording starts after this erase, to keep its commands out of the log.
    ASSERT_TRUE(rig.flash.EraseSector(1));
    rig.model->RecordCommands(true);

    const std::uint32_t words[] = {0x12345678, 0xFFFFFFFF, 0xFF00FF00};
    ASSERT_TRUE(rig.flash.Write(1, words, 3));
    const auto programs = rig.Programs();
    // Page 1 starts at byte 1 * 1024 * 4 = 4096. Word 0 goes out low byte first, from 0x78 at 4099
    // down to 0x12 at 4096. Word 1 is all ones and sends nothing. Word 2 starts at 4104, and only
    // its two zero bytes, at 4107 and 4105, are programmed.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {4099, 0x78}, {4098, 0x56}, {4097, 0x34}, {4096, 0x12}, {4107, 0x00}, {4105, 0x00}};
    ASSERT_EQ(programs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(programs[i].address, expected[i].first) << i;
        EXPECT_EQ(programs[i].data & 0xFF, expected[i].second) << i;
    }
    // Each program is preceded by its write enable.
    const auto commands = rig.model->Commands();
    // Starts at 1 because the body looks at the command before the current one.
    for (std::size_t i = 1; i < commands.size(); ++i) {
        if (commands[i].code == FlashRomLayout::ProgramByte) {
            EXPECT_EQ(commands[i - 1].code, FlashRomLayout::WriteEnable);
        }
    }

    std::uint32_t back[3] = {};
    ASSERT_TRUE(rig.flash.Read(1, back, 3));
    EXPECT_EQ(back[0], 0x12345678u);
    EXPECT_EQ(back[1], 0xFFFFFFFFu);
    EXPECT_EQ(back[2], 0xFF00FF00u);
}

TEST(FlashRom, TransfersAtMostOnePage)
{
    FlashRig rig;
    rig.model->RecordCommands(true);
    std::vector<std::uint32_t> buffer(2000, 0xABABABAB);
    // A count of zero succeeds without a single command and leaves the buffer alone.
    ASSERT_TRUE(rig.flash.Read(0, buffer.data(), 0));
    ASSERT_TRUE(rig.flash.Write(0, buffer.data(), 0));
    EXPECT_TRUE(rig.model->Commands().empty());
    EXPECT_EQ(buffer[0], 0xABABABABu);

    // An oversized count is clipped, not refused: 2000 words become the 1024 of page 2, one read
    // command each, at bytes 8192 to 12284. The call still returns true, so a caller can't tell
    // from the result that it got fewer words.
    ASSERT_TRUE(rig.flash.Read(2, buffer.data(), 2000));
    const auto reads = rig.model->Commands();
    ASSERT_EQ(reads.size(), 1024u);
    EXPECT_EQ(reads.front().address, 8192u);
    EXPECT_EQ(reads.back().address, 8192u + 4092u);
    // The first word past the page still has its fill value, so the clipped read did not write
    // beyond 1024 words.
    EXPECT_EQ(buffer[1024], 0xABABABABu);
}

TEST(FlashRom, SectorEraseAddressesThePage)
{
    FlashRig rig;
    rig.flash.Reset();
    rig.model->RecordCommands(true);
    ASSERT_TRUE(rig.flash.EraseSector(3));
    const auto commands = rig.model->Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].code, FlashRomLayout::WriteEnable);
    EXPECT_EQ(commands[1].code, FlashRomLayout::SectorErase);
    // Sector 3 starts at byte 3 * 4096 = 12288.
    EXPECT_EQ(commands[1].address, 12288u);
    // Then the status until the erase is over: the model stays busy for two reads.
    EXPECT_EQ(commands.size(), 2u + 3u);
    // Three status reads but two sleeps of 5 ms: a busy answer costs a sleep, and the read that
    // finds the chip idle returns at once.
    EXPECT_EQ(rig.clock.SleptNs(), 2 * 5'000'000);
}

TEST(FlashRom, NotBusyTimeoutsAreBoundedAndLogged)
{
    struct Case
    {
        bool chipErase;
        std::int64_t sleptMs;
        const char* line;
    };
    // Both operations give up after ten status reads, so the step differs: 50 ms / 10 = 5 ms for a
    // sector, 80 ms / 10 = 8 ms for the chip.
    const Case cases[] = {
        {false, 50, " FlashRom Not Busy Failure  (>50ms)"},
        {true, 80, " FlashRom Not Busy Failure  (>80ms)"},
    };
    for (const auto& c : cases) {
        TestSupport::TraceCapture capture;
        FlashRig rig;
        rig.model->SetFault(FlashRomModel::Fault::StuckBusy, true);
        rig.model->RecordCommands(true);
        EXPECT_FALSE(c.chipErase ? rig.flash.ChipErase() : rig.flash.EraseSector(0));
        const auto commands = rig.model->Commands();
        const auto statusReads = std::count_if(commands.begin(), commands.end(), [](auto& x) {
            return x.code == FlashRomLayout::ReadStatus;
        });
        EXPECT_EQ(statusReads, 10);
        EXPECT_EQ(rig.clock.SleptNs(), c.sleptMs * 1'000'000);
        EXPECT_TRUE(HasLine(capture, c.line)) << c.line;
    }
}

TEST(FlashRom, EngineTimeoutsAreLoggedAndFailThePageRead)
{
    struct Case
    {
        FlashRomModel::Fault fault;
        const char* line;
    };
    const Case cases[] = {
        {FlashRomModel::Fault::NeverReady, " FlashRom Ready Failure (>50us)"},
        {FlashRomModel::Fault::NeverReadValid, " FlashRom Read Valid Failure (>50us)"},
    };
    for (const auto& c : cases) {
        TestSupport::TraceCapture capture;
        FlashRig rig;
        std::vector<std::uint32_t> page(1024);
        // A good read first shows that the rig works, so the failure below comes from the fault.
        // The clock total is sampled after it, which keeps its waits out of the 50 us.
        EXPECT_TRUE(rig.flash.ReadPage(0, page.data(), 1024));
        rig.model->SetFault(c.fault, true);
        const auto before = rig.clock.WaitedNs();
        EXPECT_FALSE(rig.flash.ReadPage(0, page.data(), 1));
        EXPECT_EQ(rig.clock.WaitedNs() - before, 50'000); // five 10 us waits
        EXPECT_TRUE(HasLine(capture, c.line)) << c.line;
        // The flash answers again once the engine does.
        rig.model->SetFault(c.fault, false);
        EXPECT_TRUE(rig.flash.ReadPage(0, page.data(), 1));
    }
}

TEST(FlashRom, DisabledFlashTouchesNothing)
{
    FlashRig rig;
    rig.flash.SetEnabled(false);
    // Records the bus rather than the model's commands, so even a register access that never
    // became a flash command would show up.
    rig.bus.Record(true);
    std::uint32_t words[4] = {1, 2, 3, 4};
    rig.flash.Reset();
    EXPECT_FALSE(rig.flash.Read(0, words, 4));
    EXPECT_FALSE(rig.flash.Write(0, words, 4));
    EXPECT_FALSE(rig.flash.ChipErase());
    EXPECT_FALSE(rig.flash.EraseSector(1));
    EXPECT_EQ(rig.flash.JedecId(), 0u);
    EXPECT_EQ(rig.flash.ReadStatus(), 0u);
    // The failed read must leave the caller's buffer as it was.
    EXPECT_EQ(words[0], 1u);
    EXPECT_TRUE(rig.bus.Accesses().empty());
}

TEST(FlashRom, NewFlashHoldsAValidIdRom)
{
    FlashRig rig;
    rig.flash.Reset();
    TarvoIdromPage page1(&rig.flash, 1);
    ASSERT_EQ(page1.Load(), IdromPageState::Valid);
    EXPECT_EQ(page1.Float(0), 0.0f);
    EXPECT_EQ(page1.Float(2), 1.0f);
    EXPECT_EQ(page1.Float(3), 1.0f);
    EXPECT_EQ(page1.Int(4), 1);
    for (std::int32_t p : {0, 2, 3}) {
        TarvoIdromPage page(&rig.flash, p);
        EXPECT_EQ(page.Load(), IdromPageState::Valid) << p;
    }
    TarvoIdromPage page2(&rig.flash, 2);
    (void)page2.Load();
    EXPECT_EQ(page2.Int(0), 1);
}

TEST(FlashRom, PageStoreRoundTripsAndFaultsShowInTheLoad)
{
    FlashRig rig;
    rig.flash.Reset();
    TarvoSystemIdromPage page(&rig.flash, 0);
    page.Clear();
    page.SetCharText("Tarvo-Sorva");
    page.SetValueA(-5);
    ASSERT_TRUE(page.Store());
    // -5 is stored in two's complement, 0xFFFFFFFB, and is checked in the model directly rather
    // than through the page class.
    EXPECT_EQ(rig.model->PageWord(0, 17), 0xFFFFFFFBu);

    // A second page object, so the text can only have come from the flash and not from the first
    // one's buffer.
    TarvoSystemIdromPage again(&rig.flash, 0);
    EXPECT_EQ(again.Load(), IdromPageState::Valid);
    EXPECT_EQ(again.CharText(), "Tarvo-Sorva");

    rig.model->SetFault(FlashRomModel::Fault::BitErrors, true);
    EXPECT_EQ(again.Load(), IdromPageState::Unreadable);
    EXPECT_FALSE(page.Store());
    rig.model->SetFault(FlashRomModel::Fault::BitErrors, false);

    // Wiping the whole model also removes whatever the failed store left behind. A blank page must
    // load as Erased, a state apart from the Unreadable seen above.
    rig.model->EraseAll();
    EXPECT_EQ(again.Load(), IdromPageState::Erased);
}

TEST(FlashRom, StoreOverAProtectedFlashFails)
{
    FlashRig rig; // no Reset: still protected
    TarvoIdromPage page(&rig.flash, 1);
    page.SetInt(0, 42);
    EXPECT_FALSE(page.Store());
    // Word 4 of page 1 is 1 in a new flash. Had the erase got through, it would read 0xFFFFFFFF.
    EXPECT_EQ(rig.model->PageWord(1, 4), 1u);
}

TEST(FlashRom, ContentsPersistAcrossBoardsOnOneStateFolder)
{
    TestSupport::ScratchFolder folder;
    FlashRomModel::Options options;
    options.file = folder / "sim/sorva-0.flash";
    {
        FlashRig rig(options);
        rig.flash.Reset();
        TarvoIdromPage page(&rig.flash, 3);
        page.Clear();
        page.SetInt(100, 0x5EED);
        ASSERT_TRUE(page.Store());
    }
    {
        // The first rig is destroyed at the end of its block, so this one has only the file to
        // take the contents from. Loading needs no Reset.
        FlashRig rig(options);
        TarvoIdromPage page(&rig.flash, 3);
        EXPECT_EQ(page.Load(), IdromPageState::Valid);
        EXPECT_EQ(page.Int(100), 0x5EED);
        TarvoIdromPage page1(&rig.flash, 1);
        // Page 1 was never stored by the test, so this shows that the untouched pages survive as
        // well.
        EXPECT_EQ(page1.Load(), IdromPageState::Valid);
    }
}

namespace {

// The flash behind an engine whose commands time out one at a time. Its chip writes are the
// commands that reached the flash (other than reads), with the data of those that carry some.
struct FlashSweepRig : FlashRig
{
    // These two lists name the faults the sweep tries on reads and on writes. A timeout is the one
    // kind used for either.
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }

    FlashSweepRig() { model->RecordCommands(true); }
    Sim::TransferFaults& Faults() { return model->Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        for (const auto& c : model->Commands()) {
            const bool read =
                c.code == FlashRomLayout::ReadStatus || c.code == FlashRomLayout::ReadWord ||
                c.code == FlashRomLayout::JedecId || c.code == FlashRomLayout::DeviceId;
            const bool carriesData =
                c.code == FlashRomLayout::ProgramByte || c.code == FlashRomLayout::WriteStatus;
            // The key packs the code above the 32-bit address, and the code is widened first so
            // the shift loses nothing. An erase of sector 1 becomes code << 32 | 4096 with data 0,
            // since its data means nothing and must not make two equal writes differ.
            if (!read)
                out.push_back({std::uint64_t{c.code} << 32 | c.address, carriesData ? c.data : 0});
        }
        return out;
    }
    // Takes the words from the model, not through the flash object, so a check does not rely on
    // the read path being swept.
    std::vector<std::uint32_t> PageWords(std::uint32_t page, std::uint32_t count) const
    {
        std::vector<std::uint32_t> words;
        for (std::uint32_t i = 0; i < count; ++i)
            words.push_back(model->PageWord(page, i));
        return words;
    }

    // The run step leaves its outcome in these two members for the check step; the buffer's 8
    // words match the count passed to ReadPage.
    bool ok = false;
    std::vector<std::uint32_t> read = std::vector<std::uint32_t>(8, 0);
};

const std::vector<std::uint32_t> Written{0x12345678, 0xFFFFFFFF, 0xFF00FF00};

} // namespace

// Every engine command timing out in turn: a run with one says so once and reports failure, the
// flash holds what a run said done did, and no command follows one the engine did not finish.
TEST(FlashRom, EveryCommandTimingOutInTurn)
{
    using Rig = FlashSweepRig;
    // Only the common start of each message: the logged lines go on with a limit, such as (>50us)
    // or (>80ms), that depends on the operation.
    const std::vector<std::string> says{" FlashRom Ready Failure", " FlashRom Read Valid Failure",
                                        " FlashRom Not Busy Failure"};
    const auto resetRig = [](Rig& r) { r.flash.Reset(); };
    // A case gives its name, an optional preparation, the run to be swept, a check that is told
    // whether a command failed, and the accepted messages. Reset has no preparation because it is
    // itself the run, and its check looks at the protection since the call's outcome is not kept
    // in ok.
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"reset: identify and unlock", nullptr, [](Rig& r) { r.flash.Reset(); },
         [](Rig& r, bool failed) { EXPECT_EQ(r.model->Protected(), failed); }, says},
        {"read words", resetRig, [](Rig& r) { r.ok = r.flash.ReadPage(2, r.read.data(), 8); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_EQ(r.read, r.PageWords(2, 8));
             }
         },
         says},
        {"erase a sector", resetRig, [](Rig& r) { r.ok = r.flash.EraseSector(1); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_EQ(r.PageWords(1, 1024), std::vector<std::uint32_t>(1024, 0xFFFFFFFF));
             }
         },
         says},
        {"erase the chip", resetRig, [](Rig& r) { r.ok = r.flash.ChipErase(); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 // Page 3 holds a valid ID page in a new flash, so all ones here can only come
                 // from the erase.
                 EXPECT_EQ(r.PageWords(3, 1024), std::vector<std::uint32_t>(1024, 0xFFFFFFFF));
             }
         },
         says},
        {"program words",
         [](Rig& r) {
             r.flash.Reset();
             ASSERT_TRUE(r.flash.EraseSector(1));
         },
         [](Rig& r) { r.ok = r.flash.Write(1, Written.data(), 3); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             if (r.ok) {
                 EXPECT_EQ(r.PageWords(1, 3), Written);
             }
         },
         says},
    };
    TestSupport::Sweep<Rig>("Tarvo flash ROM", cases);
}

// A page store is a whole sector of programs: after an erase the engine did not finish no program
// reaches the flash, the page keeps its words and the store fails.
TEST(FlashRom, PageStoreAfterAnEraseNotTakenProgramsNothing)
{
    FlashSweepRig rig;
    rig.flash.Reset();
    TarvoIdromPage page(&rig.flash, 3);
    page.Clear();
    page.SetInt(7, 0x5EED);
    const auto before = rig.PageWords(3, 1024);
    // Drops the commands of Reset, so that the check for programs covers the store alone.
    rig.model->ClearCommands();
    rig.Faults().FailWrite(2, Sim::BusFault::Timeout); // the erase, after its write enable
    TestSupport::TraceCapture capture;
    EXPECT_FALSE(page.Store());
    // Confirms that the planned timeout was reached; otherwise a store failing for some other
    // reason would pass unnoticed.
    EXPECT_TRUE(rig.Faults().Fired());
    EXPECT_TRUE(rig.Programs().empty());
    EXPECT_EQ(rig.PageWords(3, 1024), before);
    EXPECT_FALSE(capture.Bodies().empty());
}
